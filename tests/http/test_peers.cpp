/*
 * Supports HTTP client tests with throwaway certificates, loopback servers on background threads,
 * a listener that never accepts, a tinyproxy child process and helpers that pick apart raw
 * requests. MakeTlsFiles writes a CA and leaf certificates as PEM files, which the TLS servers
 * then load. Each server binds an ephemeral loopback port in its constructor and then starts a
 * thread running Loop. Its destructor sets stopping_ and joins, and the loops poll in short steps
 * so they notice that flag. Received requests are appended under mutex_ and handed out as copies,
 * and HeaderValue finds Content-Length for the servers as well as for tests.
 */
#include "test_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace corvina::testing {
namespace {

// Folds only ASCII capitals, so any other byte compares exactly as it is.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares header names without regard to case; strings of different length are unequal at once.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// --- certificates ---------------------------------------------------------------------------

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// Throws on failure, so callers never hold an empty key.
KeyPtr NewKey() {
  KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (!key) throw std::runtime_error("key generation failed");
  return key;
}

// A 1024-bit RSA key for the weak certificate, which OneVersionTlsServer can load only because it
// lowers the security level to 0.
KeyPtr NewWeakRsaKey() {
  KeyPtr key(EVP_RSA_gen(1024), EVP_PKEY_free);
  if (!key) throw std::runtime_error("RSA key generation failed");
  return key;
}

// Builds an extension from OpenSSL config text. The context carries issuer and subject, so values
// such as "hash" and "keyid" can be computed from their keys. X509_add_ext stores its own copy, so
// the local extension is freed.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("bad certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// With a null issuer the certificate is self-signed: the issuer name comes from itself and its own
// key signs it. The static counter gives serials 1, 2, 3 and so on in creation order within the
// process. Validity starts one hour back and runs seven days ahead.
CertPtr NewCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool isCa,
                const char* altNames) {
  static long serial = 1;
  CertPtr cert(X509_new(), X509_free);
  // The version is zero-based, so 2 means X.509 v3, which extensions need.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  // A CA gets a subject key identifier; a leaf gets serverAuth, the given subject alternative
  // names and an authority key identifier.
  if (isCa) {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    AddExtension(cert.get(), signer, NID_subject_alt_name, altNames);
    // "keyid" copies the issuer's subject key identifier, which the CA branch adds with "hash".
    AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
  }
  // Signs with SHA-256 using issuerKey, or with the certificate's own key when there is no issuer.
  if (X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256()) == 0) {
    throw std::runtime_error("certificate signing failed");
  }
  return cert;
}

// Writes PEM and throws naming the path when the file cannot be opened or written.
void WriteCert(const std::string& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || PEM_write_X509(f, cert) != 1) throw std::runtime_error("write " + path);
  std::fclose(f);
}

void WriteKey(const std::string& path, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    throw std::runtime_error("write " + path);
  }
  std::fclose(f);
}

// Port 0 makes the kernel choose a free port, which BoundPort reads back. SO_REUSEADDR lets
// recently used ports bind again. On failure it returns -1 and closes the socket.
int ListenLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reports the port the socket really got, for example the ephemeral one chosen after binding port
// 0.
int BoundPort(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// Tries a blocking connect to loopback; true only when something is listening on that port.
// Tinyproxy uses it to tell when the proxy is up.
bool CanConnect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// Reads one request: the header block and as many body bytes as Content-Length says.
std::string ReadRequest(int fd) {
  std::string data;
  char buf[16384];
  size_t bodyStart = std::string::npos;
  size_t wanted = 0;
  // A ten-second overall limit keeps a silent client from blocking RawServer's single loop for
  // good.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // Stops once the header block and the full body are in. Example: a blank line found at index
    // 96 gives bodyStart 100; with Content-Length 5 reading stops at 105 bytes.
    if (bodyStart != std::string::npos && data.size() >= bodyStart + wanted) break;
    pollfd p{fd, POLLIN, 0};
    // A 100 ms poll means the deadline is checked again even while no bytes arrive.
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // If the peer closes or recv fails, whatever has arrived so far is returned.
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
    if (bodyStart == std::string::npos) {
      const auto end = data.find("\r\n\r\n");
      if (end != std::string::npos) {
        bodyStart = end + 4;
        // Without a Content-Length header, wanted is 0 and the request ends at the blank line.
        const auto length = HeaderValue(data.substr(0, bodyStart), "Content-Length");
        wanted = length.empty() ? 0 : std::stoul(length);
      }
    }
  }
  return data;
}

}  // namespace

TlsFiles MakeTlsFiles(const std::filesystem::path& dir) {
  TlsFiles files;
  files.caCert = (dir / "ca.pem").string();
  files.serverCert = (dir / "server.pem").string();
  files.serverKey = (dir / "server.key").string();
  files.otherCert = (dir / "other.pem").string();
  files.otherKey = (dir / "other.key").string();
  files.weakCert = (dir / "weak.pem").string();
  files.weakKey = (dir / "weak.key").string();

  auto caKey = NewKey();
  auto ca = NewCert(caKey.get(), "Corvina Test CA", nullptr, nullptr, true, nullptr);
  auto serverKey = NewKey();
  auto server = NewCert(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), false,
                        "IP:127.0.0.1,DNS:localhost");
  auto otherKey = NewKey();
  auto other =
      NewCert(otherKey.get(), "other.test", ca.get(), caKey.get(), false, "DNS:other.test");
  WriteCert(files.caCert, ca.get());
  WriteCert(files.serverCert, server.get());
  WriteKey(files.serverKey, serverKey.get());
  WriteCert(files.otherCert, other.get());
  WriteKey(files.otherKey, otherKey.get());
  auto weakKey = NewWeakRsaKey();
  auto weak = NewCert(weakKey.get(), "127.0.0.1", ca.get(), caKey.get(), false,
                      "IP:127.0.0.1,DNS:localhost");
  WriteCert(files.weakCert, weak.get());
  WriteKey(files.weakKey, weakKey.get());
  return files;
}

// The port is known before the thread starts, so url() works as soon as the constructor returns.
RawServer::RawServer(Handler handler) : handler_(std::move(handler)) {
  listenFd_ = ListenLoopback(0);
  if (listenFd_ < 0) throw std::runtime_error("raw server cannot listen");
  port_ = BoundPort(listenFd_);
  thread_ = std::thread([this] { Loop(); });
}

// Loop sees stopping_ within one 20 ms poll, but a handler still running delays the join until it
// returns.
RawServer::~RawServer() {
  stopping_ = true;
  thread_.join();
  ::close(listenFd_);
}

std::string RawServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// Returns a copy under the lock, so callers can read it while Loop appends.
std::vector<std::string> RawServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// For handlers that must stall: sleeps in 5 ms steps and returns early once the destructor sets
// stopping_, so the join is not held up.
void RawServer::Hold(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!stopping_ && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Repeats send until every byte is gone. MSG_NOSIGNAL turns a closed peer into a failed send
// rather than SIGPIPE, and the first failure returns false with the rest unsent.
bool RawServer::Send(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Handles one connection at a time. The request is recorded before the handler runs, so tests see
// it even if the handler drops the connection. The handler writes raw bytes to fd, and the
// half-close then gives the client end-of-stream before the socket is closed.
void RawServer::Loop() {
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    auto request = ReadRequest(fd);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    handler_(fd, request);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }
}

// Setting min and max to the same version limits every handshake to that single TLS version.
// SECLEVEL=0 in the cipher list lets the old suites of early versions be negotiated.
OneVersionTlsServer::OneVersionTlsServer(const std::string& cert, const std::string& key,
                                         int version) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr) throw std::runtime_error("no TLS server context");
  context_ = context;
  // Level 0 before the certificate goes in: a weak key is refused at any other.
  SSL_CTX_set_security_level(context, 0);
  if (SSL_CTX_set_min_proto_version(context, version) != 1 ||
      SSL_CTX_set_max_proto_version(context, version) != 1 ||
      SSL_CTX_set_cipher_list(context, "ALL:@SECLEVEL=0") != 1 ||
      SSL_CTX_use_certificate_file(context, cert.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(context);
    throw std::runtime_error("TLS server context refused its settings");
  }
  listenFd_ = ListenLoopback(0);
  if (listenFd_ < 0) {
    SSL_CTX_free(context);
    throw std::runtime_error("TLS server cannot listen");
  }
  port_ = BoundPort(listenFd_);
  thread_ = std::thread([this] { Loop(); });
}

// The thread is joined before the context is freed, because Loop uses the context.
OneVersionTlsServer::~OneVersionTlsServer() {
  stopping_ = true;
  thread_.join();
  ::close(listenFd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

// Serves connections in turn; handshakes_ counts completed handshakes and resumed_ counts those
// that reused a session.
void OneVersionTlsServer::Loop() {
  // A client that refuses the handshake closes at once; OpenSSL's write into that socket
  // then fails with EPIPE instead of ending the test process with SIGPIPE.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  while (!stopping_) {
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // A client that stalls does not hold the server for long.
    timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    // Any failed step skips straight to cleanup. Clearing the error queue keeps one connection's
    // failure from showing up on the next.
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
    if (ssl != nullptr && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1) {
      if (SSL_session_reused(ssl) == 1) ++resumed_;
      ++handshakes_;
      std::string request;
      char buffer[4096];
      // Reads only up to the blank line and ignores any body, then always sends the same fixed
      // reply and closes.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      constexpr std::string_view kAnswer =
          "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
      SSL_write(ssl, kAnswer.data(), static_cast<int>(kAnswer.size()));
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ERR_clear_error();
    ::close(fd);
  }
}

// Sets Content-Length from the body, for example "hi" gives "Content-Length: 2". With no
// Connection header, the client may keep the connection open.
std::string KeepAliveServer::Answer(std::string_view body) {
  std::string out =
      "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out.append(body);
  return out;
}

// A null tls means plain HTTP; otherwise each connection does a TLS handshake using the server
// certificate and key. idleLimit closes connections that sit with nothing buffered.
KeepAliveServer::KeepAliveServer(Handler handler, const TlsFiles* tls,
                                 std::chrono::milliseconds idleLimit)
    : handler_(std::move(handler)), idleLimit_(idleLimit) {
  if (tls != nullptr) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr ||
        SSL_CTX_use_certificate_file(context, tls->serverCert.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, tls->serverKey.c_str(), SSL_FILETYPE_PEM) != 1) {
      SSL_CTX_free(context);
      throw std::runtime_error("keep-alive server: TLS context refused its settings");
    }
    context_ = context;
  }
  listenFd_ = ListenLoopback(0);
  if (listenFd_ < 0) {
    // context_ is still null here when tls was null; SSL_CTX_free accepts null.
    SSL_CTX_free(static_cast<SSL_CTX*>(context_));
    throw std::runtime_error("keep-alive server cannot listen");
  }
  port_ = BoundPort(listenFd_);
  thread_ = std::thread([this] { Loop(); });
}

// The accept thread is joined first so connections_ stops changing; each connection thread then
// ends within one 10 ms poll or after its Wait.
KeepAliveServer::~KeepAliveServer() {
  stopping_ = true;
  thread_.join();
  for (auto& connection : connections_) connection->thread.join();
  ::close(listenFd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::string KeepAliveServer::url(std::string_view path) const {
  return std::string(context_ != nullptr ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// Returns a copy under the lock while connection threads keep appending.
std::vector<KeepAliveServer::Request> KeepAliveServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Waits in 5 ms steps until at most count connections are open or limit passes. It returns the
// count at that moment, which can still be above count after a timeout.
int KeepAliveServer::OpenOnceAtMost(int count, std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (open_.load() > count && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return open_.load();
}

// Sleeps in 5 ms steps up to limit and stops early once stopping_ is set.
void KeepAliveServer::Wait(std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!stopping_ && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Finished connection threads are joined and dropped on each pass, so connections_ does not grow
// over many connections.
void KeepAliveServer::Loop() {
  while (!stopping_) {
    // Threads of connections that ended are joined as the server goes.
    std::erase_if(connections_, [](const std::unique_ptr<Connection>& c) {
      if (!c->done) return false;
      c->thread.join();
      return true;
    });
    pollfd p{listenFd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Connections are numbered from 0 in accept order, and that number goes into each Request.
    const int number = accepted_++;
    // Counted before the thread starts, so OpenOnceAtMost sees the connection at once; the thread
    // decrements it when Serve returns.
    ++open_;
    auto connection = std::make_unique<Connection>();
    // The lambda keeps a pointer to done inside the heap Connection, whose address stays put when
    // the vector moves its unique_ptrs.
    connection->thread = std::thread([this, fd, number, done = &connection->done] {
      Serve(fd, number);
      --open_;
      *done = true;
    });
    connections_.push_back(std::move(connection));
  }
}

void KeepAliveServer::Serve(int fd, int number) {
  // A client that has gone makes a write fail with EPIPE instead of ending the process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  // Five-second socket timeouts bound every single recv, SSL_read and send on this connection.
  timeval wait{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  SSL* ssl = nullptr;
  if (context_ != nullptr) {
    ssl = SSL_new(static_cast<SSL_CTX*>(context_));
    if (ssl == nullptr || SSL_set_fd(ssl, fd) != 1 || SSL_accept(ssl) != 1) {
      SSL_free(ssl);
      ERR_clear_error();
      ::close(fd);
      return;
    }
    if (SSL_session_reused(ssl) == 1) ++resumed_;
  }
  // Bytes of the connection, through TLS when there is TLS; 0 at the end or on an error.
  auto receive = [&](char* buffer, int size) -> int {
    if (ssl != nullptr) return SSL_read(ssl, buffer, size);
    return static_cast<int>(::recv(fd, buffer, static_cast<size_t>(size), 0));
  };
  // Retries partial writes and stops quietly on the first failure.
  auto send = [&](std::string_view bytes) {
    while (!bytes.empty()) {
      const int n = ssl != nullptr
                        ? SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()))
                        : static_cast<int>(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL));
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  };
  std::string pending;
  char buffer[16384];
  bool open = true;
  // index counts the requests on this connection from 0; each loop reads one request, records it
  // and answers it.
  for (int index = 0; open && !stopping_; ++index) {
    // One request: its header block, then as many body bytes as Content-Length says.
    size_t bodyStart = std::string::npos;
    size_t wanted = 0;
    // The idle time is measured from the start of each wait and restarts whenever bytes arrive.
    auto idleSince = std::chrono::steady_clock::now();
    while (open && !stopping_) {
      if (bodyStart == std::string::npos) {
        // pending may already hold the start, or all, of the next pipelined request left over from
        // the last round.
        const auto end = pending.find("\r\n\r\n");
        if (end != std::string::npos) {
          bodyStart = end + 4;
          const auto length = HeaderValue(pending.substr(0, bodyStart), "Content-Length");
          wanted = length.empty() ? 0 : std::stoul(length);
        }
      }
      if (bodyStart != std::string::npos && pending.size() >= bodyStart + wanted) break;
      // TLS may already hold decrypted bytes that poll cannot see, so those are read without
      // polling.
      const bool buffered = ssl != nullptr && SSL_pending(ssl) > 0;
      pollfd p{fd, POLLIN, 0};
      if (!buffered && ::poll(&p, 1, 10) <= 0) {
        // Only a connection with nothing buffered is closed when idle. With idleLimit 200 ms, a
        // client that sends nothing for 200 ms after a reply is dropped, while a half-received
        // request keeps waiting.
        if (pending.empty() && std::chrono::steady_clock::now() - idleSince > idleLimit_) {
          open = false;
        }
        continue;
      }
      const int n = receive(buffer, sizeof buffer);
      if (n <= 0) {
        open = false;
        break;
      }
      pending.append(buffer, static_cast<size_t>(n));
      idleSince = std::chrono::steady_clock::now();
    }
    // A connection that ends in the middle of a request records nothing for it.
    if (!open || stopping_) break;
    // The request is exactly header plus body; bytes past bodyStart + wanted stay in pending for
    // the next round.
    Request request{number, index, pending.substr(0, bodyStart + wanted)};
    pending.erase(0, bodyStart + wanted);
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    // The handler runs outside the lock. Its reply is sent, then held for reply.hold, and
    // reply.close ends the connection.
    const Reply reply = handler_(request);
    send(reply.bytes);
    Wait(reply.hold);
    open = !reply.close;
  }
  // Sends TLS close_notify before freeing, and clears this thread's error queue.
  if (ssl != nullptr) {
    SSL_shutdown(ssl);
    SSL_free(ssl);
    ERR_clear_error();
  }
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

// Returns the lines after the first line and before the blank line. "GET / HTTP/1.1\r\nHost:
// a\r\nX: 1\r\n\r\n" gives "Host: a" and "X: 1". Without a blank line, the whole string is treated
// as the header block.
std::vector<std::string> HeaderLines(const std::string& request) {
  std::vector<std::string> lines;
  const auto end = request.find("\r\n\r\n");
  const std::string_view head(request.data(), end == std::string::npos ? request.size() : end);
  size_t pos = head.find("\r\n");
  while (pos != std::string_view::npos) {
    pos += 2;
    const auto next = head.find("\r\n", pos);
    lines.emplace_back(
        head.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos));
    pos = next;
  }
  return lines;
}

// Returns the value of the first header whose name matches without regard to case, with leading
// spaces removed and trailing ones kept. The name must end right at the colon. An absent header
// gives an empty string, the same as an empty value.
std::string HeaderValue(const std::string& request, std::string_view name) {
  for (const auto& line : HeaderLines(request)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos || !EqualsIgnoreCase(line.substr(0, colon), name)) continue;
    auto value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    return value;
  }
  return {};
}

// Everything after the first blank line, or empty when there is none.
std::string RequestBody(const std::string& request) {
  const auto end = request.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : request.substr(end + 4);
}

// Binds an ephemeral loopback port with backlog 0 and never calls accept.
StuckListener::StuckListener() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 0) != 0) {
    throw std::runtime_error("stuck listener cannot listen");
  }
  port_ = BoundPort(listenFd_);
  // One connection that is never accepted fills the queue.
  fillerFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // addr is reused with the port just bound filled in.
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  if (::connect(fillerFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    throw std::runtime_error("stuck listener cannot fill its queue");
  }
}

StuckListener::~StuckListener() {
  ::close(fillerFd_);
  ::close(listenFd_);
}

// Gets a port the kernel considers free and releases it at once, so the port can be taken again
// before use; Tinyproxy retries because of this.
int FreePort() {
  const int fd = ListenLoopback(0);
  const int port = BoundPort(fd);
  ::close(fd);
  return port;
}

// Tries up to five free ports. Each try writes a config for loopback with basic auth, forks
// tinyproxy and waits up to 5 s for it to either exit or accept connections. On success port_ is
// set and error_ is cleared; otherwise error_ keeps the last reason.
Tinyproxy::Tinyproxy(const std::filesystem::path& dir, std::string_view user,
                     std::string_view password) {
  const auto conf = dir / "tinyproxy.conf";
  for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
    const int port = FreePort();
    {
      // The config is written in its own scope, so the stream is flushed and closed before the
      // child reads it.
      std::ofstream out(conf);
      out << "Port " << port << "\n"
          << "Listen 127.0.0.1\n"
          << "Timeout 30\n"
          << "MaxClients 20\n"
          << "LogLevel Critical\n"
          << "LogFile \"" << (dir / "tinyproxy.log").string() << "\"\n"
          << "Allow 127.0.0.1\n"
          << "BasicAuth " << user << " " << password << "\n";
    }
    pid_ = ::fork();
    // In the child, stdio goes to /dev/null and "-d" keeps the proxy in the foreground, so pid_ is
    // the proxy itself. Exit code 127 marks a failed exec.
    if (pid_ == 0) {
      const int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, STDIN_FILENO);
      ::dup2(devnull, STDOUT_FILENO);
      ::dup2(devnull, STDERR_FILENO);
      ::execlp("tinyproxy", "tinyproxy", "-d", "-c", conf.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (pid_ < 0) {
      error_ = "fork failed";
      return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // An exit before listening is reaped here; 127 means the program could not be run.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        error_ = WIFEXITED(status) && WEXITSTATUS(status) == 127 ? "tinyproxy is not installed"
                                                                 : "tinyproxy exited at start";
        break;
      }
      if (CanConnect(port)) {
        port_ = port;
        error_.clear();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The proxy is still alive but never listened, so it is killed and reaped before the next try.
    if (port_ == 0 && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
      error_ = "tinyproxy did not start listening";
    }
    // A missing program cannot appear on a later try, so retrying stops; other failures try again
    // with a new port.
    if (error_ == "tinyproxy is not installed") return;
  }
}

// Sends SIGTERM and polls for up to 3 s in 10 ms steps, then sends SIGKILL with a blocking reap,
// so no zombie is left.
Tinyproxy::~Tinyproxy() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
}

// The second field of statm is resident pages; for example, 2500 pages times a 4096-byte page is
// 10,240,000 bytes. If the file cannot be read, the result is 0.
size_t ResidentBytes() {
  std::ifstream in("/proc/self/statm");
  size_t pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace corvina::testing
