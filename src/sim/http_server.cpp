/*
 * Serves one loopback port that speaks both TLS and plain HTTP/1.1. Start binds the socket and
 * runs AcceptLoop. AcceptLoop gives each accepted socket a Connection record and a thread running
 * Serve. Serve peeks at the first byte and does a TLS handshake when it sees a handshake record,
 * then loops ReadRequest, the handler and ResponseHead over a Stream until the peer leaves, a
 * request cannot be read, or keep-alive ends. connections_ is shared by the accept thread, the
 * connection threads and Stop under connectionsMutex_, and ReapFinished joins the threads that are
 * done.
 */
#include "sim/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "sim/text_util.h"

namespace corvina::sim {
namespace {

// A head above 64 KiB is answered 431, a declared body above 64 MiB is answered 413, and a socket
// that stays silent for 60 seconds ends its read.
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 64 * 1024 * 1024;
constexpr int kIdleSeconds = 60;

// Any other status still goes out, with the phrase "Status".
const char* ReasonOf(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 502: return "Bad Gateway";
    default: return "Status";
  }
}

// The byte stream of one connection, plain or TLS.
class Stream {
 public:
  Stream(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}
  ~Stream() {
    if (ssl_) SSL_free(ssl_);
  }
  // Returns the byte count, or -1 for end of stream, an error and a receive timeout alike, so
  // every caller treats a result of zero or less as the end of the connection.
  long Read(char* buffer, std::size_t size) {
    if (ssl_) {
      int n = SSL_read(ssl_, buffer, static_cast<int>(size));
      return n > 0 ? n : -1;
    }
    for (;;) {
      ssize_t n = recv(fd_, buffer, size, 0);
      if (n < 0 && errno == EINTR) continue;
      return n > 0 ? static_cast<long>(n) : -1;
    }
  }
  // Loops until every byte is out, because send and SSL_write may take only part of the data.
  // SSL_write gets at most 1 MiB per call so the size fits its int parameter. Returns false at the
  // first failed write.
  bool Write(const char* data, std::size_t size) {
    while (size > 0) {
      long n;
      if (ssl_) {
        n = SSL_write(ssl_, data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
      } else {
        n = send(fd_, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
      }
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  // An orderly end: TLS close_notify first.
  void Finish() {
    if (ssl_) SSL_shutdown(ssl_);
  }

 private:
  int fd_;
  SSL* ssl_;
};

struct ParsedRequest {
  RecordedRequest request;
  std::string version;
};

// Reads one request; false when the connection ended or the request cannot be read
// (then `errorStatus` is set when an error answer should still be sent).
bool ReadRequest(Stream& stream, std::string& buffer, ParsedRequest* out, int* errorStatus) {
  *errorStatus = 0;
  std::size_t headEnd;
  char chunk[16384];
  // buffer carries bytes across calls on one connection, so a pipelined request that was already
  // read stays for the next call. The size test runs before each read, so the head can pass 64 KiB
  // by up to one chunk before the 431.
  while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > kMaxHead) return *errorStatus = 431, false;
    long n = stream.Read(chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  std::string head = buffer.substr(0, headEnd);
  // Removes the head and its blank line, the 4 bytes of "\r\n\r\n". What remains is body bytes and
  // any later request.
  buffer.erase(0, headEnd + 4);

  std::size_t lineEnd = head.find("\r\n");
  std::string requestLine = head.substr(0, lineEnd);
  std::size_t sp1 = requestLine.find(' ');
  std::size_t sp2 = requestLine.rfind(' ');
  // The line is split at its first and last space, so a target containing spaces stays whole: "GET
  // /a b HTTP/1.1" gives the target "/a b". A line with a single space gives sp1 == sp2 and is
  // refused.
  if (sp1 == std::string::npos || sp2 == sp1) return *errorStatus = 400, false;
  RecordedRequest& request = out->request;
  request.method = requestLine.substr(0, sp1);
  request.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  out->version = requestLine.substr(sp2 + 1);
  if (out->version.rfind("HTTP/1.", 0) != 0) return *errorStatus = 400, false;

  std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    pos = end + 2;
    std::size_t colon = line.find(':');
    // A header line without a colon refuses the whole request. Values are trimmed of spaces and
    // tabs, and a name may repeat.
    if (colon == std::string::npos) return *errorStatus = 400, false;
    std::string value = line.substr(colon + 1);
    std::size_t first = value.find_first_not_of(" \t");
    std::size_t last = value.find_last_not_of(" \t");
    value = first == std::string::npos ? "" : value.substr(first, last - first + 1);
    request.headers.emplace_back(line.substr(0, colon), value);
  }

  // Bodies are framed only by Content-Length, so any Transfer-Encoding gets 411 and the connection
  // ends before a body it cannot frame.
  if (!request.Header("Transfer-Encoding").empty()) return *errorStatus = 411, false;
  std::string lengthText = request.Header("Content-Length");
  std::size_t length = 0;
  if (!lengthText.empty()) {
    char* endPtr = nullptr;
    errno = 0;
    unsigned long long value = std::strtoull(lengthText.c_str(), &endPtr, 10);
    // The value must be digits to its end: "12a" stops at 'a' and is refused. "-1" is refused
    // separately, because strtoull would accept it and negate it.
    if (errno != 0 || *endPtr != '\0' || lengthText[0] == '-') return *errorStatus = 400, false;
    if (value > kMaxBody) return *errorStatus = 413, false;
    length = static_cast<std::size_t>(value);
  }
  // 100 Continue is sent only when the client asked for it and the body is not already buffered.
  if (buffer.size() < length && EqualsIgnoreCase(request.Header("Expect"), "100-continue")) {
    // Clients hold the body back for a while unless told to go on.
    static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
    if (!stream.Write(kContinue, sizeof kContinue - 1)) return false;
  }
  // Reads until the declared length is buffered. Bytes beyond it stay in buffer for the next
  // request.
  while (buffer.size() < length) {
    long n = stream.Read(chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  request.body = buffer.substr(0, length);
  buffer.erase(0, length);
  return true;
}

// Content-Length states the full body size, also for a closeMidBody answer that sends only half,
// so the client sees the body end early.
std::string ResponseHead(const HttpResponse& response, bool keepAlive) {
  std::string head =
      "HTTP/1.1 " + std::to_string(response.status) + " " + ReasonOf(response.status) + "\r\n";
  head += "Server: corvina-netdisk-sim\r\n";
  if (!response.contentType.empty()) head += "Content-Type: " + response.contentType + "\r\n";
  head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  head += "Cache-Control: no-cache\r\n";
  for (auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  head += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  head += "\r\n";
  return head;
}

// HTTP/1.1 keeps the connection unless told "close". HTTP/1.0 keeps it only with an explicit
// keep-alive.
bool WantsKeepAlive(const ParsedRequest& parsed) {
  std::string connection = parsed.request.Header("Connection");
  if (EqualsIgnoreCase(connection, "close")) return false;
  if (parsed.version == "HTTP/1.0") return EqualsIgnoreCase(connection, "keep-alive");
  return true;
}

void IgnoreSigpipeOnce() {
  // A peer that goes away mid-answer must not end the process; TLS writes go through write(2),
  // where MSG_NOSIGNAL is not available.
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    // Only the default SIGPIPE action is replaced; a handler the host program installed stays in
    // place.
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      signal(SIGPIPE, SIG_IGN);
    }
  });
}

}  // namespace

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::Start(int port, SSL_CTX* tls, Handler handler, std::string* error) {
  IgnoreSigpipeOnce();
  tls_ = tls;
  handler_ = std::move(handler);
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return *error = "socket failed", false;
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listenFd_, 128) != 0) {
    *error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  socklen_t length = sizeof address;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  stopping_ = false;
  // The accept thread starts last, after every field it reads has been set.
  acceptThread_ = std::thread([this] { AcceptLoop(); });
  return true;
}

// stopping_ is set first. Shutting down the listening socket then wakes the blocked accept so its
// thread can be joined. Only after that are live connections shut down, which ends their blocked
// reads, and every connection thread is joined. listenFd_ becomes -1, so a second call returns at
// once.
void HttpServer::Stop() {
  if (listenFd_ < 0) return;
  stopping_ = true;
  shutdown(listenFd_, SHUT_RDWR);
  if (acceptThread_.joinable()) acceptThread_.join();
  close(listenFd_);
  listenFd_ = -1;
  {
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    for (auto& connection : connections_) {
      if (connection->fd >= 0) shutdown(connection->fd, SHUT_RDWR);
    }
  }
  ReapFinished(true);
}

// Threads are joined outside the lock. Each Serve takes connectionsMutex_ at its end, so joining
// while holding the lock could wait on a thread that cannot finish.
void HttpServer::ReapFinished(bool all) {
  std::list<std::unique_ptr<Connection>> finished;
  {
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
      if (all || (*it)->done) {
        finished.push_back(std::move(*it));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& connection : finished) {
    if (connection->thread.joinable()) connection->thread.join();
  }
}

void HttpServer::AcceptLoop() {
  while (!stopping_) {
    int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Other accept errors back off for 5 ms, unless Stop has begun.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (stopping_) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    // Each accepted connection first joins the threads that have finished, so the list does not
    // keep closed connections.
    ReapFinished(false);
    // After 60 quiet seconds a read fails, and Stream::Read reports that as the end. TCP_NODELAY
    // sends small answers at once.
    timeval idle{kIdleSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &idle, sizeof idle);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    Connection* raw = connection.get();
    // The lock is held until the thread is stored, so Stop and Serve's closing step always find
    // the entry with its thread set. If Stop began meanwhile, the socket is closed unserved.
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    if (stopping_) {
      close(fd);
      break;
    }
    connections_.push_back(std::move(connection));
    raw->thread = std::thread([this, raw] { Serve(raw); });
  }
}

void HttpServer::Serve(Connection* connection) {
  int fd = connection->fd;
  unsigned char first = 0;
  ssize_t peeked;
  do {
    // MSG_PEEK leaves the byte in the socket for the handshake or ReadRequest. A peer that closes
    // or times out before sending anything gives peeked != 1 and is closed without an answer.
    peeked = recv(fd, &first, 1, MSG_PEEK);
  } while (peeked < 0 && errno == EINTR);

  SSL* ssl = nullptr;
  bool usable = peeked == 1;
  // 0x16 is the TLS handshake record type that starts a ClientHello; any other first byte is read
  // as plain HTTP.
  if (usable && first == 0x16) {
    ssl = SSL_new(tls_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) != 1) {
      // Clears the queue so a failed handshake's errors are not read later as someone else's on
      // this thread.
      ERR_clear_error();
      usable = false;
    }
  }
  {
    // The Stream lives in this block, so SSL_free runs before the socket is closed below.
    Stream stream(fd, ssl);
    std::string buffer;
    const char* scheme = ssl ? "https" : "http";
    bool cut = false;
    while (usable && !stopping_) {
      ParsedRequest parsed;
      int errorStatus = 0;
      if (!ReadRequest(stream, buffer, &parsed, &errorStatus)) {
        // An unreadable request gets one error answer marked Connection: close, and then the
        // connection ends whether or not the writes succeeded.
        if (errorStatus != 0) {
          HttpResponse bad;
          bad.status = errorStatus;
          bad.contentType = "text/plain; charset=utf-8";
          bad.body = ReasonOf(errorStatus);
          std::string head = ResponseHead(bad, false);
          stream.Write(head.data(), head.size()) && stream.Write(bad.body.data(), bad.body.size());
        }
        break;
      }
      parsed.request.scheme = scheme;
      parsed.request.port = port_;
      bool keepAlive = WantsKeepAlive(parsed);
      HttpResponse response = handler_(parsed.request);
      // The delay is slept in 5 ms steps so that Stop need not wait it out. For example, delayMs
      // 12 gives three sleeps, 15 ms in all.
      for (int waited = 0; waited < response.delayMs && !stopping_; waited += 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      // cut skips close_notify, so the peer sees an abrupt end with no bytes of an answer.
      if (response.drop) {
        cut = true;
        break;
      }
      if (response.closeMidBody) {
        // The head promises keep-alive and the full length, but only half the body follows: 9 of
        // 19 bytes, for example.
        std::string head = ResponseHead(response, true);
        stream.Write(head.data(), head.size());
        stream.Write(response.body.data(), response.body.size() / 2);
        cut = true;
        break;
      }
      // The loop ends on a failed write, or after the answer when keep-alive is off.
      std::string head = ResponseHead(response, keepAlive);
      if (!stream.Write(head.data(), head.size()) ||
          !stream.Write(response.body.data(), response.body.size()) || !keepAlive) {
        break;
      }
    }
    if (usable && !cut) stream.Finish();
  }
  {
    // Under the lock, so Stop() never shuts down a number that was closed and reused meanwhile.
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    shutdown(fd, SHUT_RDWR);
    close(fd);
    connection->fd = -1;
  }
  ERR_clear_error();
  // done is set last, after the socket is closed, so ReapFinished may join this thread.
  connection->done = true;
}

}  // namespace corvina::sim
