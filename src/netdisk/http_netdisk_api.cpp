// The five calls as the service expects them, byte for byte, all over https: a session
// cookie never travels in clear text. List and quota go out as bare browser-session reads;
// share, folder size and task query go through the request engine with the caller's cookie
// text.
#include <string>
#include <utility>

#include "http/http_request.h"
#include "netdisk/netdisk.h"
#include "text/encoding.h"

namespace corvina::netdisk {
namespace {

constexpr int kStallSeconds = 30;
// Whole-call limits: a share or size answer is a few hundred bytes, a listing page of 1,000
// entries some hundred kilobytes (a whole 100,000-file folder, from a service that ignored
// the page size, about 30 MB); an answer that never ends is cut off.
constexpr int kCallDeadlineSeconds = 120;
constexpr int kListingDeadlineSeconds = 600;
constexpr std::size_t kAnswerLimit = std::size_t{8} << 20;
constexpr std::size_t kListingLimit = std::size_t{128} << 20;

Failure::Kind KindOf(TransportError error) {
  switch (error) {
    case TransportError::Connect:
    case TransportError::NotSent: return Failure::Kind::Connect;
    case TransportError::Certificate: return Failure::Kind::Certificate;
    case TransportError::Timeout: return Failure::Kind::Timeout;
    case TransportError::BrokenOff: return Failure::Kind::BrokenOff;
    case TransportError::TooLarge: return Failure::Kind::TooLarge;
    case TransportError::Cancelled: return Failure::Kind::Cancelled;
    case TransportError::None:
    case TransportError::BadUrl:
    case TransportError::Setup: break;
  }
  return Failure::Kind::Other;
}

// The engine's result as a reply: a transport failure or a status other than 2xx fails it.
Reply ToReply(std::string body, const HttpResponse& response) {
  if (response.error != TransportError::None) {
    return Reply::Failed({KindOf(response.error), 0, response.requestSent, {}}, std::move(body));
  }
  if (response.statusCode < 200 || response.statusCode >= 300) {
    return Reply::Failed({Failure::Kind::HttpStatus, response.statusCode, true, {}},
                         std::move(body));
  }
  return Reply::Answer(std::move(body));
}

Reply Send(const HttpRequestParams& params) {
  HttpResponse response;
  std::string body = HttpRequest(params, &response);
  return ToReply(std::move(body), response);
}

}  // namespace

HttpNetdiskApi::HttpNetdiskApi(Settings settings, BrowserCookieStore& browserCookies,
                               std::string bdstoken)
    : settings_(std::move(settings)), browserCookies_(browserCookies), bdstoken_(std::move(bdstoken)) {}

Reply HttpNetdiskApi::ListDir(const std::string& path, int page,
                              const std::atomic<bool>* cancel) {
  // Every byte of the path is escaped, letters and its own leading "/" included.
  return SessionGet("https://" + settings_.host + "/api/list?dir=%2F" +
                        UrlEncode(path, /*keepUnreserved=*/false, /*utf8=*/true) +
                        "&page=" + std::to_string(page) +
                        "&num=" + std::to_string(kListPageEntries),
                    cancel);
}

Reply HttpNetdiskApi::Quota(const std::atomic<bool>* cancel) {
  return SessionGet("https://" + settings_.host +
                        "/api/quota?checkexpire=1&checkfree=1&channel=chunlei&web=1&app_id=250528"
                        "&bdstoken=" + bdstoken_ + "&clienttype=0",
                    cancel);
}

Reply HttpNetdiskApi::SessionGet(const std::string& url, const std::atomic<bool>* cancel) {
  HttpRequestParams p;
  p.url = url;
  p.cancel = cancel;
  p.bare = true;
  std::string cookies = CookieHeaderFor(browserCookies_, url);
  p.cookies = &cookies;
  p.mergeCookies = false;
  p.timeoutSeconds = kStallSeconds;
  p.deadlineSeconds = kListingDeadlineSeconds;
  p.maxBodyBytes = kListingLimit;
  p.trustedCaFile = settings_.caFile;
  p.trustedCaHost = settings_.host;
  HttpResponse response;
  // The raw bytes: the service's JSON is UTF-8 whatever a page would declare.
  std::string body = HttpRequest(p, &response);
  // The browser keeps what the session's answers set; so do these reads, for the next ones.
  for (const auto& line : response.setCookies) StoreSetCookie(browserCookies_, line.value, line.url);
  return ToReply(std::move(body), response);
}

HttpRequestParams HttpNetdiskApi::ServiceCall(std::string url, HttpMethod method,
                                              std::string& cookies,
                                              const std::atomic<bool>* cancel) const {
  HttpRequestParams p;
  p.url = std::move(url);
  p.method = method;
  p.cookies = &cookies;
  p.cancel = cancel;
  p.deadlineSeconds = kCallDeadlineSeconds;
  p.maxBodyBytes = kAnswerLimit;
  p.trustedCaFile = settings_.caFile;
  p.trustedCaHost = settings_.host;
  return p;
}

Reply HttpNetdiskApi::ShareSet(const std::string& fid, const std::string& pwd,
                               Validity validity, std::string& cookies,
                               const std::atomic<bool>* cancel) {
  HttpRequestParams p = ServiceCall(
      "https://" + settings_.host +
          "/share/set?channel=chunlei&clienttype=0&web=1&channel=chunlei&web=1&app_id=250528"
          "&bdstoken=" + bdstoken_ + "&clienttype=0",
      HttpMethod::Post, cookies, cancel);
  // The code is the user's own text: escaped, an "&" or "=" in it stays part of the code
  // instead of starting a field of its own. Letters and digits go out unchanged.
  p.postData = "schannel=4&channel_list=%5B%5D&period=" + std::string(WirePeriod(validity)) +
               "&pwd=" + UrlEncode(pwd, /*keepUnreserved=*/true, /*utf8=*/false) +
               "&fid_list=%5B" + fid + "%5D";
  p.extraHeaders = "Referer: https://" + settings_.host + "/disk/home?\r\n";
  return Send(p);
}

Reply HttpNetdiskApi::DirSize(const std::string& path, std::string& cookies,
                              const std::atomic<bool>* cancel) {
  HttpRequestParams p = ServiceCall(
      "https://" + settings_.host +
          "/api/dirsize?channel=00000000000000000000000000000000&clienttype=8&version=6.0.0.12",
      HttpMethod::Post, cookies, cancel);
  p.postData = "list=[{\"path\":\"" + UrlEncode(path, /*keepUnreserved=*/true, /*utf8=*/true) +
               "\"}]";
  return Send(p);
}

Reply HttpNetdiskApi::TaskQuery(const std::string& taskid, std::string& cookies,
                                const std::atomic<bool>* cancel) {
  return Send(ServiceCall("https://" + settings_.host +
                              "/api/taskquery?channel=00000000000000000000000000000000"
                              "&clienttype=8&taskid=" + taskid + "&version=6.0.0.12",
                          HttpMethod::Get, cookies, cancel));
}

std::string HttpNetdiskApi::BrowserCookies() { return GetBrowserCookies(browserCookies_, settings_.host); }

}  // namespace corvina::netdisk
