// One TLS connection in a process whose environment the test chose (an OpenSSL
// configuration, key-log variables), so that what OpenSSL and libcurl read when they start
// is what the test put there.
//   tls-probe engine URL CA_FILE [bare] [pool]
//                                        one request through the request engine, or with
//                                        "pool" three through one connection pool; prints
//                                        "error=<TransportError> body=<body> keylog=<set|unset>",
//                                        with "pool" each call's error and body, comma-separated
//   tls-probe openssl PORT CA_FILE       a handshake with 127.0.0.1:PORT by a client context
//                                        as the configuration makes it, certificate verified;
//                                        prints "handshake=ok protocol=<version>" or
//                                        "handshake=failed"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "http/connection_pool.h"
#include "http/http_request.h"

namespace {

int Engine(const char* url, const char* caFile, bool bare, bool pooled) {
  corvina::HttpRequestParams params;
  params.url = url;
  params.trustedCaFile = caFile;
  params.bare = bare;
  params.timeoutSeconds = 10;
  if (pooled) params.pool = std::make_shared<corvina::ConnectionPool>(url, caFile);
  std::string errors, bodies;
  for (int call = 0; call < (pooled ? 3 : 1); ++call) {
    corvina::HttpResponse response;
    const std::string body = corvina::HttpRequest(params, &response);
    if (call > 0) {
      errors += ",";
      bodies += ",";
    }
    errors += std::to_string(static_cast<int>(response.error));
    bodies += body;
  }
  std::printf("error=%s body=%s keylog=%s\n", errors.c_str(), bodies.c_str(),
              ::getenv("SSLKEYLOGFILE") != nullptr ? "set" : "unset");
  return 0;
}

int PlainOpenssl(int port, const char* caFile) {
  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  if (context == nullptr || SSL_CTX_load_verify_locations(context, caFile, nullptr) != 1) {
    std::printf("handshake=failed setup\n");
    return 1;
  }
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  SSL* ssl = SSL_new(context);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                  ssl != nullptr &&
                  X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1") == 1 &&
                  SSL_set_fd(ssl, fd) == 1 && SSL_connect(ssl) == 1;
  if (ok) {
    std::printf("handshake=ok protocol=%s\n", SSL_get_version(ssl));
    const char request[] = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    SSL_write(ssl, request, sizeof request - 1);
    SSL_shutdown(ssl);
  } else {
    std::printf("handshake=failed\n");
  }
  SSL_free(ssl);
  ::close(fd);
  SSL_CTX_free(context);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "engine") == 0) {
    bool bare = false, pooled = false;
    for (int i = 4; i < argc; ++i) {
      bare = bare || std::strcmp(argv[i], "bare") == 0;
      pooled = pooled || std::strcmp(argv[i], "pool") == 0;
    }
    return Engine(argv[2], argv[3], bare, pooled);
  }
  if (argc >= 4 && std::strcmp(argv[1], "openssl") == 0) {
    return PlainOpenssl(std::atoi(argv[2]), argv[3]);
  }
  std::fprintf(stderr, "usage: %s engine URL CA_FILE [bare] [pool] | openssl PORT CA_FILE\n",
               argv[0]);
  return 2;
}
