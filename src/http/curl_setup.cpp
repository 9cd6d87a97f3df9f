/*
 * Starts libcurl once per process and reports whether it speaks http and https over TLS; key-log
 * settings are removed first, before libcurl's global start can read them, and the answer is
 * cached.
 */
#include "http/curl_setup.h"

#include <curl/curl.h>

#include <string_view>

#include "http/key_logs.h"

namespace corvina {

bool CurlReady() {
  static const bool ready = [] {
    RemoveKeyLogSettings();
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return false;
    const auto* info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr || info->protocols == nullptr) return false;
    bool http = false, https = false;
    for (auto* p = info->protocols; *p != nullptr; ++p) {
      http = http || std::string_view(*p) == "http";
      https = https || std::string_view(*p) == "https";
    }
    return http && https && (info->features & CURL_VERSION_SSL) != 0;
  }();
  return ready;
}

}  // namespace corvina
