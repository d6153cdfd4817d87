// The designer's HTTP server: a front thread that gathers each connection's request whole, workers that
// answer it with cpp-httplib's request processing.
#include "serve/server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

namespace serve {
namespace {

using Clock = std::chrono::steady_clock;

// Fills the peer's printable address and port from getpeername; false on failure or for a family
// other than IPv4 and IPv6, and the caller then closes the socket without an answer. The address
// keys per_address_, and the address with the port keys served_.
bool peer_of(int sock, std::string& address, int& port) {
  sockaddr_storage a{};
  socklen_t n = sizeof a;
  if (::getpeername(sock, reinterpret_cast<sockaddr*>(&a), &n) != 0) return false;
  char text[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  } else {
    return false;
  }
  address = text;
  return true;
}

// Clamped to [0, INT_MAX], so a deadline already past gives 0 (poll returns at once) rather than a
// negative timeout, which poll would take as waiting forever.
int ms_until(Clock::time_point t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
}

// Waits up to `ms` for `events` on the socket.
bool wait_for(int sock, short events, int ms) {
  pollfd p{sock, events, 0};
  int r = 0;
  // A signal restarts the wait with the whole `ms` again, so an interrupted wait can last longer
  // than `ms` in all.
  do {
    r = ::poll(&p, 1, ms);
  } while (r < 0 && errno == EINTR);
  // POLLHUP and POLLERR count as ready, so the caller's recv or send meets the error at once
  // instead of waiting out the timeout.
  return r > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
}

// Only `text` is lowered, so `word` must be given in lower case: "Content-Length: 5" matches
// "content-length:".
bool starts_with_nocase(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (size_t k = 0; k < word.size(); ++k)
    if (std::tolower(static_cast<unsigned char>(text[k])) != word[k]) return false;
  return true;
}

// Where the head ends (past its blank line), or npos.
size_t head_end(const std::string& s) {
  const size_t crlf = s.find("\r\n\r\n");
  const size_t lf = s.find("\n\n");
  // The CRLF blank line is taken when it comes first. For "GET / HTTP/1.1\r\n\r\n", crlf is 14 and
  // there is no LF pair, so the head is 18 bytes.
  if (crlf != std::string::npos && (lf == std::string::npos || crlf + 2 <= lf)) return crlf + 4;
  return lf == std::string::npos ? std::string::npos : lf + 2;
}

// The header lines of a head: [start, end) of each line after the request line, without its line end.
template <class Each>
void each_header(std::string_view head, Each&& each) {
  // The first line is the request line and is skipped. The walk stops at the first empty line, the
  // blank line that ends the head.
  size_t at = head.find('\n');
  while (at != std::string_view::npos && at + 1 < head.size()) {
    const size_t from = at + 1;
    at = head.find('\n', from);
    size_t to = at == std::string_view::npos ? head.size() : at;
    if (to > from && head[to - 1] == '\r') --to;
    if (to == from) break;
    each(from, to);
  }
}

// The body's length the head announces, 0 without Content-Length; more than kMaxBody for a number too large.
size_t body_length(std::string_view head) {
  size_t length = 0;
  each_header(head, [&](size_t from, size_t to) {
    const std::string_view line = head.substr(from, to - from);
    if (!starts_with_nocase(line, "content-length:")) return;
    // Each Content-Length line starts again from 0, so the last one in the head gives the length.
    length = 0;
    // 15 is the length of "content-length:". Spaces and tabs are skipped wherever they fall among
    // the digits.
    for (char c : line.substr(15)) {
      if (c == ' ' || c == '\t') continue;
      if (c < '0' || c > '9') return;
      // Capping at kMaxBody + 1 keeps the product from overflowing: a 30-digit number ends at
      // 65537, which complete() takes as too large.
      length = std::min(length * 10 + static_cast<size_t>(c - '0'), kMaxBody + 1);
    }
  });
  return length;
}

// The head without a Range header that asks for several ranges: such a request is answered whole.
void one_range_at_most(std::string& head) {
  // head_end gives npos for a head with no blank line that complete() accepted for its size, so
  // the search then runs over the whole buffer.
  const size_t end = std::min(head_end(head), head.size());
  size_t cut_from = std::string::npos, cut_to = 0;
  each_header(std::string_view(head).substr(0, end), [&](size_t from, size_t to) {
    const std::string_view line = std::string_view(head).substr(from, to - from);
    if (starts_with_nocase(line, "range:") && line.find(',') != std::string_view::npos)
      cut_from = from, cut_to = head.find('\n', to) + 1;
  });
  if (cut_from != std::string::npos) head.erase(cut_from, cut_to - cut_from);
}

// Whether the request has all arrived: its head and its body (or enough for httplib to refuse it).
bool complete(const std::string& head) {
  const size_t end = head_end(head);
  if (end == std::string::npos) return head.size() > kMaxHead;
  const size_t body = body_length(std::string_view(head).substr(0, end));
  // A head ending at 100 with Content-Length 20 is complete at 120 bytes. A body announced beyond
  // kMaxBody is handed on at once, for httplib to refuse.
  return body > kMaxBody || head.size() >= end + body;
}

// A connection whose request has arrived: the bytes read first, then the socket, every wait bounded.
class Connection : public httplib::Stream {
 public:
  // The stream that httplib reads: the bytes the front gathered come first, then the socket.
  Connection(int sock, std::string head, std::string address, int port)
      : sock_(sock), head_(std::move(head)), address_(std::move(address)), port_(port) {}

  bool is_readable() const override { return at_ < head_.size() || wait_for(sock_, POLLIN, 1000); }
  bool is_writable() const override { return wait_for(sock_, POLLOUT, 5000); }
  ssize_t read(char* ptr, size_t size) override {
    if (at_ < head_.size()) {
      const size_t n = std::min(size, head_.size() - at_);
      std::memcpy(ptr, head_.data() + at_, n);
      at_ += n;
      return static_cast<ssize_t>(n);
    }
    // Once the gathered bytes are used up, each read waits up to 1 s. The -1 on timeout ends
    // httplib's read of the request.
    if (!wait_for(sock_, POLLIN, 1000)) return -1;
    return ::recv(sock_, ptr, size, MSG_DONTWAIT);
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!writing_) {
      // The deadline for the whole answer is set at its first write, not when the request arrived.
      writing_ = true, write_deadline_ = Clock::now() + std::chrono::seconds(int(kWriteSeconds));
      // "HTTP/1.1 4xx" or "5xx": the request was refused, and what follows it on the connection is not
      // trusted to start a request.
      const std::string_view status(ptr, std::min<size_t>(size, 10));
      // In "HTTP/1.1 404", index 9 is the status code's first digit.
      refused_ = status.size() == 10 && (status[9] == '4' || status[9] == '5');
    }
    // Once the deadline has passed, ms_until gives 0, so a socket that is not writable at once
    // fails the write.
    if (!wait_for(sock_, POLLOUT, std::min(5000, ms_until(write_deadline_)))) return -1;
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    return ::send(sock_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  // client_gone finds the socket by the request's remote address and port, so these must be the
  // same as the key serve() puts in served_.
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = address_;
    port = port_;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    char text[INET6_ADDRSTRLEN] = "";
    port = 0;
    // When getsockname fails, the port is 0 and the address is empty.
    if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&a), &n) != 0) return;
    if (a.ss_family == AF_INET) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
      ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
      port = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
      ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
      port = ntohs(v6->sin6_port);
    }
    ip = text;
  }
  socket_t socket() const override { return sock_; }
  // The bytes gathered and not read: the start of the connection's next request.
  std::string unread() const { return head_.substr(std::min(at_, head_.size())); }
  // Whether the answer was a refusal (4xx, 5xx): the connection is closed after it.
  bool refused() const { return refused_; }

 private:
  int sock_;
  std::string head_;
  // The offset in head_ of the next byte that read() hands out.
  size_t at_ = 0;
  std::string address_;
  int port_;
  bool writing_ = false, refused_ = false;
  Clock::time_point write_deadline_;
};

void close_after_answer(int sock) {
  ::shutdown(sock, SHUT_WR);
  ::close(sock);
}

}  // namespace

Server::Server() {
  // Non-blocking, so the front's drain of the counter never blocks. The front starts here, before
  // the server listens.
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  workers_ = std::make_unique<httplib::ThreadPool>(kWorkers);
  // httplib's own queue only hands each accepted connection to the front.
  new_task_queue = [] { return new httplib::ThreadPool(2); };
  set_keep_alive_max_count(kRequestsPerConnection);  // as the answers' Keep-Alive header says
  front_ = std::thread([this] { front(); });
}

Server::~Server() {
  shut();
  if (wake_ >= 0) ::close(wake_);
}

// exchange makes a second call return at once. The front is joined before the workers are shut
// down, so it cannot enqueue a request into a pool that has already stopped.
void Server::shut() {
  if (stopping_.exchange(true)) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
  if (front_.joinable()) front_.join();
  workers_->shutdown();
}

// listen on a socket that is already listening only changes its queue length.
void Server::deepen_backlog() {
  ::listen(svr_sock_, kBacklog);
}

void Server::refuse(int sock, int status, std::string_view sentence) {
  const std::string body = "{\"error\": \"" + std::string(sentence) + "\"}";
  const std::string reason = status == 408 ? "Request Timeout" : "Service Unavailable";
  const std::string answer =
      "HTTP/1.1 " + std::to_string(status) + " " + reason +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n" + body;
  // One non-blocking send of the whole answer. The result is not checked, and the socket is closed
  // right after.
  [[maybe_unused]] const ssize_t n = ::send(sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  close_after_answer(sock);
}

void Server::release(const std::string& address) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = per_address_.find(address);
  // Entries are erased at zero, so the map holds only addresses that still have connections.
  if (it != per_address_.end() && --it->second <= 0) per_address_.erase(it);
}

// httplib's accept loop calls this for each new socket. It only counts the socket and hands it to
// the front, so that pool's two threads are never held by a slow client.
bool Server::process_and_close_socket(socket_t sock) {
  Waiting w;
  w.sock = sock;
  if (!peer_of(sock, w.address, w.port)) {
    ::close(sock);
    return false;
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    const auto it = per_address_.find(w.address);
    const int from_address = it == per_address_.end() ? 0 : it->second;
    // The limits are checked and the counts raised under one lock, so two sockets arriving
    // together cannot both take the last place.
    if (stopping_ || from_address >= kPerAddress || waiting_ >= kWaiting) {
      lock.unlock();
      refuse(sock, 503, "too many connections at once: try again when some have finished");
      return false;
    }
    ++per_address_[w.address];
    ++waiting_;
    // kHeadSeconds of 10 gives 10000 ms to send the whole request.
    w.deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(kHeadSeconds * 1000));
    arrived_.push_back(std::move(w));
  }
  const uint64_t one = 1;
  // Wakes the front's poll, so the new socket is watched at once rather than after up to 1 s.
  [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
  return true;
}

void Server::front() {
  std::vector<Waiting> waiting;
  std::vector<pollfd> fds;
  std::vector<char> buffer(16 * 1024);
  while (!stopping_) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (Waiting& w : arrived_) waiting.push_back(std::move(w));
      arrived_.clear();
    }
    // fds[0] is the eventfd, and fds[k + 1] belongs to waiting[k].
    fds.assign(1, pollfd{wake_, POLLIN, 0});
    // The wait is capped at 1 s even with no deadline near.
    Clock::time_point next = Clock::now() + std::chrono::seconds(1);
    bool whole = false;  // a request already all there (one a client sent right behind the last)
    for (const Waiting& w : waiting) {
      fds.push_back(pollfd{w.sock, POLLIN, 0});
      next = std::min(next, w.deadline);
      whole = whole || complete(w.head);
    }
    // A connection kept alive may already hold its whole next request in the bytes carried back,
    // so the poll does not wait in that case.
    if (::poll(fds.data(), fds.size(), whole ? 0 : ms_until(next)) < 0 && errno != EINTR) break;
    if (fds[0].revents) {
      uint64_t count = 0;
      // Reading the eventfd resets its counter, or every later poll would return at once.
      [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
    }
    const Clock::time_point now = Clock::now();
    std::vector<Waiting> still;
    for (size_t k = 0; k < waiting.size(); ++k) {
      Waiting& w = waiting[k];
      bool gone = false;
      if (fds[k + 1].revents & (POLLIN | POLLHUP | POLLERR)) {
        // One recv of up to 16 KiB per connection per round; any more is read in the next round.
        const ssize_t n = ::recv(w.sock, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n > 0)
          w.head.append(buffer.data(), static_cast<size_t>(n));
        else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
          gone = true;
      }
      // A zero read is an orderly close. EAGAIN after a spurious wake-up keeps the connection
      // waiting.
      if (gone) {
        ::close(w.sock);
      } else if (complete(w.head)) {
        // The worker takes a copy of `w`. The address's count stays raised until serve() ends the
        // connection.
        workers_->enqueue([this, w] { serve(w); });
      } else if (now >= w.deadline && w.served > 0 && w.head.empty()) {
        ::close(w.sock);  // a connection kept alive that asked nothing more
        gone = true;
      } else if (now >= w.deadline) {
        refuse(w.sock, 408, "the request did not arrive in time");
      } else {
        still.push_back(std::move(w));
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      --waiting_;
      // Only closed and refused connections give back their address's place here; those handed to
      // a worker keep it, because their head is complete.
      if (gone || !complete(w.head)) {
        auto it = per_address_.find(w.address);
        if (it != per_address_.end() && --it->second <= 0) per_address_.erase(it);
      }
    }
    waiting = std::move(still);
  }
  // When stopping, connections not yet handed to a worker are closed without an answer.
  std::lock_guard<std::mutex> lock(mutex_);
  for (Waiting& w : arrived_) waiting.push_back(std::move(w));
  arrived_.clear();
  for (const Waiting& w : waiting) ::close(w.sock);
}

void Server::serve(Waiting w) {
  one_range_at_most(w.head);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Registered only while a worker serves it, so client_gone can find the socket during the
    // handler.
    served_[{w.address, w.port}] = w.sock;
  }
  bool keep = false;
  {
    Connection connection(w.sock, std::move(w.head), w.address, w.port);
    bool closed = false;
    // served counts the earlier requests, so the 100th request gives 100 >= kRequestsPerConnection
    // and httplib is told that it is the last.
    const bool last = ++w.served >= kRequestsPerConnection;
    keep = process_request(connection, last, closed, {}) && !closed && !last && !connection.refused();
    // Bytes of a next request sent right behind this one go back to the front as the start of its
    // head.
    w.head = connection.unread();
  }
  bool requeued = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The socket is erased before it is requeued or closed, so client_gone no longer polls it.
    served_.erase({w.address, w.port});
    // Kept alive: back to the front for its next request.
    if (keep && !stopping_) {
      ++waiting_;
      w.deadline = Clock::now() + std::chrono::milliseconds(static_cast<int>(kHeadSeconds * 1000));
      arrived_.push_back(std::move(w));
      requeued = true;
    }
  }
  if (requeued) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    return;
  }
  // Not kept alive: closed here, and the address's place is given back.
  close_after_answer(w.sock);
  release(w.address);
}

bool Server::client_gone(const httplib::Request& req) const {
  if (stopping_) return true;  // the server is stopping: nobody will read the answer
  int sock = -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = served_.find({req.remote_addr, req.remote_port});
    // A request that was not served through serve() is never reported gone, except when the server
    // is stopping.
    if (it == served_.end()) return false;
    sock = it->second;
  }
  pollfd p{sock, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLHUP | POLLERR)) return true;
  char byte = 0;
  // Bytes waiting to be read, such as a next request, mean the client is still there. MSG_PEEK
  // leaves them for that request, and only a zero-length read counts as a close.
  return ::recv(sock, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

}  // namespace serve
