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

// Adds the extra certificates to the store libcurl already filled with the
// system's, so both are trusted.
CURLcode OnSslContext(CURL*, void* sslContext, void* user) {
  const auto& pem = *static_cast<const std::string*>(user);
  auto* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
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

bool ConfigureTrust(void* curlHandle, const std::string& extraPem) {
  CURL* easy = static_cast<CURL*>(curlHandle);
  auto set = [&](CURLoption option, auto value) {
    return curl_easy_setopt(easy, option, value) == CURLE_OK;
  };
  bool ok = set(CURLOPT_SSL_VERIFYPEER, 1L) && set(CURLOPT_SSL_VERIFYHOST, 2L);
  const std::string& folder = HashedCaFolder();
  if (ok && !folder.empty()) {
    ok = set(CURLOPT_CAINFO, static_cast<const char*>(nullptr)) &&
         set(CURLOPT_CAPATH, folder.c_str());
  }
  if (!ok) return false;
  if (extraPem.empty()) {
    return set(CURLOPT_SSL_CTX_FUNCTION, static_cast<curl_ssl_ctx_callback>(nullptr)) &&
           set(CURLOPT_SSL_CTX_DATA, static_cast<const void*>(nullptr));
  }
  // The extra certificates go into the connection's store; libcurl may share a store it
  // built from the bundle between connections, which would carry them to other hosts.
#if CURL_AT_LEAST_VERSION(7, 87, 0)
  ok = set(CURLOPT_CA_CACHE_TIMEOUT, 0L);
#endif
  return ok && set(CURLOPT_SSL_CTX_FUNCTION, OnSslContext) &&
         set(CURLOPT_SSL_CTX_DATA, static_cast<const void*>(&extraPem));
}

}  // namespace corvina
