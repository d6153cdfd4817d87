// The designer's HTTP server: cpp-httplib's request parsing, routing and answers, with the connections taken
// in by a front of its own, so that a client that sends slowly holds no worker.
//
// A connection waits, with every other that has not yet sent a whole request, in one thread that polls
// them all: it is handed to a worker only when its request head (and the body its Content-Length
// announces, up to kMaxBody) has arrived. Bounds:
//  - kHeadSeconds from the connection's start to its whole request, else it is answered 408 and closed;
//  - kPerAddress connections from one client address waiting or being served at once, kWaiting waiting in
//    all; a connection beyond either is answered 503 and closed at once;
//  - a connection kept alive waits for its next request in the front, not in a worker: it has another
//    kHeadSeconds to send it whole (closed quietly if it sends nothing), and carries kRequestsPerConnection
//    requests at the most, and is closed after a refusal (4xx, 5xx);
//  - an answer written within kWriteSeconds in all, each write within 5 s, else the connection is closed;
//  - a request for several byte ranges is answered with the whole file (200): one range at the most.
// Requests that are malformed or too long are answered at once and the connection closed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "httplib.h"

namespace serve {

inline constexpr int kWorkers = 16;
inline constexpr double kHeadSeconds = 10;
inline constexpr double kWriteSeconds = 60;
inline constexpr int kPerAddress = 48;
inline constexpr int kWaiting = 1024;
inline constexpr size_t kMaxHead = 16 * 1024;
inline constexpr size_t kMaxBody = 64 * 1024;
inline constexpr int kBacklog = 256;
inline constexpr int kRequestsPerConnection = 100;

class Server : public httplib::Server {
 public:
  Server();
  ~Server() override;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Whether the client of `req` (a request being answered) has closed its connection, or the server is
  // stopping: long work asks, and stops when it has.
  bool client_gone(const httplib::Request& req) const;
  // Stops the front and the workers (the listening socket is httplib's: stop() closes it).
  void shut();
  // After binding: a queue of kBacklog connections not yet accepted (httplib listens with 5), so that a
  // burst of fresh connections is not made to wait for the clients' retransmission.
  void deepen_backlog();

 private:
  struct Waiting {
    int sock = -1;
    std::string address;
    int port = 0;
    std::string head;  // what has arrived
    std::chrono::steady_clock::time_point deadline;
    int served = 0;  // requests answered on the connection before this one
  };
  bool process_and_close_socket(socket_t sock) override;
  void front();
  void serve(Waiting w);
  void release(const std::string& address);
  static void refuse(int sock, int status, std::string_view sentence);

  mutable std::mutex mutex_;
  std::vector<Waiting> arrived_;                       // handed over, not yet polled
  std::map<std::string, int> per_address_;             // connections waiting or served
  std::map<std::pair<std::string, int>, int> served_;  // (address, port) -> socket, while a worker serves it
  int waiting_ = 0;
  int wake_ = -1;  // eventfd: new connections, or the end
  std::atomic<bool> stopping_{false};
  std::unique_ptr<httplib::ThreadPool> workers_;
  std::thread front_;
};

}  // namespace serve
