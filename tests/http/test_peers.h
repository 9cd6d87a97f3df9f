// Real peers on 127.0.0.1 for the transport tests and the benchmark: a test CA with server
// certificates made at run time, a scripted raw TCP server for answers no well-behaved
// server library would send, and a tinyproxy forward proxy with basic authentication.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvina::testing {

// A CA and server certificates signed by it, written as PEM files.
struct TlsFiles {
  std::string caCert;      // the CA certificate, to be trusted by the client
  std::string serverCert;  // for 127.0.0.1 and localhost
  std::string serverKey;
  std::string otherCert;  // signed by the same CA, but only for the name "other.test"
  std::string otherKey;
  // Signed by the same CA for 127.0.0.1, with a 1024-bit RSA key: below OpenSSL's
  // security level 2, trusted only by a client that lowered it.
  std::string weakCert;
  std::string weakKey;
};
TlsFiles MakeTlsFiles(const std::filesystem::path& dir);

// Accepts one connection at a time, reads the request (headers and a Content-Length body)
// and hands the socket to the handler, then closes the connection.
class RawServer {
 public:
  using Handler = std::function<void(int fd, const std::string& request)>;
  explicit RawServer(Handler handler);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view path = "/") const;
  std::vector<std::string> requests() const;
  // Waits up to `limit`, returning early when the server is being stopped.
  void Hold(std::chrono::milliseconds limit);
  static bool Send(int fd, std::string_view bytes);

 private:
  void Loop();

  Handler handler_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// A TLS server on 127.0.0.1 that speaks exactly one protocol version (TLS1_VERSION,
// TLS1_1_VERSION, TLS1_2_VERSION...) at OpenSSL security level 0, as an old or misconfigured
// server would: what a client must refuse. Answers every request with 200 "ok" and counts
// the handshakes that were completed.
class OneVersionTlsServer {
 public:
  OneVersionTlsServer(const std::string& cert, const std::string& key, int version);
  ~OneVersionTlsServer();
  OneVersionTlsServer(const OneVersionTlsServer&) = delete;
  OneVersionTlsServer& operator=(const OneVersionTlsServer&) = delete;
  int port() const { return port_; }
  int handshakes() const { return handshakes_.load(); }
  int resumed() const { return resumed_.load(); }  // handshakes that resumed a session

 private:
  void Loop();

  void* context_ = nullptr;  // SSL_CTX
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> handshakes_{0};
  std::atomic<int> resumed_{0};
  std::thread thread_;
};

// An HTTP/1.1 server on 127.0.0.1 that keeps connections open between requests, over TLS
// when given certificate files, one thread per connection. It counts the connections it
// accepted, those it still holds open (a connection the client closed is let go within a
// few milliseconds) and the TLS handshakes that resumed a session. The handler scripts each
// answer; a connection idle for `idleLimit` is closed (TLS: close_notify first).
class KeepAliveServer {
 public:
  struct Request {
    int connection = 0;  // in the order accepted, from 0
    int index = 0;       // on its connection, from 0
    std::string text;    // header block and body, as received
  };
  struct Reply {
    std::string bytes;  // sent as they are
    // Waited before what follows (the next request, or the close), ended early by Stop.
    std::chrono::milliseconds hold{0};
    bool close = false;  // the connection is closed after the reply
  };
  using Handler = std::function<Reply(const Request&)>;
  // A 200 answer with this body and a Content-Length.
  static std::string Answer(std::string_view body);

  explicit KeepAliveServer(Handler handler, const TlsFiles* tls = nullptr,
                           std::chrono::milliseconds idleLimit = std::chrono::seconds(10));
  ~KeepAliveServer();
  KeepAliveServer(const KeepAliveServer&) = delete;
  KeepAliveServer& operator=(const KeepAliveServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view path = "/") const;  // https:// when over TLS
  int accepted() const { return accepted_.load(); }
  int open() const { return open_.load(); }
  int resumed() const { return resumed_.load(); }
  std::vector<Request> requests() const;
  // Waits up to `limit` until at most `count` connections are open; returns how many are.
  int OpenOnceAtMost(int count, std::chrono::milliseconds limit) const;

 private:
  struct Connection {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void Loop();
  void Serve(int fd, int number);
  void Wait(std::chrono::milliseconds limit) const;

  Handler handler_;
  std::chrono::milliseconds idleLimit_;
  void* context_ = nullptr;  // SSL_CTX, or nullptr for plain HTTP
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> open_{0};
  std::atomic<int> resumed_{0};
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::vector<std::unique_ptr<Connection>> connections_;  // touched by the accept thread only
  std::thread thread_;
};

// The header lines of a raw request (request line excluded), in order, without CR LF.
std::vector<std::string> HeaderLines(const std::string& request);
// The value of the first header of that name (any case), or "" when absent.
std::string HeaderValue(const std::string& request, std::string_view name);
// The body of a raw request.
std::string RequestBody(const std::string& request);

// A listening socket whose accept queue is full: a new connection to it is never completed,
// so a client stays in its connect phase.
class StuckListener {
 public:
  StuckListener();
  ~StuckListener();
  StuckListener(const StuckListener&) = delete;
  StuckListener& operator=(const StuckListener&) = delete;
  int port() const { return port_; }

 private:
  int listenFd_ = -1;
  int fillerFd_ = -1;
  int port_ = 0;
};

// A free TCP port on 127.0.0.1 at the time of the call.
int FreePort();

// tinyproxy in the foreground with basic authentication; stopped on destruction.
class Tinyproxy {
 public:
  Tinyproxy(const std::filesystem::path& dir, std::string_view user, std::string_view password);
  ~Tinyproxy();
  Tinyproxy(const Tinyproxy&) = delete;
  Tinyproxy& operator=(const Tinyproxy&) = delete;
  bool running() const { return port_ != 0; }
  int port() const { return port_; }
  std::string error() const { return error_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string error_;
};

// Resident memory of this process in bytes.
size_t ResidentBytes();

}  // namespace corvina::testing
