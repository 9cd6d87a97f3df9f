// The session and its calls as the service expects them, byte for byte, all over https:
// a session cookie never travels in clear text.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "http/cookies.h"
#include "http/http_request.h"
#include "netdisk/netdisk.h"
#include "netdisk/share_records.h"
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
    case TransportError::OffOrigin: return Failure::Kind::OffOrigin;
    case TransportError::None:
    case TransportError::BadUrl:
    case TransportError::Setup: break;
  }
  return Failure::Kind::Other;
}

// The engine's result as a reply: a transport failure or a status other than 2xx fails it.
Reply ToReply(std::string body, const HttpResponse& response) {
  if (response.error != TransportError::None) {
    Failure failure{KindOf(response.error), 0, response.requestSent, {}};
    if (failure.kind == Failure::Kind::OffOrigin) failure.message = response.redirectHost;
    return Reply::Failed(std::move(failure), std::move(body));
  }
  if (response.statusCode < 200 || response.statusCode >= 300) {
    return Reply::Failed({Failure::Kind::HttpStatus, response.statusCode, true, {}},
                         std::move(body));
  }
  return Reply::Answer(std::move(body));
}

// A share, size or task call: the engine's usual request, with the limits of a short answer.
HttpRequestParams ServiceCall(std::string url, HttpMethod method, const std::atomic<bool>* cancel) {
  HttpRequestParams p;
  p.url = std::move(url);
  p.method = method;
  p.cancel = cancel;
  p.deadlineSeconds = kCallDeadlineSeconds;
  p.maxBodyBytes = kAnswerLimit;
  return p;
}

// The Referer the service's web page sends with the calls that change the account.
std::string HomeReferer(const std::string& host) {
  return "Referer: https://" + host + "/disk/home?\r\n";
}

Reply RefusedUnsent(Failure::Kind kind) { return Reply::Failed({kind, 0, false, {}}); }

// A list or quota read as the browser's page makes it: Host and the Cookie line only, the
// body's raw bytes (the service's JSON is UTF-8 whatever a page would declare).
HttpRequestParams BareRead(std::string url, const std::atomic<bool>* cancel) {
  HttpRequestParams p;
  p.url = std::move(url);
  p.cancel = cancel;
  p.bare = true;
  p.timeoutSeconds = kStallSeconds;
  p.deadlineSeconds = kListingDeadlineSeconds;
  p.maxBodyBytes = kListingLimit;
  return p;
}

}  // namespace

void TakeAnswerCookies(CookieJar& jar, std::string_view host, const HttpResponse& response) {
  if (response.error != TransportError::None) return;
  const std::string hostName = CookieHost("https://" + std::string(host));
  for (const SetCookieLine& line : response.setCookies) {
    // A hop to another host (a redirect) does not speak for the service.
    if (CookieHost(line.url) == hostName) StoreSetCookie(jar, line.value, line.url);
  }
}

Session::Session(Settings settings)
    : settings_(std::move(settings)),
      cookies_(settings_.host),
      pool_(std::make_shared<ConnectionPool>("https://" + settings_.host, settings_.caFile,
                                             settings_.host)) {}

bool Session::SignIn(std::string bdstoken, std::string account) {
  if (!IsBdstoken(bdstoken)) return false;
  std::lock_guard lock(mutex_);
  bdstoken_ = std::move(bdstoken);
  account_ = std::move(account);
  return true;
}

std::string Session::Bdstoken() const {
  std::lock_guard lock(mutex_);
  return bdstoken_;
}

std::string Session::Account() const {
  std::lock_guard lock(mutex_);
  return account_;
}

Reply Session::Send(HttpRequestParams p, HttpResponse* response) {
  std::string cookieLine = CookieHeaderFor(cookies_, p.url);
  // The engine carries the line (and, on a redirect, what that hop set) but merges nothing
  // back: the jar takes the answer's cookies below, by its own rules.
  p.cookies = &cookieLine;
  p.mergeCookies = false;
  p.trustedCaFile = settings_.caFile;
  p.trustedCaHost = settings_.host;
  // An answer from anywhere else would be taken as the service's: a link from another host
  // kept in the ledger, a listing of someone else's files.
  p.redirects = RedirectPolicy::SameOrigin;
  p.pool = pool_;
  HttpResponse own;
  HttpResponse& r = response ? *response : own;
  std::string body = HttpRequest(p, &r);
  TakeAnswerCookies(cookies_, settings_.host, r);
  return ToReply(std::move(body), r);
}

Reply Session::HomePage(const std::atomic<bool>* cancel) {
  HttpRequestParams p =
      ServiceCall("https://" + settings_.host + "/disk/home", HttpMethod::Get, cancel);
  HttpResponse response;
  Reply reply = Send(std::move(p), &response);
  if (response.error == TransportError::OffOrigin) return Reply::Answer({});
  if (reply.ok()) reply.body = std::move(response.responseBytes);
  return reply;
}

Reply Session::ListDir(const std::string& path, int page, const std::atomic<bool>* cancel) {
  // Every byte of the path is escaped, letters and its own leading "/" included.
  return Send(BareRead("https://" + settings_.host + "/api/list?dir=%2F" +
                           UrlEncode(path, /*keepUnreserved=*/false, /*utf8=*/true) + "&page=" +
                           std::to_string(page) + "&num=" + std::to_string(kListPageEntries),
                       cancel));
}

Reply Session::Quota(const std::atomic<bool>* cancel) {
  return Send(BareRead("https://" + settings_.host +
                           "/api/quota?checkexpire=1&checkfree=1&channel=chunlei&web=1"
                           "&app_id=250528&bdstoken=" +
                           Bdstoken() + "&clienttype=0",
                       cancel));
}

Reply Session::ShareSet(const std::string& fid, const std::string& pwd, Validity validity,
                        const std::atomic<bool>* cancel) {
  HttpRequestParams p = ServiceCall(
      "https://" + settings_.host +
          "/share/set?channel=chunlei&clienttype=0&web=1&channel=chunlei&web=1&app_id=250528"
          "&bdstoken=" +
          Bdstoken() + "&clienttype=0",
      HttpMethod::Post, cancel);
  // The code is the user's own text: escaped, an "&" or "=" in it stays part of the code
  // instead of starting a field of its own. Letters and digits go out unchanged.
  p.postData = "schannel=4&channel_list=%5B%5D&period=" + std::string(WirePeriod(validity)) +
               "&pwd=" + UrlEncode(pwd, /*keepUnreserved=*/true, /*utf8=*/false) + "&fid_list=%5B" +
               fid + "%5D";
  p.extraHeaders = HomeReferer(settings_.host);
  return Send(std::move(p));
}

Reply Session::DirSize(const std::string& path, const std::atomic<bool>* cancel) {
  HttpRequestParams p = ServiceCall(
      "https://" + settings_.host +
          "/api/dirsize?channel=00000000000000000000000000000000&clienttype=8&version=6.0.0.12",
      HttpMethod::Post, cancel);
  p.postData =
      "list=[{\"path\":\"" + UrlEncode(path, /*keepUnreserved=*/true, /*utf8=*/true) + "\"}]";
  return Send(std::move(p));
}

Reply Session::TaskQuery(const std::string& taskid, const std::atomic<bool>* cancel) {
  if (!taskid.empty() && !IsTaskId(taskid)) return RefusedUnsent(Failure::Kind::BadTaskId);
  return Send(ServiceCall("https://" + settings_.host +
                              "/api/taskquery?channel=00000000000000000000000000000000"
                              "&clienttype=8&taskid=" +
                              taskid + "&version=6.0.0.12",
                          HttpMethod::Get, cancel));
}

Reply Session::ListShares(int page, const std::atomic<bool>* cancel) {
  HttpRequestParams p =
      ServiceCall(ShareRecordsUrl(settings_.host, Bdstoken(), page), HttpMethod::Get, cancel);
  p.maxBodyBytes = kMaxRecordsPageBytes;
  p.extraHeaders = HomeReferer(settings_.host);
  return Send(std::move(p));
}

Reply Session::CancelShares(const std::vector<std::uint64_t>& shareIds,
                            const std::atomic<bool>* cancel) {
  const bool named =
      !shareIds.empty() && std::find(shareIds.begin(), shareIds.end(), 0) == shareIds.end();
  const std::vector<CancelCall> calls = CancelCalls(shareIds);
  if (!named || calls.size() != 1) return RefusedUnsent(Failure::Kind::BadItem);
  HttpRequestParams p =
      ServiceCall(CancelSharesUrl(settings_.host, Bdstoken()), HttpMethod::Post, cancel);
  p.postData = calls.front().body;
  p.extraHeaders = HomeReferer(settings_.host);
  return Send(std::move(p));
}

}  // namespace corvina::netdisk
