// The browser-session read: a bare GET that carries what the embedded browser
// would send for the address (its cookies) and nothing of the program's own.
#include <curl/curl.h>

#include <mutex>
#include <string>

#include "http/cookies.h"
#include "http/tls_trust.h"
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
  curl_easy_setopt(curl, CURLOPT_PROXY,
                   "");  // direct, never a proxy from the environment
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  const std::string extraPem =
      settings_.caFile.empty() ? std::string() : ReadPemFile(settings_.caFile);
  if (!ConfigureTrust(curl, extraPem)) {
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return {};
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
