#include "sim/certificate.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace corvina::sim {
namespace {

// Each overload matches one OpenSSL type, so Owned<T> calls the right free function for T.
struct Deleter {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Deleter>;

// ERR_get_error takes the oldest entry from this thread's OpenSSL error queue and removes it.
std::string OpenSslError(const char* what) {
  char buffer[256];
  unsigned long code = ERR_get_error();
  ERR_error_string_n(code, buffer, sizeof buffer);
  return std::string(what) + ": " + buffer;
}

// The certificate is set as both issuer and subject, and no config database is given, so values
// such as "hash" and "keyid:always" resolve against this same certificate. X509_add_ext stores its
// own copy, so the temporary is freed on return.
bool AddExtension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  Owned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  return ext && X509_add_ext(cert, ext.get(), -1) == 1;
}

}  // namespace

// This also runs after a failed Create, so a half-made context or folder is cleaned up. remove_all
// gets an error_code so the destructor cannot throw.
ServerIdentity::~ServerIdentity() {
  if (context_) SSL_CTX_free(context_);
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
}

bool ServerIdentity::Create(std::string* error) {
  Owned<EVP_PKEY> key(EVP_EC_gen("P-256"));
  if (!key) return *error = OpenSslError("key generation failed"), false;

  Owned<X509> cert(X509_new());
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the 16-byte serial a positive ASN.1 integer.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  // The certificate is valid from one day back to 90 days ahead, so a small clock difference does
  // not make it "not yet valid".
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 90L * 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Corvina"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Corvina simulated netdisk"),
                             -1, -1, 0);
  // The issuer name is the subject name, which makes the certificate self-signed.
  X509_set_issuer_name(cert.get(), name);
  // The subject key identifier must be added before the authority key identifier, because
  // "keyid:always" copies it from the issuer, which here is this certificate.
  if (!AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
      !AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign") ||
      !AddExtension(cert.get(), NID_ext_key_usage, "serverAuth") ||
      !AddExtension(cert.get(), NID_subject_key_identifier, "hash") ||
      !AddExtension(cert.get(), NID_authority_key_identifier, "keyid:always") ||
      !AddExtension(cert.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1")) {
    return *error = OpenSslError("certificate extension failed"), false;
  }
  if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) {
    return *error = OpenSslError("certificate signing failed"), false;
  }

  char dirTemplate[] = "/tmp/corvina-sim-XXXXXX";
  if (!mkdtemp(dirTemplate)) return *error = "cannot make a temporary folder", false;
  dir_ = dirTemplate;
  certFile_ = dir_ + "/ca.pem";
  FILE* file = std::fopen(certFile_.c_str(), "wb");
  if (!file) return *error = "cannot write " + certFile_, false;
  bool written = PEM_write_X509(file, cert.get()) == 1;
  // fclose is checked as well, since buffered PEM data is only flushed there.
  written = (std::fclose(file) == 0) && written;
  if (!written) return *error = "cannot write " + certFile_, false;

  context_ = SSL_CTX_new(TLS_server_method());
  if (!context_) return *error = OpenSslError("TLS context failed"), false;
  SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
  // With auto-retry, SSL_read retries by itself after non-application records instead of returning
  // a want-read result.
  SSL_CTX_set_mode(context_, SSL_MODE_AUTO_RETRY);
  if (SSL_CTX_use_certificate(context_, cert.get()) != 1 ||
      SSL_CTX_use_PrivateKey(context_, key.get()) != 1 ||
      SSL_CTX_check_private_key(context_) != 1) {
    return *error = OpenSslError("TLS identity failed"), false;
  }
  // Browsers negotiate h2 when offered ALPN allows it; this server speaks HTTP/1.1 only, and
  // without an ALPN callback it never selects h2.
  return true;
}

}  // namespace corvina::sim
