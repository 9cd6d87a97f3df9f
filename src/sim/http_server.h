// A small HTTP/1.1 server on 127.0.0.1 that serves https and plain http on one port: the first
// byte of each connection tells a TLS ClientHello (0x16) from a plain request. One thread per
// connection, keep-alive, Content-Length bodies.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sim/simulator.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace corvina::sim {

struct HttpResponse {
  int status = 200;
  std::string contentType = "application/json; charset=utf-8";
  std::vector<std::pair<std::string, std::string>> headers;  // extra lines (Set-Cookie, ...)
  std::string body;
  int delayMs = 0;            // wait this long before answering
  bool closeMidBody = false;  // send the head and half the body, then drop the connection
  bool drop = false;          // drop the connection without answering
};

class HttpServer {
 public:
  using Handler = std::function<HttpResponse(const RecordedRequest&)>;

  HttpServer() = default;
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  bool Start(int port, SSL_CTX* tls, Handler handler, std::string* error);
  void Stop();
  int port() const { return port_; }

 private:
  struct Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void AcceptLoop();
  void Serve(Connection* connection);
  void ReapFinished(bool all);

  SSL_CTX* tls_ = nullptr;
  Handler handler_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptThread_;
  std::mutex connectionsMutex_;
  std::list<std::unique_ptr<Connection>> connections_;
};

}  // namespace corvina::sim
