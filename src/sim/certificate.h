// The simulator's own TLS identity: a self-signed certificate for 127.0.0.1 and localhost,
// made at start. It is its own trust anchor (CA:TRUE), so clients trust it through a CA file.
#pragma once

#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace corvina::sim {

class ServerIdentity {
 public:
  ServerIdentity() = default;
  ~ServerIdentity();
  ServerIdentity(const ServerIdentity&) = delete;
  ServerIdentity& operator=(const ServerIdentity&) = delete;

  // Makes the key and certificate, writes the certificate (only) as PEM into a fresh
  // temporary folder and prepares a server TLS context. False (and `error`) on failure.
  bool Create(std::string* error);
  SSL_CTX* context() const { return context_; }
  const std::string& certificateFile() const { return certFile_; }

 private:
  SSL_CTX* context_ = nullptr;
  std::string dir_;
  std::string certFile_;
};

}  // namespace corvina::sim
