#include "http/tls_trust.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace corvina {
namespace {

constexpr int kLeastSecurityLevel = 2;

// Runs on each new connection's context after libcurl has set it up, the configuration's
// settings included, so what it sets is what the handshake uses. Lifts the protocol floor
// and the security level, then adds the extra certificates to the store libcurl already
// filled with the system's, so both are trusted.
CURLcode OnSslContext(CURL*, void* sslContext, void* user) {
  auto* context = static_cast<SSL_CTX*>(sslContext);
  if (SSL_CTX_get_min_proto_version(context) < TLS1_2_VERSION &&
      SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1) {
    return CURLE_SSL_CONNECT_ERROR;
  }
  if (SSL_CTX_get_security_level(context) < kLeastSecurityLevel) {
    SSL_CTX_set_security_level(context, kLeastSecurityLevel);
  }
  const auto& pem = *static_cast<const std::string*>(user);
  if (pem.empty()) return CURLE_OK;
  auto* store = SSL_CTX_get_cert_store(context);
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio || store == nullptr) return CURLE_SSL_CERTPROBLEM;
  int added = 0;
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store,
                        cert);  // a certificate already present is not an error
    X509_free(cert);
    ++added;
  }
  ERR_clear_error();  // the end of the text reads as an error
  return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

bool IsHashedCertificateFolder(const std::string& folder) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const auto name = entry.path().filename().string();
    // "1a2b3c4d.0": the subject-hash names OpenSSL's lookup asks for.
    if (name.size() >= 10 && name[8] == '.' &&
        std::all_of(name.begin(), name.begin() + 8,
                    [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
      return true;
    }
  }
  return false;
}

// The system's hashed certificate folder, or "" when there is none and the
// bundle file has to be read whole.
const std::string& HashedCaFolder() {
  static const std::string folder = [] {
    std::string found;
    if (CURL* probe = curl_easy_init()) {
      char* path = nullptr;
      if (curl_easy_getinfo(probe, CURLINFO_CAPATH, &path) == CURLE_OK && path != nullptr &&
          IsHashedCertificateFolder(path)) {
        found = path;
      }
      curl_easy_cleanup(probe);
    }
    return found;
  }();
  return folder;
}

}  // namespace

std::string ReadPemFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool ConfigureTls(void* curlHandle, const std::string& extraPem) {
  CURL* easy = static_cast<CURL*>(curlHandle);
  auto set = [&](CURLoption option, auto value) {
    return curl_easy_setopt(easy, option, value) == CURLE_OK;
  };
  // The floor is set twice: libcurl's option, and on the context itself (OnSslContext),
  // where no configuration file comes after it.
  bool ok = set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)) &&
            set(CURLOPT_SSL_VERIFYPEER, 1L) && set(CURLOPT_SSL_VERIFYHOST, 2L);
  const std::string& folder = HashedCaFolder();
  if (ok && !folder.empty()) {
    ok = set(CURLOPT_CAINFO, static_cast<const char*>(nullptr)) &&
         set(CURLOPT_CAPATH, folder.c_str());
  }
  if (!ok) return false;
  static const std::string kNoExtraPem;
  const std::string* pem = &kNoExtraPem;
  if (!extraPem.empty()) {
    // The extra certificates go into the connection's store; libcurl may share a store it
    // built from the bundle between connections, which would carry them to other hosts.
#if CURL_AT_LEAST_VERSION(7, 87, 0)
    if (!set(CURLOPT_CA_CACHE_TIMEOUT, 0L)) return false;
#endif
    pem = &extraPem;
  }
  return set(CURLOPT_SSL_CTX_FUNCTION, OnSslContext) &&
         set(CURLOPT_SSL_CTX_DATA, static_cast<const void*>(pem));
}

}  // namespace corvina
