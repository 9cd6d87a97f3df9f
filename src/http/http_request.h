// One complete HTTP or HTTPS exchange per call, with handles of its own: nothing survives
// from one call to the next but the caller's cookie text.
//
// Transport failures never throw. They are reported as numbered texts in `status`
// ("701 解析URL地址失败!" ... "713 读取数据失败!") and the returned body is then empty.
// TLS certificates are always verified; `trustedCaFile` adds one PEM certificate to the
// system's store for this call (a test host or the simulated netdisk).
//
// Redirects (up to 10) are followed on the same handle. The caller's Cookie line and
// credentials go only to the scheme, host and port the caller named; an https URL is never
// followed to plain http (that 3xx answer is returned as it is). A cookie text passed (even
// an empty one) lets cookies set by a redirect answer travel with the redirected request.
// After "713 读取数据失败!" the headers, cookies and location are reported, and both
// `responseBytes` and the returned body hold the part of the body that arrived. A call
// given up through `cancel` returns an empty body.
#pragma once

#include <atomic>
#include <string>

namespace corvina {

struct HttpRequestParams {
  std::string url;          // "http://" or "https://"
  int method = 0;           // 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT; else GET
  std::string postData;     // program text, sent as its GBK bytes
  // The caller's cookie text, in and out; nullptr means "not passed", which also turns the
  // transport's own cookie engine off for the call.
  std::string* cookies = nullptr;
  std::string extraHeaders;  // "Name: value" lines separated by CR LF
  bool noRedirect = false;
  std::string user, password;            // server basic auth, used when both are non-empty
  std::string proxy;                     // "host:port"; empty: direct, never the system proxy
  std::string proxyUser, proxyPassword;  // proxy basic auth, used when both are non-empty
  int timeoutSeconds = 0;                // each phase; 0 or less means 30
  bool mergeCookies = true;
  // Set from any thread to abort the call; it returns within 100 ms with an empty body.
  const std::atomic<bool>* cancel = nullptr;
  std::string trustedCaFile;  // extra PEM certificate trusted for this call; empty: none
};

struct HttpResponse {
  std::string newCookies;       // cookies the response set (merged with `cookies` when merging)
  std::string responseHeaders;  // raw, CR LF separated
  std::string location;         // the last Location header
  std::string status;           // "200 OK", or an error text
  std::string responseBytes;    // the body exactly as received
};

// Returns the decoded body (program text), or "" when the exchange failed. `response` may
// be null when the caller wants the body only.
std::string HttpRequest(const HttpRequestParams& params, HttpResponse* response = nullptr);

}  // namespace corvina
