// The request engine on libcurl. Each call owns one easy handle (and the multi handle that
// drives it), used for the request and for the redirects it follows, and closes both on
// every way out.
//
// Redirects are followed here rather than by libcurl, hop by hop on the same handle, so
// that the caller's Cookie line and credentials go only to the origin the caller named,
// the extra certificate is trusted only where it is meant for, an https page is never
// followed to plain http (the 3xx answer is returned instead), and a caller that asks for
// its origin alone is never taken anywhere else. Cookies that answers set
// during the call live in a cookie store of the call and travel with the next hop by the
// usual domain and path rules. The Cookie line is one of the call's own header lines (not
// libcurl's cookie option, which would put it ahead of them), so it stands where the header
// block puts it.
#include "http/http_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "http/connection_pool.h"
#include "http/cookies.h"
#include "http/curl_setup.h"
#include "http/tls_trust.h"
#include "text/ascii.h"
#include "text/encoding.h"
#include "text/regex_matcher.h"

namespace corvina {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kMethods[] = {"GET",     "POST",   "HEAD",  "PUT",
                                    "OPTIONS", "DELETE", "TRACE", "CONNECT"};
constexpr int kMaxRedirects = 10;
// How often a call in flight looks at its cancel flag and its idle clock.
constexpr auto kPollInterval = std::chrono::milliseconds(20);
constexpr size_t kCharsetWindow = 1024;
constexpr const char* kMetaCharsetPattern = R"(<meta.+?charset=[^\w]?([-\w]+))";

// --- small text helpers ------------------------------------------------------------------

std::string_view TrimWhitespace(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

// A response header line as program text: UTF-8 stays as it came, anything else is read
// as the GBK the Chinese web has always sent.
std::string HeaderLineToText(std::string_view raw) {
  return IsValidUtf8(raw) ? std::string(raw) : GbkToUtf8(raw);
}

bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// --- URL ------------------------------------------------------------------------------------

struct Target {
  std::string url;  // what libcurl is given: no user info, no fragment
  bool secure = false;
  std::string host;  // lower case
  long port = 0;
};

std::string UrlPart(CURLU* h, CURLUPart part, unsigned flags = 0) {
  char* value = nullptr;
  if (curl_url_get(h, part, &value, flags) != CURLUE_OK || value == nullptr) return {};
  std::string out(value);
  curl_free(value);
  return out;
}

std::optional<Target> SplitUrl(const std::string& url, bool emptyPathDropsQuery) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> h(curl_url(), curl_url_cleanup);
  if (!h) return std::nullopt;
  if (curl_url_set(h.get(), CURLUPART_URL, url.c_str(),
                   CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) != CURLUE_OK) {
    return std::nullopt;
  }
  Target target;
  const auto scheme = ToLowerAscii(UrlPart(h.get(), CURLUPART_SCHEME));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  target.secure = scheme == "https";
  target.host = ToLowerAscii(UrlPart(h.get(), CURLUPART_HOST));
  if (target.host.empty()) return std::nullopt;
  const auto port = UrlPart(h.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  target.port = port.empty() ? (target.secure ? 443 : 80) : std::stol(port);

  // A URL naming no path at all ("http://host" or "http://host?x") asks for "/" alone.
  if (emptyPathDropsQuery) {
    const auto afterScheme = url.find("://");
    const auto authorityEnd = afterScheme == std::string::npos
                                  ? std::string::npos
                                  : url.find_first_of("/?#", afterScheme + 3);
    if (authorityEnd == std::string::npos || url[authorityEnd] != '/') {
      curl_url_set(h.get(), CURLUPART_PATH, "/", 0);
      curl_url_set(h.get(), CURLUPART_QUERY, nullptr, 0);
    }
  }
  curl_url_set(h.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(h.get(), CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(h.get(), CURLUPART_OPTIONS, nullptr, 0);
  curl_url_set(h.get(), CURLUPART_FRAGMENT, nullptr, 0);
  target.url = UrlPart(h.get(), CURLUPART_URL);
  if (target.url.empty()) return std::nullopt;
  return target;
}

// "host" or "host:port" of any URL, the port only when it is not the scheme's default;
// "" when the URL names no host.
std::string HostAndPortOf(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> h(curl_url(), curl_url_cleanup);
  if (!h ||
      curl_url_set(h.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return {};
  }
  std::string host = ToLowerAscii(UrlPart(h.get(), CURLUPART_HOST));
  const std::string port = UrlPart(h.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT);
  if (!host.empty() && !port.empty()) host += ":" + port;
  return host;
}

bool SameOrigin(const Target& a, const Target& b) {
  return a.secure == b.secure && a.host == b.host && a.port == b.port;
}

// --- request headers -------------------------------------------------------------------------

struct Header {
  std::string name;
  std::string value;
};

// The header block as the caller's lines plus the default rows each added only when the
// block does not name it yet.
std::string BuildHeaderBlock(const HttpRequestParams& params, bool isPost) {
  if (params.bare) {
    return params.cookies != nullptr && !params.cookies->empty()
               ? "Cookie: " + *params.cookies + "\r\n"
               : std::string();
  }
  std::string block = params.extraHeaders;
  if (!block.empty()) block += "\r\n";
  auto addUnless = [&](std::string_view search, std::string_view line) {
    if (!ContainsIgnoreCase(block, search)) (block += line) += "\r\n";
  };
  addUnless("User-Agent: ",
            "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)");
  addUnless("Accept: ", "Accept: text/html, application/xhtml+xml, */*");
  addUnless("Accept-Encoding: ", "Accept-Encoding: gbk, GB2312");
  addUnless("Accept-Language: ", "Accept-Language: zh-cn");
  if (isPost) {
    // The form type test is case-exact; a caller's lower-case line must still count.
    if (block.find("content-type:") != std::string::npos) {
      ReplaceAll(block, "content-type", "Content-Type");
    }
    if (block.find("Content-Type:") == std::string::npos) {
      block += "Content-Type: application/x-www-form-urlencoded\r\n";
    }
  }
  addUnless("Cache-Control: ", "Cache-Control: no-cache");
  if (params.cookies != nullptr && !params.cookies->empty()) {
    addUnless("Cookie: ", "Cookie: " + *params.cookies);
  }
  return block;
}

// Lines add their header or replace the one of the same name (in its place), so the later
// of two lines wins; a line with an empty value removes the header. Any CR or LF ends a
// line, so no line break can reach the wire inside a header. False: a malformed line.
bool ParseHeaderBlock(std::string_view block, std::vector<Header>& headers) {
  size_t pos = 0;
  while (pos < block.size()) {
    auto end = block.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = block.size();
    const auto line = block.substr(pos, end - pos);
    pos = end + 1;
    if (TrimWhitespace(line).empty()) continue;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const auto name = line.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), IsTokenChar)) return false;
    const auto value = TrimWhitespace(line.substr(colon + 1));
    auto it = std::find_if(headers.begin(), headers.end(),
                           [&](const Header& h) { return EqualsIgnoreCase(h.name, name); });
    if (value.empty()) {
      if (it != headers.end()) headers.erase(it);
    } else if (it != headers.end()) {
      it->value = std::string(value);
    } else {
      headers.push_back({std::string(name), std::string(value)});
    }
  }
  return true;
}

bool HasHeader(const std::vector<Header>& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const Header& h) { return EqualsIgnoreCase(h.name, name); });
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

bool Append(Slist& list, const std::string& line) {
  auto* grown = curl_slist_append(list.get(), line.c_str());
  if (grown == nullptr) return false;
  list.release();
  list.reset(grown);
  return true;
}

// --- cookies of the call ------------------------------------------------------------------

std::string WithoutNames(std::string_view cookieText,
                         const std::unordered_set<std::string>& names) {
  if (names.empty()) return std::string(cookieText);
  std::string out;
  size_t pos = 0;
  while (pos <= cookieText.size()) {
    const auto end = std::min(cookieText.find(';', pos), cookieText.size());
    const auto pair = TrimWhitespace(cookieText.substr(pos, end - pos));
    if (!pair.empty() && names.count(CookieName(pair)) == 0) {
      if (!out.empty()) out += "; ";
      out += pair;
    }
    pos = end + 1;
  }
  return out;
}

// The value of each Set-Cookie line of a raw header block, attributes included.
void CollectSetCookies(std::string_view block, const std::string& url,
                       std::vector<SetCookieLine>& out) {
  size_t pos = 0;
  while (pos < block.size()) {
    auto end = block.find("\r\n", pos);
    if (end == std::string_view::npos) end = block.size();
    const auto line = block.substr(pos, end - pos);
    pos = end + 2;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (!EqualsIgnoreCase(TrimWhitespace(line.substr(0, colon)), "Set-Cookie")) continue;
    const auto value = TrimWhitespace(line.substr(colon + 1));
    if (!value.empty()) out.push_back({url, HeaderLineToText(value)});
  }
}

// The host and port the extra certificate is trusted for: "host" or "host:port" (443), or
// the first target's when none is named.
struct TrustedOrigin {
  std::string host;
  long port = 443;
};

TrustedOrigin TrustedOriginOf(const std::string& hostPort, const Target& first) {
  if (hostPort.empty()) return {first.host, first.port};
  TrustedOrigin origin{ToLowerAscii(hostPort), 443};
  const auto colon = origin.host.rfind(':');
  const auto close = origin.host.rfind(']');
  if (colon != std::string::npos && (close == std::string::npos || colon > close) &&
      colon + 1 < origin.host.size() && colon + 6 >= origin.host.size() &&
      std::all_of(origin.host.begin() + colon + 1, origin.host.end(),
                  [](char c) { return c >= '0' && c <= '9'; })) {
    origin.port = std::stol(origin.host.substr(colon + 1));
    origin.host.resize(colon);
  }
  return origin;
}

// --- one exchange ---------------------------------------------------------------------------

struct Exchange {
  CURL* easy = nullptr;
  // Filled by libcurl's callbacks for the hop in flight.
  std::string headerBlock;
  std::string statusLine;
  bool finalStatusSeen = false;
  std::string body;
  std::size_t maxBody = 0;
  bool bodyTooLarge = false;
  bool connected = false;
  // False for a request that changes something: it goes out once, or the call fails.
  bool mayResend = true;
  bool resendRefused = false;
  curl_off_t uploaded = 0;
  curl_off_t uploadTotal = 0;
  Clock::time_point lastActivity = Clock::now();

  void ResetForHop() {
    headerBlock.clear();
    statusLine.clear();
    finalStatusSeen = false;
    body.clear();
    bodyTooLarge = false;
    connected = false;
    resendRefused = false;
    uploaded = 0;
    lastActivity = Clock::now();
  }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const size_t bytes = size * count;
  ex.lastActivity = Clock::now();
  std::string_view line(data, bytes);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  try {
    if (line.substr(0, 5) == "HTTP/") {
      // Each response (an interim 1xx one included) starts its own header block.
      ex.headerBlock.clear();
      ex.statusLine = std::string(line);
      const auto space = line.find(' ');
      const auto code =
          space == std::string_view::npos ? std::string_view{} : line.substr(space + 1, 3);
      ex.finalStatusSeen = !code.empty() && code[0] != '1';
    }
    ex.headerBlock.append(line).append("\r\n");
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return bytes;
}

// Room for the length the server announces, so a large body is not copied each time the
// buffer grows. Untouched room costs no memory; a length too large to reserve is ignored.
void ReserveDeclaredLength(Exchange& ex) {
  // A server's word alone reserves no more than this; a true larger body grows the buffer.
  constexpr curl_off_t kMostReserved = curl_off_t{64} << 20;
  curl_off_t declared = -1;
  if (curl_easy_getinfo(ex.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) != CURLE_OK ||
      declared <= 0) {
    return;
  }
  declared = std::min(declared, static_cast<curl_off_t>(ex.maxBody));
  try {
    ex.body.reserve(static_cast<size_t>(std::min(declared, kMostReserved)));
  } catch (const std::bad_alloc&) {
  }
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const size_t bytes = size * count;
  ex.lastActivity = Clock::now();
  if (bytes > ex.maxBody - std::min(ex.maxBody, ex.body.size())) {
    ex.bodyTooLarge = true;
    return 0;  // ends the transfer
  }
  try {
    if (ex.body.empty()) ReserveDeclaredLength(ex);
    ex.body.append(data, bytes);
  } catch (const std::bad_alloc&) {
    ex.bodyTooLarge = true;
    return 0;  // ends the transfer: the body read so far is kept
  }
  return bytes;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto& ex = *static_cast<Exchange*>(user);
  if (ulnow != ex.uploaded) {
    ex.uploaded = ulnow;
    ex.lastActivity = Clock::now();
  }
  return 0;
}

int OnConnected(void* user, char*, char*, int, int) {
  auto& ex = *static_cast<Exchange*>(user);
  if (ex.connected && !ex.mayResend) {
    // A second connection for the same request: libcurl is about to send it again because
    // the kept connection it went out on closed without a byte of answer. The server may
    // have acted on it before closing; a share made twice cannot be taken back.
    ex.resendRefused = true;
    return CURL_PREREQFUNC_ABORT;
  }
  ex.connected = true;
  ex.lastActivity = Clock::now();
  return CURL_PREREQFUNC_OK;
}

struct HopResult {
  CURLcode code = CURLE_OK;
  bool cancelled = false;
  bool idleTimeout = false;  // stalled, or past the call's deadline
  // The socket of the connection libcurl kept open after the hop; CURL_SOCKET_BAD: none.
  curl_socket_t keptSocket = CURL_SOCKET_BAD;
};

// Drives the handle until the hop ends, the caller cancels, or nothing moved for the
// timeout; looks at the flag and the clock every few milliseconds, connecting included.
HopResult RunHop(CURLM* multi, CURL* easy, Exchange& ex, const std::atomic<bool>* cancel,
                 std::chrono::milliseconds idleLimit, Clock::time_point deadline) {
  HopResult result;
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
    result.code = CURLE_OUT_OF_MEMORY;
    return result;
  }
  while (true) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result.code = CURLE_OUT_OF_MEMORY;
      break;
    }
    if (running == 0) {
      int left = 0;
      result.code = CURLE_GOT_NOTHING;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) result.code = msg->data.result;
      }
      // Only while the handle is still in the multi handle does libcurl say which one.
      if (result.code == CURLE_OK) {
        curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &result.keptSocket);
      }
      break;
    }
    if (cancel != nullptr && cancel->load()) {
      result.cancelled = true;
      break;
    }
    // Before the connection stands, libcurl's connect timeout is the limit.
    if ((ex.connected && Clock::now() - ex.lastActivity > idleLimit) || Clock::now() > deadline) {
      result.idleTimeout = true;
      break;
    }
    curl_multi_poll(multi, nullptr, 0, static_cast<int>(kPollInterval.count()), nullptr);
  }
  curl_multi_remove_handle(multi, easy);
  return result;
}

// Which step a failed hop failed at, from how far it got.
FailedStep FailedStepOf(const HopResult& hop, const Exchange& ex) {
  if (hop.code == CURLE_URL_MALFORMAT || hop.code == CURLE_UNSUPPORTED_PROTOCOL) {
    return FailedStep::BadUrl;
  }
  if (ex.finalStatusSeen) return FailedStep::ReadFailed;
  if (!ex.connected) return FailedStep::NoConnection;
  const bool sendFailure = hop.code == CURLE_SEND_ERROR || hop.code == CURLE_SEND_FAIL_REWIND ||
                           hop.code == CURLE_READ_ERROR;
  const bool stillSending = (hop.idleTimeout || hop.cancelled) && ex.uploaded < ex.uploadTotal;
  return (sendFailure || stillSending) ? FailedStep::NotSent : FailedStep::NoResponse;
}

// The reason of a failed hop, for callers that act on it.
TransportError ErrorOf(const HopResult& hop, const Exchange& ex) {
  if (hop.cancelled) return TransportError::Cancelled;
  if (ex.bodyTooLarge) return TransportError::TooLarge;
  switch (hop.code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return TransportError::BadUrl;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return TransportError::Certificate;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR: return TransportError::Connect;
    case CURLE_OPERATION_TIMEDOUT:
      return ex.connected ? TransportError::Timeout : TransportError::Connect;
    default: break;
  }
  if (hop.idleTimeout) return ex.connected ? TransportError::Timeout : TransportError::Connect;
  if (!ex.connected) return TransportError::Connect;
  const FailedStep step = FailedStepOf(hop, ex);
  if (step == FailedStep::NotSent) return TransportError::NotSent;
  return TransportError::BrokenOff;
}

std::string StatusFromLine(std::string_view line) {
  const auto space = line.find(' ');
  return space == std::string_view::npos ? std::string() : std::string(line.substr(space + 1));
}

// The body as program text: GBK unless a meta tag near the top declares another charset.
std::string BodyText(const std::string& bytes) {
  const std::string_view untilZero(bytes.data(), std::min(bytes.find('\0'), bytes.size()));
  const auto head = GbkToUtf8(untilZero.substr(0, kCharsetWindow));
  std::string charset;
  // The pattern can only match where "<meta" stands; JSON answers never hold it, and they
  // are spared compiling the pattern on every call.
  if (ContainsIgnoreCase(head, "<meta")) {
    RegexMatcher matcher;
    if (matcher.Search(kMetaCharsetPattern, head) && matcher.MatchCount() > 0) {
      charset = matcher.SubMatch(1, 1);
    }
  }
  if (charset.empty() || charset == "gbk" || charset == "gb2312") {
    // ASCII reads the same in GBK and UTF-8; most answers (JSON with \u escapes) are ASCII.
    const bool ascii = std::all_of(untilZero.begin(), untilZero.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? std::string(untilZero) : GbkToUtf8(untilZero);
  }
  auto text = DecodeWithCharset(bytes, charset);
  if (const auto zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
  return text;
}

// Whether `pool` may carry the call: its origin, its trust, and no proxy in between.
bool PoolServes(const ConnectionPool& pool, const HttpRequestParams& params, const Target& first,
                const TrustedOrigin& trusted) {
  const auto origin = SplitUrl(pool.origin(), /*emptyPathDropsQuery=*/false);
  if (!origin || !SameOrigin(*origin, first) || !params.proxy.empty()) return false;
  if (params.trustedCaFile != pool.trustedCaFile()) return false;
  if (params.trustedCaFile.empty()) return true;
  const TrustedOrigin poolTrusted = TrustedOriginOf(pool.trustedCaHost(), *origin);
  return poolTrusted.host == trusted.host && poolTrusted.port == trusted.port;
}

bool IsRedirect(long code) {
  return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

}  // namespace

std::string HttpRequest(const HttpRequestParams& params, HttpResponse* response) {
  HttpResponse scratch;
  HttpResponse& out = response != nullptr ? *response : scratch;
  out.error = TransportError::None;
  out.requestSent = false;
  out.statusCode = 0;
  out.status.clear();
  out.failedStep = FailedStep::None;
  out.setCookies.clear();
  out.redirectHost.clear();
  auto fail = [&](FailedStep step, TransportError error = TransportError::Setup) {
    out.failedStep = step;
    out.error = error;
    return std::string();
  };

  if (!CurlReady()) return fail(FailedStep::NoClient);
  const auto first = SplitUrl(params.url, /*emptyPathDropsQuery=*/true);
  if (!first) return fail(FailedStep::BadUrl, TransportError::BadUrl);
  const TrustedOrigin trustedOrigin = TrustedOriginOf(params.trustedCaHost, *first);
  // A share of its own keeps the pool alive to the end of the call, whoever else lets go.
  const std::shared_ptr<ConnectionPool> pool = params.pool;
  if (pool && !PoolServes(*pool, params, *first, trustedOrigin)) return fail(FailedStep::NoRequest);

  const int methodNumber = static_cast<int>(params.method);
  const int methodIndex = (methodNumber >= 0 && methodNumber <= 7) ? methodNumber : 0;
  const bool isPost = params.method == HttpMethod::Post;
  std::vector<Header> headers;
  if (!ParseHeaderBlock(BuildHeaderBlock(params, isPost), headers)) {
    return fail(FailedStep::HeadersRejected);
  }
  // The caller's Cookie line keeps its place in the block; on each hop it is rebuilt from
  // the caller's pairs and the cookies the call picked up on its way.
  std::string cookieLine;
  const auto cookieAt = std::find_if(headers.begin(), headers.end(), [](const Header& h) {
    return EqualsIgnoreCase(h.name, "Cookie");
  });
  const std::size_t cookieIndex = static_cast<std::size_t>(cookieAt - headers.begin());
  if (cookieAt != headers.end()) cookieLine = cookieAt->value;
  const std::string requestBody = Utf8ToGbk(params.postData);

  // The multi handle holds the connection between hops, and in a pool between calls; the
  // easy handle is the call's own and is cleaned up first.
  std::optional<ConnectionPool::Lease> lease;
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> ownMulti(nullptr, curl_multi_cleanup);
  if (pool) {
    lease.emplace(pool->Acquire());
  } else {
    ownMulti.reset(curl_multi_init());
  }
  CURLM* multi = lease ? static_cast<CURLM*>(lease->multi()) : ownMulti.get();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easyHandle(curl_easy_init(),
                                                                 curl_easy_cleanup);
  if (!easyHandle) return fail(FailedStep::NoSession);
  if (multi == nullptr) return fail(FailedStep::NoRequest);
  CURL* easy = easyHandle.get();

  Exchange ex;
  ex.easy = easy;
  constexpr std::size_t kDefaultMaxBody = std::size_t{256} << 20;
  ex.maxBody = params.maxBodyBytes > 0 ? params.maxBodyBytes : kDefaultMaxBody;
  const Clock::time_point deadline =
      params.deadlineSeconds > 0 ? Clock::now() + std::chrono::seconds(params.deadlineSeconds)
                                 : Clock::time_point::max();
  const std::string ownPem =
      pool || params.trustedCaFile.empty() ? std::string() : ReadPemFile(params.trustedCaFile);
  const std::string& trustedPem = pool ? pool->trustedPem() : ownPem;
  const long timeoutMs = params.timeoutSeconds > 0 ? params.timeoutSeconds * 1000L : 30000L;

  // Options that hold for every hop of the call.
  auto set = [&](CURLoption option, auto value) {
    return curl_easy_setopt(easy, option, value) == CURLE_OK;
  };
  bool base = set(CURLOPT_NOSIGNAL, 1L) && set(CURLOPT_PROTOCOLS_STR, "http,https") &&
              set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https") &&
              set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)) &&
              set(CURLOPT_PATH_AS_IS, 1L) && set(CURLOPT_FOLLOWLOCATION, 0L) &&
              set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) && set(CURLOPT_HEADERFUNCTION, OnHeader) &&
              set(CURLOPT_HEADERDATA, &ex) && set(CURLOPT_WRITEFUNCTION, OnBody) &&
              set(CURLOPT_WRITEDATA, &ex) && set(CURLOPT_NOPROGRESS, 0L) &&
              set(CURLOPT_XFERINFOFUNCTION, OnProgress) && set(CURLOPT_XFERINFODATA, &ex) &&
              set(CURLOPT_PREREQFUNCTION, OnConnected) && set(CURLOPT_PREREQDATA, &ex);
  if (!base) return fail(FailedStep::NoRequest);
  if (pool) {
    // libcurl takes no kept connection idle longer than the pool keeps one, should the
    // pool's timer be late to close it.
    const auto idleSeconds = std::chrono::ceil<std::chrono::seconds>(pool->limits().idle);
    if (!set(CURLOPT_MAXAGE_CONN, static_cast<long>(idleSeconds.count())) ||
        (pool->share() != nullptr && !set(CURLOPT_SHARE, pool->share()))) {
      return fail(FailedStep::NoRequest);
    }
  }
  static const std::string kNoExtraPem;
  if (!set(CURLOPT_CONNECTTIMEOUT_MS, timeoutMs)) return fail(FailedStep::TimeoutRejected);

  // A direct call never takes a proxy from the environment; a given proxy is used for
  // every host, whatever NO_PROXY says.
  bool proxyOk = params.proxy.empty()
                     ? set(CURLOPT_PROXY, "")
                     : set(CURLOPT_PROXY, params.proxy.c_str()) &&
                           set(CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP)) &&
                           set(CURLOPT_NOPROXY, "");
  if (!proxyOk) return fail(FailedStep::NoSession);
  if (!params.proxyUser.empty() && !params.proxyPassword.empty()) {
    if (!set(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC)) ||
        !set(CURLOPT_PROXYUSERNAME, params.proxyUser.c_str()) ||
        !set(CURLOPT_PROXYPASSWORD, params.proxyPassword.c_str())) {
      return fail(FailedStep::CredentialsRejected);
    }
  }
  const bool serverAuth = !params.user.empty() && !params.password.empty();
  if (serverAuth && !set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC))) {
    return fail(FailedStep::CredentialsRejected);
  }
  // A passed cookie text (even an empty one) keeps the cookies that answers set during the
  // call, so a cookie set by a redirect answer goes with the redirected request.
  const bool cookieEngine = params.cookies != nullptr;
  CookieJar callCookies;

  Target target = *first;
  std::string verb = kMethods[methodIndex];
  bool sendBody = !requestBody.empty() || verb == "POST" || verb == "PUT";
  HopResult hop;
  curl_socket_t originSocket = CURL_SOCKET_BAD;  // the connection kept to the call's origin
  std::optional<std::string> offOriginHost;      // set when the policy refused a redirect
  for (int hopIndex = 0;; ++hopIndex) {
    const bool sameOrigin = SameOrigin(target, *first);
    ex.ResetForHop();

    // The extra certificate counts only for the host and port it was given for.
    const bool trustExtra = !trustedPem.empty() && target.secure &&
                            target.host == trustedOrigin.host && target.port == trustedOrigin.port;
    if (!ConfigureTls(easy, trustExtra ? trustedPem : kNoExtraPem)) {
      return fail(FailedStep::NoRequest);
    }
    if (pool) {
      // A hop elsewhere neither takes the pool's connection or TLS session nor leaves one.
      const long elsewhere = sameOrigin ? 0L : 1L;
      if (!set(CURLOPT_FRESH_CONNECT, elsewhere) || !set(CURLOPT_FORBID_REUSE, elsewhere) ||
          !set(CURLOPT_SSL_SESSIONID_CACHE, 1L - elsewhere)) {
        return fail(FailedStep::NoRequest);
      }
    }

    // The cookies of this hop: those the call picked up for it, then the caller's other
    // pairs when the hop is at the caller's origin.
    std::string hopCookies =
        cookieEngine && hopIndex > 0 ? CookieHeaderFor(callCookies, target.url) : std::string();
    if (sameOrigin && !cookieLine.empty()) {
      std::unordered_set<std::string> picked;
      if (!hopCookies.empty()) {
        std::string_view rest = hopCookies;
        while (!rest.empty()) {
          const auto end = std::min(rest.find(';'), rest.size());
          picked.insert(CookieName(rest.substr(0, end)));
          rest.remove_prefix(std::min(end + 1, rest.size()));
        }
      }
      const std::string callers = WithoutNames(cookieLine, picked);
      if (!callers.empty()) hopCookies += (hopCookies.empty() ? "" : "; ") + callers;
    }

    // Headers of this hop: what identifies the caller stays with the caller's origin.
    Slist list;
    bool listOk = true;
    for (std::size_t i = 0; i < headers.size(); ++i) {
      const Header& h = headers[i];
      if (i == cookieIndex) {
        if (!hopCookies.empty()) listOk = listOk && Append(list, "Cookie: " + hopCookies);
        continue;
      }
      if (!sameOrigin &&
          (EqualsIgnoreCase(h.name, "Authorization") || EqualsIgnoreCase(h.name, "Host"))) {
        continue;
      }
      listOk = listOk && Append(list, h.name + ": " + h.value);
    }
    if (cookieIndex == headers.size() && !hopCookies.empty()) {
      listOk = listOk && Append(list, "Cookie: " + hopCookies);
    }
    // Keep libcurl from adding lines the caller did not ask for.
    if (params.bare || !HasHeader(headers, "Accept")) listOk = listOk && Append(list, "Accept:");
    if (!HasHeader(headers, "Expect")) listOk = listOk && Append(list, "Expect:");
    if (sendBody && !HasHeader(headers, "Content-Type")) {
      listOk = listOk && Append(list, "Content-Type:");
    }
    if (!listOk || !set(CURLOPT_HTTPHEADER, list.get())) return fail(FailedStep::HeadersRejected);

    const bool credentialsOk = serverAuth && sameOrigin
                                   ? set(CURLOPT_USERNAME, params.user.c_str()) &&
                                         set(CURLOPT_PASSWORD, params.password.c_str())
                                   : set(CURLOPT_USERNAME, static_cast<const char*>(nullptr)) &&
                                         set(CURLOPT_PASSWORD, static_cast<const char*>(nullptr));
    if (!credentialsOk) return fail(FailedStep::CredentialsRejected);

    bool methodOk = set(CURLOPT_URL, target.url.c_str()) && set(CURLOPT_NOBODY, 0L);
    if (verb == "HEAD") {
      methodOk = methodOk && set(CURLOPT_NOBODY, 1L) &&
                 set(CURLOPT_CUSTOMREQUEST, static_cast<const char*>(nullptr));
      ex.uploadTotal = 0;
    } else if (sendBody) {
      methodOk = methodOk && set(CURLOPT_POST, 1L) &&
                 set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(requestBody.size())) &&
                 set(CURLOPT_POSTFIELDS, requestBody.data()) &&
                 set(CURLOPT_CUSTOMREQUEST, verb == "POST" ? nullptr : verb.c_str());
      ex.uploadTotal = static_cast<curl_off_t>(requestBody.size());
    } else {
      methodOk = methodOk && set(CURLOPT_HTTPGET, 1L) &&
                 set(CURLOPT_CUSTOMREQUEST, verb == "GET" ? nullptr : verb.c_str());
      ex.uploadTotal = 0;
    }
    if (!methodOk) return fail(FailedStep::NoRequest);
    ex.mayResend = verb == "GET" || verb == "HEAD" || verb == "OPTIONS" || verb == "TRACE";

    hop = RunHop(multi, easy, ex, params.cancel, std::chrono::milliseconds(timeoutMs), deadline);
    const std::size_t hopCookiesFrom = out.setCookies.size();
    if (ex.finalStatusSeen) CollectSetCookies(ex.headerBlock, target.url, out.setCookies);
    const bool failed = hop.cancelled || hop.idleTimeout || hop.code != CURLE_OK;
    if (failed) break;
    if (sameOrigin) originSocket = hop.keptSocket;

    long code = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
    if (params.noRedirect || !IsRedirect(code)) break;
    char* next = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || next == nullptr) {
      break;
    }
    const auto nextTarget = SplitUrl(next, /*emptyPathDropsQuery=*/false);
    if (params.redirects == RedirectPolicy::SameOrigin &&
        (!nextTarget || !SameOrigin(*nextTarget, *first))) {
      offOriginHost = HostAndPortOf(next);
      break;
    }
    // Not followed: somewhere that is not http(s), or from https down to plain http. The
    // 3xx answer itself is the result then.
    if (!nextTarget || (target.secure && !nextTarget->secure)) break;
    if (hopIndex + 1 > kMaxRedirects) {
      return fail(FailedStep::NoResponse, TransportError::BrokenOff);
    }
    if (code == 303 && verb != "HEAD") {
      verb = "GET";
      sendBody = false;
    } else if ((code == 301 || code == 302) && verb == "POST") {
      verb = "GET";
      sendBody = false;
    }
    if (cookieEngine) {
      for (std::size_t i = hopCookiesFrom; i < out.setCookies.size(); ++i) {
        StoreSetCookie(callCookies, out.setCookies[i].value, target.url);
      }
    }
    target = *nextTarget;
  }

  if (offOriginHost) {
    // The origin answered, but only to send the call elsewhere: no answer to hand on, and
    // the service may have acted on the request.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &out.statusCode);
    out.status = StatusFromLine(HeaderLineToText(ex.statusLine));
    out.error = TransportError::OffOrigin;
    out.requestSent = true;
    out.redirectHost = std::move(*offOriginHost);
    if (lease) lease->Keep(originSocket);  // that answer was read whole
    return {};
  }
  const bool failed = hop.cancelled || hop.idleTimeout || hop.code != CURLE_OK || ex.bodyTooLarge;
  const FailedStep failure = failed ? FailedStepOf(hop, ex) : FailedStep::None;
  if (failed) {
    out.error = ErrorOf(hop, ex);
    out.requestSent =
        ex.resendRefused ||
        (ex.connected && ex.uploaded >= ex.uploadTotal && out.error != TransportError::NotSent &&
         out.error != TransportError::Connect && out.error != TransportError::Certificate);
  }
  out.failedStep = failure;
  if (failure != FailedStep::None && failure != FailedStep::ReadFailed) {
    return {};
  }
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &out.statusCode);

  // A response came: its headers, cookies and location are reported even when its body
  // broke off on the way.
  out.status = StatusFromLine(HeaderLineToText(ex.statusLine));
  std::string newCookies;
  out.location.clear();
  size_t pos = 0;
  const std::string_view block = ex.headerBlock;
  while (pos < block.size()) {
    auto end = block.find("\r\n", pos);
    if (end == std::string_view::npos) end = block.size();
    const auto rawLine = block.substr(pos, end - pos);
    pos = end + 2;
    const auto colon = rawLine.find(':');
    if (colon == std::string_view::npos) continue;
    const auto name = TrimWhitespace(rawLine.substr(0, colon));
    if (EqualsIgnoreCase(name, "Set-Cookie")) {
      const auto value = rawLine.substr(colon + 1);
      const auto pair = TrimWhitespace(value.substr(0, std::min(value.find(';'), value.size())));
      if (!pair.empty()) newCookies.append(HeaderLineToText(pair)).append("; ");
    } else if (EqualsIgnoreCase(name, "Location")) {
      out.location = HeaderLineToText(TrimWhitespace(rawLine.substr(colon + 1)));
    }
  }
  if (newCookies.size() >= 2) newCookies.resize(newCookies.size() - 2);
  if (params.mergeCookies && params.cookies != nullptr) {
    MergeCookies(*params.cookies, newCookies);
    newCookies = *params.cookies;
  }
  out.newCookies = std::move(newCookies);
  out.responseHeaders = HeaderLineToText(ex.headerBlock);

  if (failure != FailedStep::None && hop.cancelled) {
    // The caller gave the call up: nothing of it is an answer any more.
    out.responseBytes = std::move(ex.body);
    return {};
  }
  if (ex.bodyTooLarge) {
    // Past the limit nothing of the body is kept: holding it twice (text and bytes) would
    // double the memory the limit is there to bound.
    std::string().swap(ex.body);
    return {};
  }
  // A body that broke off is still handed on as far as it arrived; `failedStep` says it is
  // cut.
  auto text = params.bare ? ex.body : BodyText(ex.body);
  // Only a connection whose answer was read whole is left for the next call.
  if (lease && !failed) lease->Keep(originSocket);
  out.responseBytes = std::move(ex.body);
  return text;
}

}  // namespace corvina
