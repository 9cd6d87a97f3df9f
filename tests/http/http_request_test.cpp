// The request engine against real peers on 127.0.0.1: a scripted raw server (exact request
// bytes, malformed and stalled answers), cpp-httplib over HTTP and HTTPS, and tinyproxy.
#include "http/http_request.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "temp_folder.h"
#include "test_peers.h"
#include "text/encoding.h"

namespace corvina {
namespace {

using namespace std::chrono_literals;
using testing::HeaderLines;
using testing::HeaderValue;
using testing::RawServer;
using testing::RequestBody;
using Clock = std::chrono::steady_clock;

constexpr const char* kUserAgent =
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";
constexpr const char* kAccept = "Accept: text/html, application/xhtml+xml, */*";
constexpr const char* kAcceptEncoding = "Accept-Encoding: gbk, GB2312";
constexpr const char* kAcceptLanguage = "Accept-Language: zh-cn";
constexpr const char* kFormType = "Content-Type: application/x-www-form-urlencoded";
constexpr const char* kCacheControl = "Cache-Control: no-cache";

// What a call came to: the answer's status line ("200 OK"), or "step N" with the engine's
// number of the step that failed (an answer whose body broke off included).
std::string Outcome(const HttpResponse& response) {
  if (response.failedStep != FailedStep::None) {
    return "step " + std::to_string(static_cast<int>(response.failedStep));
  }
  return response.status;
}

std::string Answer(std::string_view status, std::string_view headers, std::string_view body) {
  std::string out = "HTTP/1.1 ";
  out.append(status).append("\r\n").append(headers);
  out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  out.append(body);
  return out;
}

std::string RequestPath(const std::string& request) {
  const auto start = request.find(' ') + 1;
  return request.substr(start, request.find(' ', start) - start);
}

std::string RequestLine(const std::string& request) {
  return request.substr(0, request.find("\r\n"));
}

// A raw server that answers 200 "ok" to everything.
std::unique_ptr<RawServer> OkServer() {
  return std::make_unique<RawServer>(
      [](int fd, const std::string&) { RawServer::Send(fd, Answer("200 OK", "", "ok")); });
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// An httplib server on 127.0.0.1 running in its own thread.
class LibServer {
 public:
  explicit LibServer(std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {}
  ~LibServer() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
  }
  httplib::Server& operator*() { return *server_; }
  void Start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(1ms);
  }
  int port() const { return port_; }

 private:
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

class HttpRequestTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempFolder();
    tls_ = new testing::TlsFiles(testing::MakeTlsFiles(dir_->path()));
  }
  static void TearDownTestSuite() {
    delete tls_;
    delete dir_;
  }
  static std::unique_ptr<LibServer> TlsServer(const std::string& cert, const std::string& key) {
    auto server = std::make_unique<LibServer>(
        std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str()));
    return server;
  }

  static testing::TempFolder* dir_;
  static testing::TlsFiles* tls_;
};
testing::TempFolder* HttpRequestTest::dir_ = nullptr;
testing::TlsFiles* HttpRequestTest::tls_ = nullptr;

// --- what goes on the wire ------------------------------------------------------------------

TEST_F(HttpRequestTest, RequestLineFromMethodAndUrl) {
  auto server = OkServer();
  const std::string base = "http://127.0.0.1:" + std::to_string(server->port());
  struct Case {
    int method;
    std::string urlTail;
    std::string requestLine;
  };
  const std::vector<Case> cases = {
      {0, "/a/b?x=1&y=%E4%B8%AD", "GET /a/b?x=1&y=%E4%B8%AD HTTP/1.1"},
      {1, "/form", "POST /form HTTP/1.1"},
      {2, "/h", "HEAD /h HTTP/1.1"},
      {3, "/u", "PUT /u HTTP/1.1"},
      {4, "/o", "OPTIONS /o HTTP/1.1"},
      {5, "/d", "DELETE /d HTTP/1.1"},
      {6, "/t", "TRACE /t HTTP/1.1"},
      {7, "/c", "CONNECT /c HTTP/1.1"},
      {8, "/x", "GET /x HTTP/1.1"},
      {-1, "/y", "GET /y HTTP/1.1"},
      {0, "", "GET / HTTP/1.1"},                            // no path: "/"
      {0, "?q=1", "GET / HTTP/1.1"},                        // no path: the query is not sent
      {0, "/a/../b?k=v#frag", "GET /a/../b?k=v HTTP/1.1"},  // path as given, no fragment
  };
  for (const auto& c : cases) {
    HttpRequestParams params;
    params.url = base + c.urlTail;
    params.method = static_cast<HttpMethod>(c.method);
    HttpResponse response;
    HttpRequest(params, &response);
    ASSERT_FALSE(server->requests().empty());
    EXPECT_EQ(RequestLine(server->requests().back()), c.requestLine) << c.method << c.urlTail;
    EXPECT_EQ(Outcome(response), "200 OK") << c.method << c.urlTail;
  }
}

TEST_F(HttpRequestTest, UserInfoInTheUrlIsNotUsed) {
  auto server = OkServer();
  HttpRequestParams params;
  params.url = "http://name:secret@127.0.0.1:" + std::to_string(server->port()) + "/p";
  EXPECT_EQ(HttpRequest(params), "ok");
  ASSERT_EQ(server->requests().size(), 1u);
  EXPECT_EQ(HeaderValue(server->requests()[0], "Authorization"), "");
}

TEST_F(HttpRequestTest, DefaultHeadersInOrderWithReplacement) {
  auto server = OkServer();
  struct Case {
    const char* what;
    int method;
    std::string extra;
    std::string body;
    std::vector<std::string> lines;  // every header but Host and Content-Length, in order
    std::optional<std::string> cookies = std::nullopt;
  };
  const std::vector<Case> cases = {
      {"defaults only",
       0,
       "",
       "",
       {kUserAgent, kAccept, kAcceptEncoding, kAcceptLanguage, kCacheControl}},
      {"caller line first, form type for POST",
       1,
       "Referer: http://r.test/x\r\n",
       "a=1",
       {"Referer: http://r.test/x", kUserAgent, kAccept, kAcceptEncoding, kAcceptLanguage,
        kFormType, kCacheControl}},
      {"lower-case agent line replaces the default",
       0,
       "user-agent: Mine/1.0",
       "",
       {"user-agent: Mine/1.0", kAccept, kAcceptEncoding, kAcceptLanguage, kCacheControl}},
      {"agent line without the space: the later default wins",
       0,
       "User-Agent:Mine/1.0",
       "",
       {kUserAgent, kAccept, kAcceptEncoding, kAcceptLanguage, kCacheControl}},
      {"lower-case content-type on POST: one line, the caller's",
       1,
       "content-type: text/plain; charset=gbk\r\n",
       "x",
       {"Content-Type: text/plain; charset=gbk", kUserAgent, kAccept, kAcceptEncoding,
        kAcceptLanguage, kCacheControl}},
      {"a header given twice: the later wins",
       0,
       "X-A: 1\r\nX-A: 2\r\n",
       "",
       {"X-A: 2", kUserAgent, kAccept, kAcceptEncoding, kAcceptLanguage, kCacheControl}},
      {"a lone LF still ends a line",
       0,
       "X-A: 1\nX-B: 2",
       "",
       {"X-A: 1", "X-B: 2", kUserAgent, kAccept, kAcceptEncoding, kAcceptLanguage, kCacheControl}},
      {"caller's Accept, no second one",
       0,
       "Accept: application/json\r\n",
       "",
       {"Accept: application/json", kUserAgent, kAcceptEncoding, kAcceptLanguage, kCacheControl}},
      {"PUT with a body gets no form type",
       3,
       "",
       "payload",
       {kUserAgent, kAccept, kAcceptEncoding, kAcceptLanguage, kCacheControl}},
      {"large POST waits for no 100-continue",
       1,
       "",
       std::string(300000, 'x'),
       {kUserAgent, kAccept, kAcceptEncoding, kAcceptLanguage, kFormType, kCacheControl}},
      {"the Cookie line last, after the caller's and the default lines",
       1,
       "Referer: http://r.test/x\r\n",
       "a=1",
       {"Referer: http://r.test/x", kUserAgent, kAccept, kAcceptEncoding, kAcceptLanguage,
        kFormType, kCacheControl, "Cookie: BDUSS=s1; BAIDUID=b2"},
       "BDUSS=s1; BAIDUID=b2"},
      {"a caller's Cookie line stands where the caller put it",
       0,
       "Cookie: mine=1\r\nX-After: 2\r\n",
       "",
       {"Cookie: mine=1", "X-After: 2", kUserAgent, kAccept, kAcceptEncoding, kAcceptLanguage,
        kCacheControl},
       "a=1"},
  };
  for (const auto& c : cases) {
    std::string cookies = c.cookies.value_or("");
    HttpRequestParams params;
    params.url = server->url("/h");
    params.method = static_cast<HttpMethod>(c.method);
    params.extraHeaders = c.extra;
    params.postData = c.body;
    params.cookies = c.cookies ? &cookies : nullptr;
    HttpResponse response;
    EXPECT_EQ(HttpRequest(params, &response), "ok") << c.what;
    ASSERT_FALSE(server->requests().empty());
    const auto request = server->requests().back();
    ASSERT_FALSE(HeaderLines(request).empty());
    EXPECT_EQ(HeaderLines(request)[0].rfind("Host: ", 0), 0u) << c.what;
    std::vector<std::string> lines;
    for (const auto& line : HeaderLines(request)) {
      if (line.rfind("Host:", 0) == 0 || line.rfind("Content-Length:", 0) == 0) continue;
      lines.push_back(line);
    }
    EXPECT_EQ(lines, c.lines) << c.what;
    EXPECT_EQ(RequestBody(request), c.body) << c.what;
  }
}

TEST_F(HttpRequestTest, MalformedHeaderLineIsRejected) {
  auto server = OkServer();
  HttpRequestParams params;
  params.url = server->url();
  params.extraHeaders = "Referer: http://r.test/\r\nno colon here\r\n";
  HttpResponse response;
  EXPECT_EQ(HttpRequest(params, &response), "");
  EXPECT_EQ(Outcome(response), "step 710");
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(HttpRequestTest, CookieLine) {
  auto server = OkServer();
  struct Case {
    const char* what;
    std::optional<std::string> cookies;
    std::string extra;
    std::string expected;  // the one Cookie line's value, "" for none
  };
  const std::vector<Case> cases = {
      {"cookie text sent", std::string("a=1; b=2"), "", "a=1; b=2"},
      {"empty cookie text: no line", std::string(""), "", ""},
      {"not passed: no line", std::nullopt, "", ""},
      {"caller's Cookie line keeps the text out", std::string("a=1"), "Cookie: x=9\r\n", "x=9"},
      {"caller's line without the space: the later text wins", std::string("a=1"), "cookie:x=9\r\n",
       "a=1"},
  };
  for (const auto& c : cases) {
    std::string cookies = c.cookies.value_or("");
    HttpRequestParams params;
    params.url = server->url("/c");
    params.cookies = c.cookies ? &cookies : nullptr;
    params.extraHeaders = c.extra;
    HttpRequest(params);
    ASSERT_FALSE(server->requests().empty());
    const auto request = server->requests().back();
    int cookieLines = 0;
    for (const auto& line : HeaderLines(request)) {
      if (line.size() >= 7 && (line.rfind("Cookie:", 0) == 0 || line.rfind("cookie:", 0) == 0)) {
        ++cookieLines;
      }
    }
    EXPECT_EQ(cookieLines, c.expected.empty() ? 0 : 1) << c.what;
    EXPECT_EQ(HeaderValue(request, "Cookie"), c.expected) << c.what;
  }
}

TEST_F(HttpRequestTest, BodyIsSentAsGbkBytes) {
  auto server = OkServer();
  HttpRequestParams params;
  params.url = server->url("/post");
  params.method = HttpMethod::Post;
  params.postData = "名=中文&e=€";
  HttpRequest(params);
  ASSERT_EQ(server->requests().size(), 1u);
  EXPECT_EQ(RequestBody(server->requests()[0]), "\xC3\xFB=\xD6\xD0\xCE\xC4&e=\xA2\xE3");
}

TEST_F(HttpRequestTest, ServerCredentialsOnlyWhenBothGiven) {
  auto server = OkServer();
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"user", "pass", "Basic dXNlcjpwYXNz"}, {"user", "", ""}, {"", "pass", ""}};
  for (const auto& [user, password, expected] : cases) {
    HttpRequestParams params;
    params.url = server->url();
    params.user = user;
    params.password = password;
    HttpRequest(params);
    ASSERT_FALSE(server->requests().empty());
    EXPECT_EQ(HeaderValue(server->requests().back(), "Authorization"), expected) << user;
  }
}

// --- what comes back ------------------------------------------------------------------------

TEST_F(HttpRequestTest, BodyTextByDeclaredCharset) {
  const std::string gbkText = "\xD6\xD0\xCE\xC4";  // 中文
  const std::string utf8Text = "中文";
  const std::string utf8Meta = "<html><head><meta charset=\"utf-8\"></head><body>" + utf8Text;
  const std::string gbMeta =
      "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">" + gbkText;
  const std::string lateMeta = std::string(1100, ' ') + "<meta charset=utf-8>" + utf8Text;
  const std::string upperGbk = "<META charset=GBK>" + gbkText;
  struct Case {
    const char* what;
    std::string body;
    std::string headers;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"no meta: GBK", gbkText, "", utf8Text},
      {"no meta, UTF-8 Content-Type header: still GBK", gbkText,
       "Content-Type: text/html; charset=utf-8\r\n", utf8Text},
      {"meta utf-8", utf8Meta, "", utf8Meta},
      {"meta gb2312", gbMeta, "", GbkToUtf8(gbMeta)},
      {"meta after byte 1024: GBK", lateMeta, "", GbkToUtf8(lateMeta)},
      {"meta GBK in capitals decodes by name", upperGbk, "", GbkToUtf8(upperGbk)},
      {"zero byte ends the text", std::string("ab\0cd", 5), "", "ab"},
  };
  std::string current;
  std::string currentHeaders;
  RawServer server([&](int fd, const std::string&) {
    RawServer::Send(fd, Answer("200 OK", currentHeaders, current));
  });
  for (const auto& c : cases) {
    current = c.body;
    currentHeaders = c.headers;
    HttpRequestParams params;
    params.url = server.url("/page");
    HttpResponse response;
    EXPECT_EQ(HttpRequest(params, &response), c.text) << c.what;
    EXPECT_EQ(response.responseBytes, c.body) << c.what;
  }
  EXPECT_NE(GbkToUtf8(lateMeta), lateMeta);  // the late-meta case really reads differently
}

TEST_F(HttpRequestTest, ErrorStatusReturnsItsBodyAndRawHeaders) {
  RawServer server([](int fd, const std::string&) {
    RawServer::Send(fd, Answer("404 Not Found", "X-Test: 1\r\n", "missing page"));
  });
  HttpRequestParams params;
  params.url = server.url("/nothing");
  HttpResponse response;
  EXPECT_EQ(HttpRequest(params, &response), "missing page");
  EXPECT_EQ(Outcome(response), "404 Not Found");
  EXPECT_EQ(response.responseHeaders.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
  EXPECT_NE(response.responseHeaders.find("\r\nX-Test: 1\r\n"), std::string::npos);
  EXPECT_EQ(response.responseHeaders.substr(response.responseHeaders.size() - 4), "\r\n\r\n");
}

TEST_F(HttpRequestTest, SetCookieLinesAndMerge) {
  std::string setCookies = "Set-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\n";
  RawServer server(
      [&](int fd, const std::string&) { RawServer::Send(fd, Answer("200 OK", setCookies, "{}")); });
  struct Case {
    const char* what;
    std::optional<std::string> cookies;
    bool merge;
    std::string cookiesAfter;
    std::string newCookies;
  };
  const std::vector<Case> cases = {
      {"merged into the caller's text", std::string("b=1; d=3"), true, "a=1; b=2; d=3",
       "a=1; b=2; d=3"},
      {"merge off: caller's text untouched", std::string("b=1; d=3"), false, "b=1; d=3",
       "a=1; b=2"},
      {"no cookie text passed", std::nullopt, true, "", "a=1; b=2"},
  };
  for (const auto& c : cases) {
    std::string cookies = c.cookies.value_or("");
    HttpRequestParams params;
    params.url = server.url("/set");
    params.cookies = c.cookies ? &cookies : nullptr;
    params.mergeCookies = c.merge;
    HttpResponse response;
    EXPECT_EQ(HttpRequest(params, &response), "{}") << c.what;
    EXPECT_EQ(cookies, c.cookiesAfter) << c.what;
    EXPECT_EQ(response.newCookies, c.newCookies) << c.what;
  }

  // No Set-Cookie at all: the caller's text comes back cleaned.
  setCookies = "";
  std::string cookies = "x=1; x=2; y=deleted; z = 3";
  HttpRequestParams params;
  params.url = server.url("/none");
  params.cookies = &cookies;
  HttpRequest(params);
  EXPECT_EQ(cookies, "x=1; z=3");

  // Header names are not case-sensitive: a lower-case set-cookie line counts too.
  setCookies = "set-cookie: lower=1; Path=/\r\nSET-COOKIE:upper=2\r\n";
  cookies = "k=v";
  HttpRequest(params);
  EXPECT_EQ(cookies, "lower=1; upper=2; k=v");
}

// --- redirects --------------------------------------------------------------------------------

TEST_F(HttpRequestTest, CookieSetByRedirectTravelsWithTheRedirectedRequest) {
  RawServer server([](int fd, const std::string& request) {
    if (RequestPath(request) == "/start") {
      RawServer::Send(
          fd, Answer("302 Found", "Set-Cookie: s=r1; Path=/\r\nLocation: /landing\r\n", ""));
    } else {
      RawServer::Send(fd, Answer("200 OK", "Set-Cookie: b=2\r\n", HeaderValue(request, "Cookie")));
    }
  });
  std::string cookies = "a=1; s=old";
  HttpRequestParams params;
  params.url = server.url("/start");
  params.method = HttpMethod::Post;
  params.postData = "k=v";
  params.cookies = &cookies;
  HttpResponse response;
  // One Cookie line: the cookie from the redirect in place of the caller's pair of that name.
  EXPECT_EQ(HttpRequest(params, &response), "s=r1; a=1");
  EXPECT_EQ(Outcome(response), "200 OK");
  EXPECT_EQ(cookies, "b=2; a=1; s=old");  // the final answer's cookies are merged
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(RequestLine(requests[1]), "GET /landing HTTP/1.1");  // 302 turns POST into GET
  EXPECT_EQ(RequestBody(requests[1]), "");

  // Without a cookie text the transport keeps no cookies of its own.
  params.cookies = nullptr;
  EXPECT_EQ(HttpRequest(params), "");
  EXPECT_EQ(HeaderValue(server.requests().back(), "Cookie"), "");
}

TEST_F(HttpRequestTest, RedirectPolicy) {
  RawServer server([](int fd, const std::string& request) {
    const auto path = RequestPath(request);
    if (path == "/moved") {
      RawServer::Send(fd, Answer("302 Found", "Location: /landing\r\n", "moved"));
    } else if (path == "/keep") {
      RawServer::Send(fd, Answer("307 Temporary Redirect", "Location: /landing\r\n", ""));
    } else if (path.rfind("/loop", 0) == 0) {
      RawServer::Send(fd, Answer("302 Found", "Location: /loop" + path + "\r\n", ""));
    } else {
      RawServer::Send(fd, Answer("200 OK", "", RequestLine(request) + "|" + RequestBody(request)));
    }
  });
  HttpRequestParams params;
  params.url = server.url("/moved");
  params.noRedirect = true;
  HttpResponse response;
  EXPECT_EQ(HttpRequest(params, &response), "moved");
  EXPECT_EQ(Outcome(response), "302 Found");
  EXPECT_EQ(response.location, "/landing");
  EXPECT_EQ(server.requests().size(), 1u);

  params.noRedirect = false;
  EXPECT_EQ(HttpRequest(params, &response), "GET /landing HTTP/1.1|");
  EXPECT_EQ(response.location, "");

  params.url = server.url("/keep");
  params.method = HttpMethod::Post;
  params.postData = "x=1";
  EXPECT_EQ(HttpRequest(params), "POST /landing HTTP/1.1|x=1");

  params.url = server.url("/loop");
  params.method = HttpMethod::Get;
  EXPECT_EQ(HttpRequest(params, &response), "");
  EXPECT_EQ(Outcome(response), "step 712");
}

TEST_F(HttpRequestTest, RedirectToAnotherHostCarriesNoCookiesOrCredentials) {
  RawServer other(
      [](int fd, const std::string&) { RawServer::Send(fd, Answer("200 OK", "", "elsewhere")); });
  const std::string otherUrl = "http://localhost:" + std::to_string(other.port()) + "/landing";
  RawServer first([&](int fd, const std::string&) {
    RawServer::Send(fd, Answer("302 Found", "Location: " + otherUrl + "\r\n", ""));
  });
  std::string cookies = "sid=secret";
  HttpRequestParams params;
  params.url = first.url("/start");
  params.cookies = &cookies;
  params.user = "user";
  params.password = "pass";
  params.extraHeaders = "Authorization: Bearer token\r\nX-Trace: 7\r\n";
  EXPECT_EQ(HttpRequest(params), "elsewhere");
  ASSERT_EQ(first.requests().size(), 1u);
  EXPECT_EQ(HeaderValue(first.requests()[0], "Cookie"), "sid=secret");
  ASSERT_EQ(other.requests().size(), 1u);
  const auto hop = other.requests()[0];
  EXPECT_EQ(HeaderValue(hop, "Cookie"), "");
  EXPECT_EQ(HeaderValue(hop, "Authorization"), "");
  EXPECT_EQ(HeaderValue(hop, "X-Trace"), "7");
  EXPECT_EQ(HeaderValue(hop, "Host"), "localhost:" + std::to_string(other.port()));
}

TEST_F(HttpRequestTest, HttpsIsNeverFollowedDownToHttp) {
  RawServer plain(
      [](int fd, const std::string&) { RawServer::Send(fd, Answer("200 OK", "", "plain")); });
  auto secure = TlsServer(tls_->serverCert, tls_->serverKey);
  (**secure).Get("/start", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", plain.url("/landing"));
    res.set_content("go", "text/plain");
  });
  secure->Start();
  std::string cookies = "sid=secret";
  HttpRequestParams params;
  params.url = "https://127.0.0.1:" + std::to_string(secure->port()) + "/start";
  params.cookies = &cookies;
  params.trustedCaFile = tls_->caCert;
  HttpResponse response;
  EXPECT_EQ(HttpRequest(params, &response), "go");
  EXPECT_EQ(Outcome(response), "302 Found");
  EXPECT_EQ(response.location, plain.url("/landing"));
  EXPECT_TRUE(plain.requests().empty());
}

TEST_F(HttpRequestTest, SameOriginPolicyRefusesEveryRedirectElsewhere) {
  // The origin is an https server that redirects wherever `to` says; anything that reaches
  // the other peer (a raw server on another port, which records every connection) or the
  // origin's /landing under another name counts as sent.
  RawServer other(
      [](int fd, const std::string&) { RawServer::Send(fd, Answer("200 OK", "", "elsewhere")); });
  std::atomic<int> landings{0};
  auto origin = TlsServer(tls_->serverCert, tls_->serverKey);
  const auto redirect = [](const httplib::Request& req, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", req.get_param_value("to"));
    res.set_header("Set-Cookie", "moved=1");
  };
  (**origin).Get("/start", redirect);
  (**origin).Post("/start", redirect);
  (**origin).Get("/landing", [&](const httplib::Request& req, httplib::Response& res) {
    ++landings;
    res.set_content("home " + req.get_header_value("Cookie"), "text/plain");
  });
  origin->Start();
  const std::string port = std::to_string(origin->port());
  const std::string home = "https://127.0.0.1:" + port;
  const std::string otherPort = std::to_string(other.port());
  const auto via = [](const std::string& to) { return "/start?to=" + UrlEncode(to, true, true); };

  struct Case {
    const char* what;
    std::string to;
    std::string host;  // "" : followed within the origin
  };
  const std::vector<Case> cases = {
      {"a path of the origin", "/landing", ""},
      {"the origin written out in full", "https://127.0.0.1:" + port + "/landing", ""},
      {"another name for the same server", "https://localhost:" + port + "/landing",
       "localhost:" + port},
      {"another port", "https://127.0.0.1:" + otherPort + "/landing", "127.0.0.1:" + otherPort},
      {"plain http", "http://127.0.0.1:" + otherPort + "/landing", "127.0.0.1:" + otherPort},
      {"plain http on the origin's own port", "http://127.0.0.1:" + port + "/landing",
       "127.0.0.1:" + port},
      {"another scheme altogether", "ftp://Evil.test/x", "evil.test"},
      {"another host on the default port", "https://evil.test/x", "evil.test"},
      {"away on the second hop", via("https://127.0.0.1:" + otherPort + "/landing"),
       "127.0.0.1:" + otherPort},
  };
  for (const bool post : {false, true}) {
    for (const auto& c : cases) {
      const std::string what = std::string(c.what) + (post ? " (POST)" : " (GET)");
      std::string cookies = "sid=secret";
      HttpRequestParams params;
      params.url = home + via(c.to);
      params.method = post ? HttpMethod::Post : HttpMethod::Get;
      if (post) params.postData = "fid_list=%5B1%5D";
      params.cookies = &cookies;
      params.extraHeaders = "Referer: " + home + "/disk/home\r\n";
      params.trustedCaFile = tls_->caCert;
      params.redirects = RedirectPolicy::SameOrigin;
      HttpResponse response;
      const int landingsBefore = landings.load();
      const std::string body = HttpRequest(params, &response);
      if (c.host.empty()) {
        EXPECT_EQ(body, "home moved=1; sid=secret") << what;
        EXPECT_EQ(response.error, TransportError::None) << what;
        EXPECT_EQ(landings.load(), landingsBefore + 1) << what;
        continue;
      }
      EXPECT_EQ(body, "") << what;
      EXPECT_EQ(response.error, TransportError::OffOrigin) << what;
      EXPECT_EQ(response.redirectHost, c.host) << what;
      EXPECT_EQ(response.statusCode, 302) << what;
      EXPECT_TRUE(response.requestSent) << what;  // the origin had the request
      EXPECT_EQ(cookies, "sid=secret") << what;
      EXPECT_EQ(landings.load(), landingsBefore) << what;
    }
  }
  EXPECT_TRUE(other.requests().empty());
}

TEST_F(HttpRequestTest, ARedirectedPostIsNotSentTwiceWhenItsConnectionDies) {
  // A 307 keeps the POST; the redirected request goes out on the connection of the first
  // hop, which the server closes without a word: the server may have acted on it.
  testing::KeepAliveServer server([](const testing::KeepAliveServer::Request& request) {
    if (request.index == 0) {
      return testing::KeepAliveServer::Reply{
          "HTTP/1.1 307 Temporary Redirect\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n"};
    }
    return testing::KeepAliveServer::Reply{"", 0ms, /*close=*/true};
  });
  HttpRequestParams params;
  params.url = server.url("/start");
  params.method = HttpMethod::Post;
  params.postData = "fid_list=%5B1%5D";
  HttpResponse response;
  EXPECT_EQ(HttpRequest(params, &response), "");
  EXPECT_EQ(response.error, TransportError::BrokenOff);
  EXPECT_TRUE(response.requestSent);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(RequestLine(requests[1].text), "POST /next HTTP/1.1");
  EXPECT_EQ(RequestBody(requests[1].text), "fid_list=%5B1%5D");
}

// --- failures -------------------------------------------------------------------------------

TEST_F(HttpRequestTest, UrlsThatCannotBeSplit) {
  for (const std::string url : {"127.0.0.1/x", "ftp://127.0.0.1/", "file:///etc/passwd",
                                "http://127.0.0.1:70000/", "http://", "", "http://[::1/"}) {
    HttpRequestParams params;
    params.url = url;
    HttpResponse response;
    response.responseBytes = "untouched";
    EXPECT_EQ(HttpRequest(params, &response), "") << url;
    EXPECT_EQ(Outcome(response), "step 701") << url;
    EXPECT_EQ(response.responseBytes, "untouched") << url;
  }
}

TEST_F(HttpRequestTest, ConnectionFailures) {
  std::string cookies = "a=1";
  HttpRequestParams params;
  params.url = "http://127.0.0.1:" + std::to_string(testing::FreePort()) + "/";
  params.cookies = &cookies;
  HttpResponse response;
  EXPECT_EQ(HttpRequest(params, &response), "");
  EXPECT_EQ(Outcome(response), "step 703");
  EXPECT_EQ(cookies, "a=1");
}

TEST_F(HttpRequestTest, CertificatesAreVerified) {
  auto good = TlsServer(tls_->serverCert, tls_->serverKey);
  (**good).Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secure", "text/plain");
  });
  good->Start();
  auto wrongName = TlsServer(tls_->otherCert, tls_->otherKey);
  (**wrongName).Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("wrong", "text/plain");
  });
  wrongName->Start();

  struct Case {
    const char* what;
    std::string url;
    std::string caFile;
    std::string body;
    std::string status;
  };
  const std::string goodUrl = "https://127.0.0.1:" + std::to_string(good->port()) + "/";
  const std::vector<Case> cases = {
      {"test CA trusted by setting", goodUrl, tls_->caCert, "secure", "200 OK"},
      {"by host name too", "https://localhost:" + std::to_string(good->port()) + "/", tls_->caCert,
       "secure", "200 OK"},
      {"unknown CA", goodUrl, "", "", "step 703"},
      {"CA file missing", goodUrl, (dir_->path() / "absent.pem").string(), "", "step 703"},
      {"certificate for another name",
       "https://127.0.0.1:" + std::to_string(wrongName->port()) + "/", tls_->caCert, "",
       "step 703"},
  };
  for (const auto& c : cases) {
    HttpRequestParams params;
    params.url = c.url;
    params.trustedCaFile = c.caFile;
    HttpResponse response;
    EXPECT_EQ(HttpRequest(params, &response), c.body) << c.what;
    EXPECT_EQ(Outcome(response), c.status) << c.what;
  }
}

TEST_F(HttpRequestTest, TheExtraCertificateCountsOnlyForItsHostAndPort) {
  auto server = TlsServer(tls_->serverCert, tls_->serverKey);
  (**server).Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("secure", "text/plain");
  });
  server->Start();
  const std::string port = std::to_string(server->port());
  const std::string url = "https://127.0.0.1:" + port + "/";
  struct Case {
    const char* what;
    std::string url;
    std::string trustedCaHost;
    bool trusted;
  };
  const std::vector<Case> cases = {
      {"none named: the URL's own host and port", url, "", true},
      {"the host and port named", url, "127.0.0.1:" + port, true},
      {"named in other letter case", "https://localhost:" + port + "/", "LocalHost:" + port, true},
      {"another port", url, "127.0.0.1:" + std::to_string(testing::FreePort()), false},
      {"no port: 443, not this one", url, "127.0.0.1", false},
      {"another name for the same address", url, "localhost:" + port, false},
  };
  for (const auto& c : cases) {
    HttpRequestParams params;
    params.url = c.url;
    params.trustedCaFile = tls_->caCert;
    params.trustedCaHost = c.trustedCaHost;
    HttpResponse response;
    EXPECT_EQ(HttpRequest(params, &response), c.trusted ? "secure" : "") << c.what;
    EXPECT_EQ(response.error, c.trusted ? TransportError::None : TransportError::Certificate)
        << c.what;
  }
}

TEST_F(HttpRequestTest, ARedirectToAnotherHostNeedsTheSystemsTrust) {
  // Both servers carry a certificate of the same test CA; only the first is named for it.
  std::atomic<int> elsewhereHits{0};
  auto elsewhere = TlsServer(tls_->serverCert, tls_->serverKey);
  (**elsewhere).Get("/landing", [&](const httplib::Request&, httplib::Response& res) {
    ++elsewhereHits;
    res.set_content("elsewhere", "text/plain");
  });
  elsewhere->Start();
  auto first = TlsServer(tls_->serverCert, tls_->serverKey);
  (**first).Get("/start", [&](const httplib::Request& req, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", req.get_param_value("to"));
  });
  (**first).Get("/landing", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("home", "text/plain");
  });
  first->Start();
  const std::string home = "127.0.0.1:" + std::to_string(first->port());
  struct Case {
    const char* what;
    std::string to;
    std::string body;
    TransportError error;
  };
  const std::vector<Case> cases = {
      {"same host and port: trusted", "https://" + home + "/landing", "home", TransportError::None},
      {"another port", "https://127.0.0.1:" + std::to_string(elsewhere->port()) + "/landing", "",
       TransportError::Certificate},
      {"another host, the same port",
       "https://localhost:" + std::to_string(first->port()) + "/landing", "",
       TransportError::Certificate},
  };
  for (const auto& c : cases) {
    HttpRequestParams params;
    params.url = "https://" + home + "/start?to=" + UrlEncode(c.to, true, true);
    params.trustedCaFile = tls_->caCert;
    params.trustedCaHost = home;
    HttpResponse response;
    EXPECT_EQ(HttpRequest(params, &response), c.body) << c.what;
    EXPECT_EQ(response.error, c.error) << c.what;
  }
  EXPECT_EQ(elsewhereHits.load(), 0);
}

// A server that holds each connection open after its scripted part, until it is stopped.
struct HoldingServer {
  explicit HoldingServer(std::string script, std::chrono::milliseconds hold = 10s)
      : server([this, script, hold](int fd, const std::string&) {
          RawServer::Send(fd, script);
          self->Hold(hold);
        }) {
    self = &server;
  }
  RawServer* self = nullptr;
  RawServer server;
};

TEST_F(HttpRequestTest, NoDataForTheTimeoutEndsTheCall) {
  struct Case {
    const char* what;
    std::string script;
    std::string status;
    std::string headersStart;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"no answer at all", "", "step 712", "", ""},
      {"headers and then nothing",
       "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nSet-Cookie: h=1\r\n\r\n", "step 713",
       "HTTP/1.1 200 OK\r\n", ""},
      {"part of the body and then nothing",
       "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nSet-Cookie: h=1\r\n\r\nabcd", "step 713",
       "HTTP/1.1 200 OK\r\n", "abcd"},
  };
  for (const auto& c : cases) {
    HoldingServer peer(c.script);
    std::string cookies = "k=v";
    HttpRequestParams params;
    params.url = peer.server.url("/slow");
    params.timeoutSeconds = 1;
    params.cookies = &cookies;
    HttpResponse response;
    const auto start = Clock::now();
    // What arrived before the silence is handed on; the failed step says it is cut.
    EXPECT_EQ(HttpRequest(params, &response), c.bytes) << c.what;
    const double elapsed = SecondsSince(start);
    EXPECT_GE(elapsed, 0.9) << c.what;
    EXPECT_LT(elapsed, 5.0) << c.what;
    EXPECT_EQ(Outcome(response), c.status) << c.what;
    EXPECT_EQ(response.responseHeaders.rfind(c.headersStart, 0), 0u) << c.what;
    EXPECT_EQ(response.responseBytes, c.bytes) << c.what;
    // Cookies of an answer that arrived still count; a call with no answer changes nothing.
    EXPECT_EQ(cookies, c.headersStart.empty() ? "k=v" : "h=1; k=v") << c.what;
  }
}

TEST_F(HttpRequestTest, ConnectPhaseEndsAtTheTimeoutOrOnCancel) {
  testing::StuckListener stuck;
  HttpRequestParams params;
  params.url = "http://127.0.0.1:" + std::to_string(stuck.port()) + "/";
  params.timeoutSeconds = 1;
  HttpResponse response;
  auto start = Clock::now();
  EXPECT_EQ(HttpRequest(params, &response), "");
  double elapsed = SecondsSince(start);
  EXPECT_EQ(Outcome(response), "step 703");
  EXPECT_GE(elapsed, 0.9);
  EXPECT_LT(elapsed, 5.0);

  std::atomic<bool> cancel{false};
  params.timeoutSeconds = 0;  // 30 s: only the cancel can end it early
  params.cancel = &cancel;
  std::thread stopper([&] {
    std::this_thread::sleep_for(300ms);
    cancel = true;
  });
  start = Clock::now();
  EXPECT_EQ(HttpRequest(params, &response), "");
  elapsed = SecondsSince(start);
  stopper.join();
  EXPECT_EQ(Outcome(response), "step 703");
  EXPECT_LT(elapsed, 3.0);
}

TEST_F(HttpRequestTest, SlowButSteadyBodyIsNotCutOff) {
  // Six bytes over about two seconds with a one-second timeout: the limit is on silence,
  // not on the whole exchange.
  RawServer server([](int fd, const std::string&) {
    RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n");
    for (char c : std::string("steady")) {
      std::this_thread::sleep_for(350ms);
      RawServer::Send(fd, std::string(1, c));
    }
  });
  HttpRequestParams params;
  params.url = server.url("/trickle");
  params.timeoutSeconds = 1;
  HttpResponse response;
  EXPECT_EQ(HttpRequest(params, &response), "steady");
  EXPECT_EQ(Outcome(response), "200 OK");
}

TEST_F(HttpRequestTest, NonPositiveTimeoutMeansTheDefault) {
  RawServer server([](int fd, const std::string&) {
    std::this_thread::sleep_for(1500ms);
    RawServer::Send(fd, Answer("200 OK", "", "late"));
  });
  for (int timeout : {0, -1}) {
    HttpRequestParams params;
    params.url = server.url("/late");
    params.timeoutSeconds = timeout;
    HttpResponse response;
    EXPECT_EQ(HttpRequest(params, &response), "late") << timeout;
    EXPECT_EQ(Outcome(response), "200 OK") << timeout;
  }
}

TEST_F(HttpRequestTest, BodyBrokenOffKeepsWhatArrived) {
  RawServer server([](int fd, const std::string&) {
    RawServer::Send(fd,
                    "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nSet-Cookie: t=1\r\n"
                    "Location: /next\r\n\r\n" +
                        std::string(100, 'x'));
  });
  std::string cookies = "a=1";
  HttpRequestParams params;
  params.url = server.url("/cut");
  params.cookies = &cookies;
  HttpResponse response;
  EXPECT_EQ(HttpRequest(params, &response), std::string(100, 'x'));
  EXPECT_EQ(Outcome(response), "step 713");
  EXPECT_EQ(response.responseBytes, std::string(100, 'x'));
  EXPECT_EQ(response.location, "/next");
  EXPECT_EQ(cookies, "t=1; a=1");
  EXPECT_EQ(response.newCookies, "t=1; a=1");
}

TEST_F(HttpRequestTest, CancelEndsACallInFlight) {
  struct Case {
    const char* what;
    std::string script;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"waiting for the answer", "", "step 712"},
      {"reading the body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab", "step 713"},
  };
  for (const auto& c : cases) {
    HoldingServer peer(c.script);
    std::atomic<bool> cancel{false};
    HttpRequestParams params;
    params.url = peer.server.url("/hold");
    params.cancel = &cancel;
    HttpResponse response;
    Clock::time_point cancelledAt;
    std::thread stopper([&] {
      std::this_thread::sleep_for(300ms);
      cancelledAt = Clock::now();
      cancel = true;
    });
    EXPECT_EQ(HttpRequest(params, &response), "") << c.what;
    const auto returnedAt = Clock::now();
    stopper.join();
    // Far below the 30 s default timeout; the tight figure is measured by the benchmark.
    EXPECT_LT(std::chrono::duration<double>(returnedAt - cancelledAt).count(), 2.0) << c.what;
    EXPECT_EQ(Outcome(response), c.status) << c.what;
  }
}

// --- bad input from the other side --------------------------------------------------------

TEST_F(HttpRequestTest, HeaderBlockWithLoneLineFeeds) {
  RawServer server([](int fd, const std::string&) {
    RawServer::Send(fd, "HTTP/1.1 200 OK\nSet-Cookie: a=1\nLocation: /x\nContent-Length: 2\n\nok");
  });
  HttpRequestParams params;
  params.url = server.url();
  HttpResponse response;
  EXPECT_EQ(HttpRequest(params, &response), "ok");
  EXPECT_EQ(Outcome(response), "200 OK");
  EXPECT_EQ(response.newCookies, "a=1");
  EXPECT_EQ(response.location, "/x");
  EXPECT_EQ(response.responseHeaders,
            "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nLocation: /x\r\nContent-Length: 2\r\n\r\n");
}

TEST_F(HttpRequestTest, TenThousandSetCookieLines) {
  std::string headers;
  for (int i = 0; i < 10000; ++i) headers += "Set-Cookie: c" + std::to_string(i) + "=1\r\n";
  RawServer server(
      [&](int fd, const std::string&) { RawServer::Send(fd, Answer("200 OK", headers, "many")); });
  std::string cookies = "c5=old; keep=1";
  HttpRequestParams params;
  params.url = server.url();
  params.cookies = &cookies;
  HttpResponse response;
  EXPECT_EQ(HttpRequest(params, &response), "many");
  EXPECT_EQ(cookies.rfind("c0=1; c1=1; ", 0), 0u);
  EXPECT_EQ(cookies.find("c5=old"), std::string::npos);
  EXPECT_NE(cookies.find("; c9999=1; keep=1"), std::string::npos);
}

TEST_F(HttpRequestTest, TwoHundredMegabyteBodyAndMemoryAfterwards) {
  constexpr size_t kSize = 200u << 20;
  LibServer server(std::make_unique<httplib::Server>());
  (*server).Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(kSize, "application/octet-stream",
                             [](size_t offset, size_t length, httplib::DataSink& sink) {
                               static const std::string block(1 << 16, 'a');
                               sink.write(block.data(), std::min(length, block.size()));
                               return true;
                             });
  });
  server.Start();
  const size_t before = testing::ResidentBytes();
  {
    HttpRequestParams params;
    params.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/big";
    HttpResponse response;
    const auto text = HttpRequest(params, &response);
    EXPECT_EQ(Outcome(response), "200 OK");
    EXPECT_EQ(response.responseBytes.size(), kSize);
    EXPECT_EQ(text.size(), kSize);
    EXPECT_EQ(text.find_first_not_of('a'), std::string::npos);
  }
  // Everything the call held is given back once its results are gone. (AddressSanitizer
  // keeps freed memory in quarantine, so there the figure says nothing.)
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(testing::ResidentBytes(), before + (50u << 20));
#else
  (void)before;
#endif
}

// --- through a proxy --------------------------------------------------------------------------

class ProxyTest : public HttpRequestTest {
 protected:
  void SetUp() override {
    proxyDir_ = std::make_unique<testing::TempFolder>();
    proxy_ = std::make_unique<testing::Tinyproxy>(proxyDir_->path(), "puser", "ppass");
    ASSERT_TRUE(proxy_->running()) << proxy_->error();
  }
  std::string ProxyAddress() const { return "127.0.0.1:" + std::to_string(proxy_->port()); }

  std::unique_ptr<testing::TempFolder> proxyDir_;
  std::unique_ptr<testing::Tinyproxy> proxy_;
};

TEST_F(ProxyTest, HttpAndHttpsThroughTheProxy) {
  auto origin = OkServer();
  auto secure = TlsServer(tls_->serverCert, tls_->serverKey);
  (**secure).Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("tunnelled", "text/plain");
  });
  secure->Start();
  const std::string secureUrl = "https://127.0.0.1:" + std::to_string(secure->port()) + "/";
  struct Case {
    const char* what;
    std::string url;
    std::string user, password;
    std::string body;
    std::string statusStart;
  };
  const std::vector<Case> cases = {
      {"http with proxy credentials", origin->url("/via"), "puser", "ppass", "ok", "200 OK"},
      {"http without credentials: the proxy's answer", origin->url("/via"), "", "", "", "407"},
      {"http with an empty proxy password: none sent", origin->url("/via"), "puser", "", "", "407"},
      {"https tunnel with credentials", secureUrl, "puser", "ppass", "tunnelled", "200 OK"},
      {"https tunnel refused", secureUrl, "", "", "", "step 703"},
  };
  for (const auto& c : cases) {
    const size_t seen = origin->requests().size();
    HttpRequestParams params;
    params.url = c.url;
    params.proxy = ProxyAddress();
    params.proxyUser = c.user;
    params.proxyPassword = c.password;
    params.trustedCaFile = tls_->caCert;
    HttpResponse response;
    const auto body = HttpRequest(params, &response);
    if (!c.body.empty()) {
      EXPECT_EQ(body, c.body) << c.what;
    }
    EXPECT_EQ(Outcome(response).rfind(c.statusStart, 0), 0u) << c.what << ": " << Outcome(response);
    if (c.url == origin->url("/via") && c.body != "ok") {
      EXPECT_EQ(origin->requests().size(), seen) << c.what;  // the proxy stopped it
    } else if (c.url == origin->url("/via")) {
      ASSERT_EQ(origin->requests().size(), seen + 1) << c.what;
      EXPECT_NE(HeaderValue(origin->requests().back(), "Via").find("tinyproxy"), std::string::npos)
          << c.what;
    }
  }
}

TEST_F(ProxyTest, EnvironmentProxySettingsAreIgnored) {
  auto origin = OkServer();
  const std::string proxyUrl = "http://puser:ppass@" + ProxyAddress();
  ::setenv("http_proxy", proxyUrl.c_str(), 1);
  ::setenv("ALL_PROXY", proxyUrl.c_str(), 1);
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);

  HttpRequestParams direct;
  direct.url = origin->url("/direct");
  EXPECT_EQ(HttpRequest(direct), "ok");
  ASSERT_EQ(origin->requests().size(), 1u);
  EXPECT_EQ(HeaderValue(origin->requests()[0], "Via"), "");  // not through the proxy

  HttpRequestParams proxied = direct;
  proxied.proxy = ProxyAddress();
  proxied.proxyUser = "puser";
  proxied.proxyPassword = "ppass";
  EXPECT_EQ(HttpRequest(proxied), "ok");  // NO_PROXY does not bypass a proxy given
  ASSERT_EQ(origin->requests().size(), 2u);
  EXPECT_NE(HeaderValue(origin->requests()[1], "Via"), "");

  for (const char* name : {"http_proxy", "ALL_PROXY", "NO_PROXY", "no_proxy"}) ::unsetenv(name);
}

}  // namespace
}  // namespace corvina
