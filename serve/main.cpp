// reflsyn-serve: the designer in the browser. A small HTTP server on the loopback address by default: the
// page (a fixed list of files read once at start, no path ever made from a request) and the JSON API of
// api.hpp. Prints its address, then serves until interrupted (SIGINT, SIGTERM).
#include <signal.h>

#include <atomic>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "httplib.h"
#include "reflsyn/version.hpp"
#include "serve/api.hpp"
#include "serve/server.hpp"

namespace {

constexpr std::string_view kProgram = "reflsyn-serve";

// The page's files: the URL path, the file's name, the file it is read from where the server was built, its
// type. An installed server reads them all from share/reflsyn/web beside its own directory instead. The
// three.js module is the one the build copied from npm; without it the page runs without its 3-D view.
struct PageFile {
  std::string_view path;
  std::string_view name;
  std::string_view built;
  std::string_view type;
};
constexpr PageFile kPageFiles[] = {
    {"/", "index.html", REFLSYN_SERVE_WEB "/index.html", "text/html; charset=utf-8"},
    {"/app.js", "app.js", REFLSYN_SERVE_WEB "/app.js", "text/javascript; charset=utf-8"},
    {"/style.css", "style.css", REFLSYN_SERVE_WEB "/style.css", "text/css; charset=utf-8"},
    {"/three.module.js", "three.module.js", REFLSYN_SERVE_THREE, "text/javascript; charset=utf-8"},
};

// The installed page's directory, when the program runs from an installed tree (the page's index.html is
// there); else empty, and the page is read where the server was built.
std::filesystem::path installed_page() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || self.empty()) return {};
  const std::filesystem::path dir = (self.parent_path() / REFLSYN_SERVE_INSTALLED_WEB).lexically_normal();
  return std::filesystem::is_regular_file(dir / "index.html", ec) ? dir : std::filesystem::path();
}

struct Options {
  std::string host = "127.0.0.1";
  int port = 8080;
  bool help = false, version = false;
};

std::string help_text() {
  return "Usage: reflsyn-serve [--host ADDR] [--port N]\n"
         "Serves the designer of offset Dragonian dual-reflector antennas to a browser, and its JSON API\n"
         "(/api/solve, /api/drawing, /api/cuts, /api/export, /api/envelope; parameters as reflsyn-solve's "
         "options).\n"
         "Options:\n"
         "  --host ADDR     the address to listen on (default 127.0.0.1: this machine only)\n"
         "  --port N        the port, 0 to 65535 (default 8080; 0: a free one, printed on start)\n"
         "  --help          this list\n"
         "  --version       the version\n"
         "Prints its address (http://ADDR:PORT/) when it listens; stops on an interrupt. An installed "
         "server\n"
         "reads its page from share/reflsyn/web beside its bin directory.\n"
         "Exit status: 0 stopped, 1 cannot listen or read its page, 2 bad usage.\n";
}

std::string parse(const std::vector<std::string>& args, Options& o) {
  for (size_t k = 0; k < args.size(); ++k) {
    const std::string& a = args[k];
    if (a == "--help") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "--host" || a == "--port") {
      if (k + 1 == args.size()) return a + " needs a value " + (a == "--host" ? "ADDR" : "N");
      const std::string& v = args[++k];
      if (a == "--host") {
        if (v.empty() || v.size() > 255) return "--host: needs an address";
        o.host = v;
      } else {
        int port = -1;
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
        if (v.empty() || ec != std::errc() || end != v.data() + v.size() || port < 0 || port > 65535)
          return "--port: needs a whole number from 0 to 65535, not \"" + v.substr(0, 40) + "\"";
        o.port = port;
      }
    } else {
      return "unexpected argument \"" + a.substr(0, 40) + "\" (see --help)";
    }
  }
  return {};
}

void answer(httplib::Response& res, const serve::Reply& reply) {
  res.status = reply.status;
  res.set_header("Cache-Control", "no-store");
  if (!reply.filename.empty())
    res.set_header("Content-Disposition", "attachment; filename=\"" + reply.filename + "\"");
  res.set_content(reply.body, reply.type.c_str());
}

// The query of a request, as the client sent it (still percent-encoded).
std::string_view query_of(const httplib::Request& req) {
  const std::string_view target = req.target;
  const size_t q = target.find('?');
  return q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  Options o;
  if (std::string why = parse(args, o); !why.empty()) {
    std::cerr << kProgram << ": " << why << '\n';
    return 2;
  }
  if (o.help) return (std::cout << help_text()) ? 0 : 1;
  if (o.version) return (std::cout << kProgram << ' ' << reflsyn::version() << '\n') ? 0 : 1;

  // The page, read once.
  const std::filesystem::path installed = installed_page();
  std::vector<std::string> content(std::size(kPageFiles));
  std::vector<bool> found(std::size(kPageFiles));
  for (size_t k = 0; k < std::size(kPageFiles); ++k) {
    const std::string file =
        installed.empty() ? std::string(kPageFiles[k].built) : (installed / kPageFiles[k].name).string();
    std::ifstream f(file, std::ios::binary);
    if (f) content[k].assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    found[k] = f && !f.bad();
    if (!found[k] && kPageFiles[k].path != "/three.module.js") {
      std::cerr << kProgram << ": cannot read " << file << '\n';
      return 1;
    }
  }

  // SIGINT and SIGTERM are taken by one thread that stops the server; every other thread blocks them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  serve::Server server;
  server.set_tcp_nodelay(true);
  server.set_payload_max_length(serve::kMaxBody);
  server.set_default_headers({{"X-Content-Type-Options", "nosniff"}, {"Referrer-Policy", "no-referrer"}});

  // On a loopback address only requests naming this machine exactly are answered (serve::loopback_host),
  // so a page from elsewhere that points a name of its own at this machine (DNS rebinding) reads nothing.
  const bool loopback = o.host == "localhost" || o.host.rfind("127.", 0) == 0 || o.host == "::1";
  int port = o.port;
  server.set_pre_routing_handler([loopback, &o, &port](const httplib::Request& req, httplib::Response& res) {
    if (!loopback || serve::loopback_host(req.get_header_value("Host"), o.host, port))
      return httplib::Server::HandlerResponse::Unhandled;
    res.status = 403;
    res.set_content("{\"error\": \"the designer answers only requests addressed to this machine\"}",
                    "application/json");
    return httplib::Server::HandlerResponse::Handled;
  });

  for (size_t k = 0; k < std::size(kPageFiles); ++k) {
    if (!found[k]) continue;
    const PageFile& page = kPageFiles[k];
    const std::string& body = content[k];
    server.Get(std::string(page.path), [&page, &body](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Security-Policy",
                     "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'");
      res.set_content(body, std::string(page.type).c_str());
    });
  }
  // Heavy requests (serve::kHeavySeconds of work or more) run serve::kMaxHeavy at once; the others refused
  // with 503 until one ends.
  std::atomic<int> heavy{0};
  const auto admit = [&heavy](double seconds) -> std::shared_ptr<void> {
    if (seconds < serve::kHeavySeconds) return std::make_shared<int>(0);
    if (heavy.fetch_add(1) >= serve::kMaxHeavy) {
      heavy.fetch_sub(1);
      return nullptr;
    }
    return std::shared_ptr<void>(static_cast<void*>(&heavy),
                                 [](void* count) { static_cast<std::atomic<int>*>(count)->fetch_sub(1); });
  };
  server.Get("/api/solve", [&server, &admit](const httplib::Request& req, httplib::Response& res) {
    answer(res, serve::solve(query_of(req), {[&] { return server.client_gone(req); }, admit}));
  });
  server.Get("/api/drawing", [&server, &admit](const httplib::Request& req, httplib::Response& res) {
    answer(res, serve::drawing(query_of(req), {[&] { return server.client_gone(req); }, admit}));
  });
  server.Get("/api/cuts", [&server, &admit](const httplib::Request& req, httplib::Response& res) {
    answer(res, serve::cuts(query_of(req), {[&] { return server.client_gone(req); }, admit}));
  });
  server.Get("/api/envelope", [](const httplib::Request& req, httplib::Response& res) {
    answer(res, serve::envelope(query_of(req)));
  });
  server.Get("/api/export", [&server, &admit](const httplib::Request& req, httplib::Response& res) {
    answer(res, serve::exported(query_of(req), {[&] { return server.client_gone(req); }, admit}));
  });
  // Anything else: a short JSON error, never a file.
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;  // the API's own answer
    const char* what = res.status == 404   ? "not found"
                       : res.status == 414 ? "the request's address is too long"
                       : res.status == 413 ? "the request is too large"
                                           : "the request is refused";
    res.set_content("{\"error\": " + serve::json_string(what) + "}", "application/json");
  });
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    res.status = 500;
    res.set_content("{\"error\": \"the server failed on this request\"}", "application/json");
  });

  const bool bound =
      o.port == 0 ? (port = server.bind_to_any_port(o.host)) > 0 : server.bind_to_port(o.host, o.port);
  if (bound) server.deepen_backlog();
  if (!bound) {
    std::cerr << kProgram << ": cannot listen on " << o.host << " port " << o.port << ": "
              << std::strerror(errno) << '\n';
    return 1;
  }
  const bool v6 = o.host.find(':') != std::string::npos;
  std::cout << "http://" << (v6 ? "[" : "") << o.host << (v6 ? "]" : "") << ':' << port << "/" << std::endl;

  std::thread stopper([&server, &stop_signals] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    server.stop();
  });
  const bool served = server.listen_after_bind();
  server.shut();
  // The stopper waits for a signal: one sent to it ends it when the server stopped otherwise.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return served ? 0 : 1;
}
