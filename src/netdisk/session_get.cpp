// The browser-session read: a bare GET that carries what the embedded browser would send for
// the address (its cookies) and nothing of the program's own.
#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <mutex>
#include <string>

#include "http/cookies.h"
#include "netdisk/netdisk.h"

namespace corvina::netdisk {
namespace {

constexpr long kConnectSeconds = 30;
constexpr long kStallSeconds = 30;

void GlobalInitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t AppendBody(char* data, size_t size, size_t count, void* userdata) {
  static_cast<std::string*>(userdata)->append(data, size * count);
  return size * count;
}

// Adds the certificates of a PEM file to the store the system's roots are already in, so the
// simulated or test host verifies while every other check stays as it is.
CURLcode TrustExtraCa(CURL*, void* sslCtx, void* caFile) {
  const auto* path = static_cast<const std::string*>(caFile);
  BIO* bio = BIO_new_file(path->c_str(), "r");
  if (!bio) return CURLE_SSL_CACERT_BADFILE;
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslCtx));
  int read = 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, cert);  // one the store already holds is fine
    X509_free(cert);
    ++read;
  }
  ERR_clear_error();  // the end of the file reads as an error
  BIO_free(bio);
  return read > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

}  // namespace

std::string HttpNetdiskApi::SessionGet(const std::string& url) {
  GlobalInitOnce();
  CURL* curl = curl_easy_init();
  if (!curl) return {};
  std::string body;
  curl_slist* headers = nullptr;
  // libcurl's own "Accept: */*" is not something the browser session would add.
  headers = curl_slist_append(headers, "Accept:");
  const std::string cookies = CookieHeaderFor(browserCookies_, url);
  std::string cookieLine;
  if (!cookies.empty()) {
    cookieLine = "Cookie: " + cookies;
    headers = curl_slist_append(headers, cookieLine.c_str());
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_PROXY, "");  // direct, never a proxy from the environment
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings_.caFile.empty()) {
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, TrustExtraCa);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &settings_.caFile);
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK || status < 200 || status >= 300) return {};
  return body;
}

}  // namespace corvina::netdisk
