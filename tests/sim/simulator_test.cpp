// The simulated netdisk driven over real sockets with libcurl (TLS verified against the
// simulator's own certificate): transport, sign-in, the five calls, listing text, folder-size
// tasks, generated folders, the share records and their cancel, faults and recording.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "sim/simulator.h"
#include "sim_client.h"

namespace corvina::sim {
namespace {

using nlohmann::json;
using testing::Client;
using testing::Reply;

// A small account whose listing text can be written out in full.
const char kSmallAccount[] = R"({
  "account_name": "测试 账号",
  "user": "u1",
  "password": "p w&1",
  "quota_total": 10000000000,
  "tree": [
    {"name": "b.txt", "fs_id": 12, "size": 5, "mtime": 1600000000},
    {"name": "文 件夹", "fs_id": 11, "mtime": 1600000100, "size_polls": 2, "children": [
      {"name": "😀 a'b\"c\\d.txt", "fs_id": 21, "size": 3000000000, "mtime": 1600000200},
      {"name": "sub", "fs_id": 22, "mtime": 1600000300, "children": [
        {"name": "z", "fs_id": 31, "size": 7}
      ]}
    ]},
    {"name": "100% 完成", "fs_id": 13, "size_polls": "never", "children": [
      {"name": "x", "size": 1}
    ]},
    {"name": "locked.bin", "fs_id": 14, "size": 1, "shareable": false}
  ]
})";

// Joins cookies into one Cookie header value, "a=1; b=2", the form Client's cookies parameter
// takes.
std::string CookieHeader(const std::vector<SimCookie>& cookies) {
  std::string text;
  for (auto& cookie : cookies) {
    if (!text.empty()) text += "; ";
    text += cookie.name + "=" + cookie.value;
  }
  return text;
}

// Escapes every byte, letters and slashes included, so the tests can check that the server decodes
// any escape. For example, "/a" becomes "%2F%61".
std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    out += '%';
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// The client's encoding of a folder-size path: UTF-8, A-Z a-z 0-9 - . kept, the rest %XX.
std::string KeepUnreserved(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    // UTF-8 bytes of non-ASCII characters are all 0x80 or above and are escaped, as in "/b c.txt"
    // becoming "%2Fb%20c.txt".
    if (std::isalnum(b) || b == '-' || b == '.') {
      out += static_cast<char>(b);
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

// Each test gets a fresh simulator, a client that trusts its certificate, and the Cookie header of
// a signed-in session. StartWith replaces all three, so a test can restart with other options part
// way through.
class SimTest : public ::testing::Test {
 protected:
  void StartWith(SimOptions options) {
    sim_ = std::make_unique<Simulator>(std::move(options));
    ASSERT_TRUE(sim_->Start()) << sim_->lastError();
    client_ = std::make_unique<Client>(sim_->caFile());
    // The session cookies are then sent by hand as a header on each call, not held by the client's
    // cookie engine.
    cookies_ = CookieHeader(sim_->SignIn());
  }
  void SetUp() override {
    SimOptions options;
    options.accountJson = kSmallAccount;
    StartWith(options);
  }

  // https and http share one host and port, so the same path works over either scheme.
  std::string Https(const std::string& pathAndQuery) const {
    return "https://" + sim_->host() + pathAndQuery;
  }
  std::string Http(const std::string& pathAndQuery) const {
    return "http://" + sim_->host() + pathAndQuery;
  }
  Reply List(const std::string& encodedDir) {
    return client_->Get(Https("/api/list?dir=" + encodedDir), cookies_);
  }
  // The share address in the query form the tests send, repeated channel, web and clienttype
  // members included; only the token varies.
  std::string ShareUrl(const std::string& token) const {
    return Https(
        "/share/set?channel=chunlei&clienttype=0&web=1&channel=chunlei&web=1&app_id="
        "250528&bdstoken=" +
        token + "&clienttype=0");
  }
  // The Referer the share and cancel calls accept: https, this host, /disk/home and a trailing
  // "?". The share cases show that the scheme, host and "?" are each checked.
  std::string Referer() const { return "Referer: https://" + sim_->host() + "/disk/home?"; }
  // Brackets are escaped as %5B and %5D, and the fields come in this fixed order. The "unescaped
  // brackets" and "fields reordered" cases show that both are required.
  static std::string ShareBody(const std::string& fid, const std::string& pwd = "4821",
                               const std::string& period = "0") {
    return "schannel=4&channel_list=%5B%5D&period=" + period + "&pwd=" + pwd + "&fid_list=%5B" +
           fid + "%5D";
  }
  Reply Share(const std::string& fid, const std::string& pwd = "4821",
              const std::string& period = "0") {
    return client_->Post(ShareUrl(sim_->bdstoken()), ShareBody(fid, pwd, period), cookies_,
                         {Referer()});
  }
  std::string DirSizeUrl() const {
    return Http(
        "/api/dirsize?channel=00000000000000000000000000000000&clienttype=8&version="
        "6.0.0.12");
  }
  std::string TaskQueryUrl(const std::string& taskId) const {
    return Http("/api/taskquery?channel=00000000000000000000000000000000&clienttype=8&taskid=" +
                taskId + "&version=6.0.0.12");
  }
  // Posts a size request for path, encoded the client's way, and returns the task id as decimal
  // text, or "" when the answer carries none. An errno other than 0 fails the test but still
  // returns.
  std::string StartSizeTask(const std::string& path) {
    Reply reply =
        client_->Post(DirSizeUrl(), "list=[{\"path\":\"" + KeepUnreserved(path) + "\"}]", cookies_);
    json doc = json::parse(reply.body);
    EXPECT_EQ(doc["errno"], 0) << reply.body;
    return doc.contains("taskid") ? std::to_string(doc["taskid"].get<std::uint64_t>()) : "";
  }
  // 999999 marks an answer with no readable errno, such as an HTML page or an empty body, so it
  // never equals a code a test expects.
  static int Errno(const Reply& reply) {
    json doc = json::parse(reply.body, nullptr, false);
    if (!doc.is_object() || !doc.contains("errno")) return 999999;
    return doc["errno"].get<int>();
  }

  std::unique_ptr<Simulator> sim_;
  std::unique_ptr<Client> client_;
  std::string cookies_;
};

// --- Transport ------------------------------------------------------------------------

TEST_F(SimTest, ServesHttpsAndHttpOnOnePortWithAVerifiedCertificate) {
  Reply secure = client_->Get(Https("/disk/home"));
  ASSERT_EQ(secure.code, CURLE_OK) << curl_easy_strerror(secure.code);
  EXPECT_EQ(secure.status, 200);
  Reply plain = client_->Get(Http("/disk/home"));
  ASSERT_EQ(plain.code, CURLE_OK);
  EXPECT_EQ(plain.status, 200);
  // Both schemes serve the same page for the same path.
  EXPECT_EQ(secure.body, plain.body);

  // The certificate names localhost as well as 127.0.0.1.
  Client byName(sim_->caFile());
  Reply named = byName.Get("https://localhost:" + std::to_string(sim_->port()) + "/disk/home");
  EXPECT_EQ(named.code, CURLE_OK) << curl_easy_strerror(named.code);

  // With only the system's roots the peer is not trusted: verification really is on.
  Client untrusting("");
  Reply refused = untrusting.Get(Https("/disk/home"));
  EXPECT_EQ(refused.code, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(refused.code);

  // The refused handshake reaches no handler, so only requests that completed are recorded, each
  // with its scheme, in arrival order.
  auto requests = sim_->Requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[0].scheme, "https");
  EXPECT_EQ(requests[1].scheme, "http");
}

TEST_F(SimTest, KeepsConnectionsAliveUnlessAskedToClose) {
  client_->Get(Https("/disk/home"));
  Reply reused = client_->Get(Https("/disk/home"));
  // No new connection: the second request went over the connection the first left open.
  EXPECT_EQ(reused.newConnections, 0);
  EXPECT_EQ(reused.HeaderValue("Connection"), "keep-alive");

  // When asked to close, the server answers "close" and drops the connection, so the next request
  // must open a new one.
  Reply closing = client_->Get(Https("/disk/home"), {}, {"Connection: close"});
  EXPECT_EQ(closing.HeaderValue("Connection"), "close");
  Reply after = client_->Get(Https("/disk/home"));
  EXPECT_EQ(after.code, CURLE_OK);
  EXPECT_EQ(after.newConnections, 1);
}

TEST_F(SimTest, AnswersManyConnectionsAtOnce) {
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Eight clients run in parallel, odd-numbered ones over plain http, each making ten listings;
    // all 80 must come back with errno 0.
    threads.emplace_back([&, t] {
      Client client(sim_->caFile());
      for (int i = 0; i < 10; ++i) {
        Reply reply = (t % 2 ? client.Get(Http("/api/list?dir=%2F"), cookies_)
                             : client.Get(Https("/api/list?dir=%2F"), cookies_));
        if (reply.code == CURLE_OK && Errno(reply) == 0) ++good;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), 80);
}

// A plain socket, for what libcurl would not send.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A 10 s receive timeout keeps a read from blocking the test when the server never answers.
    timeval timeout{10, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // Tests check connected() before sending, since a failed connect leaves the socket unusable.
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawConnection() { close(fd_); }
  bool connected() const { return connected_; }
  void Send(const std::string& text) {
    ASSERT_EQ(send(fd_, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  }
  // Reads until `marker` has arrived or the peer closes.
  std::string ReadUntil(const std::string& marker) {
    std::string text;
    char buffer[4096];
    while (text.find(marker) == std::string::npos) {
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      // 0 means the peer closed, and a negative value an error or the timeout; either ends the
      // read with whatever arrived.
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

 private:
  int fd_;
  bool connected_ = false;
};

TEST_F(SimTest, AnswersMalformedRequestsAndLetsHeldBackBodiesCome) {
  struct Case {
    const char* what;
    std::string request;
    std::string statusLine;
  } cases[] = {
      {"no version", "GET /disk/home\r\n\r\n", "HTTP/1.1 400 "},
      {"not HTTP/1", "GET /disk/home HTTP/2.0\r\nHost: x\r\n\r\n", "HTTP/1.1 400 "},
      {"header without colon", "GET / HTTP/1.1\r\nHost x\r\n\r\n", "HTTP/1.1 400 "},
      {"bad length", "POST /login HTTP/1.1\r\nContent-Length: -3\r\n\r\n", "HTTP/1.1 400 "},
      {"chunked body", "POST /login HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 411 "},
      {"unknown page", "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404 "},
  };
  for (auto& c : cases) {
    RawConnection raw(sim_->port());
    ASSERT_TRUE(raw.connected());
    raw.Send(c.request);
    std::string answer = raw.ReadUntil("\r\n\r\n");
    // Only the start of the status line is compared, so any reason phrase is allowed.
    EXPECT_EQ(answer.rfind(c.statusLine, 0), 0u) << c.what << ": " << answer;
  }

  // A client that waits for "100 Continue" before its body gets it, then the answer.
  RawConnection raw(sim_->port());
  const std::string body = "list=[{\"path\":\"%2Fb.txt\"}]";
  raw.Send("POST /api/dirsize HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + cookies_ +
           "\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n");
  // The interim answer comes on its own, before the body has been sent.
  EXPECT_EQ(raw.ReadUntil("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  raw.Send(body);
  std::string answer = raw.ReadUntil("}");
  // After the body arrives, the real answer follows on the same connection.
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  EXPECT_NE(answer.find("\"taskid\":"), std::string::npos) << answer;
}

// --- Sign-in and the home page ----------------------------------------------------------

TEST_F(SimTest, SignInSetsTheThreeSessionCookiesWithTheirFlags) {
  Reply wrong = client_->Post(Https("/login"), "username=u1&password=nope");
  // A wrong password still answers 200, with an error on the page and no cookies set.
  EXPECT_EQ(wrong.status, 200);
  EXPECT_TRUE(wrong.SetCookies().empty());
  EXPECT_NE(wrong.body.find("用户名或密码错误"), std::string::npos);

  // The password has a blank and an ampersand: the form is decoded like a browser encodes it.
  Reply right = client_->Post(Https("/login"), "username=u1&password=p+w%261");
  EXPECT_EQ(right.status, 302);
  EXPECT_EQ(right.HeaderValue("Location"), "/disk/home");
  auto set = right.SetCookies();
  // Exactly three cookies come back: BDUSS, BAIDUID and STOKEN.
  ASSERT_EQ(set.size(), 3u);
  std::map<std::string, std::string> attributes;
  for (auto& line : set) {
    EXPECT_EQ(line.find("Domain"), std::string::npos) << line;
    EXPECT_NE(line.find("; Path=/"), std::string::npos) << line;
    std::string name = line.substr(0, line.find('='));
    // Everything from the first ';' on is kept, so each cookie's attributes compare as one string.
    attributes[name] = line.substr(line.find(';'));
  }
  EXPECT_EQ(attributes["BDUSS"], "; Path=/; HttpOnly");
  EXPECT_EQ(attributes["BAIDUID"], "; Path=/");
  EXPECT_EQ(attributes["STOKEN"], "; Path=/; Secure; HttpOnly");

  // SignIn() describes the same cookies as a browser would hold them.
  auto cookies = sim_->SignIn();
  ASSERT_EQ(cookies.size(), 3u);
  std::map<std::string, std::pair<bool, bool>> flags;
  for (auto& cookie : cookies) {
    EXPECT_EQ(cookie.domain, "127.0.0.1");
    EXPECT_EQ(cookie.path, "/");
    flags[cookie.name] = {cookie.secure, cookie.httpOnly};
  }
  EXPECT_EQ(flags["BDUSS"], std::make_pair(false, true));
  EXPECT_EQ(flags["BAIDUID"], std::make_pair(false, false));
  EXPECT_EQ(flags["STOKEN"], std::make_pair(true, true));
}

TEST_F(SimTest, SignedInHomePageCarriesTokenAndAccountForTheLoginPatterns) {
  testing::Request login;
  login.url = Https("/login");
  login.method = "POST";
  login.body = "username=u1&password=p+w%261";
  // With the cookie engine on, the 302 is followed to the home page, carrying the new cookies.
  login.cookieEngine = true;
  Reply signedIn = client_->Send(login);
  ASSERT_EQ(signedIn.status, 200);

  // The token is everything lazily matched up to the next "\",\"is_vip"; below it must also be 32
  // lower-case hex digits.
  const std::regex tokenPattern(R"re(bdstoken":"([\s\S]*?)","is_vip)re", std::regex::icase);
  // The account name is the second string argument of the initPrefetch call.
  const std::regex accountPattern(
      R"re(typeof initPrefetch === 'function' \&\& initPrefetch\('[\s\S]*?', '([\s\S]*?)'\);)re",
      std::regex::icase);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(signedIn.body, match, tokenPattern));
  EXPECT_EQ(match[1].str(), sim_->bdstoken());
  EXPECT_TRUE(std::regex_match(sim_->bdstoken(), std::regex("[0-9a-f]{32}")));
  ASSERT_TRUE(std::regex_search(signedIn.body, match, accountPattern));
  EXPECT_EQ(match[1].str(), "测试 账号");

  // Not signed in, the same address shows the sign-in form instead.
  Client fresh(sim_->caFile());
  // A fresh client has no session, and the query string makes no difference to which page is
  // chosen.
  Reply form = fresh.Get(Https("/disk/home?x=1"));
  EXPECT_FALSE(std::regex_search(form.body, match, tokenPattern));
  EXPECT_NE(form.body.find("action=\"/login\""), std::string::npos);
  EXPECT_NE(form.body.find("charset=\"utf-8\""), std::string::npos);
}

TEST(SimStartTest, DemoSignInPageShowsItsHintAndTokensDifferPerStart) {
  Simulator first, second;
  ASSERT_TRUE(first.Start()) << first.lastError();
  ASSERT_TRUE(second.Start()) << second.lastError();
  // Two simulators started side by side get different ports and different tokens.
  EXPECT_NE(first.bdstoken(), second.bdstoken());
  EXPECT_NE(first.port(), second.port());
  Client client(first.caFile());
  // libcurl does not send the fragment, so this requests /disk/home.
  Reply form = client.Get("https://" + first.host() + "/disk/home#list/path=%2F&vmode=list");
  // The demo sign-in page shows the demo user name and password as a hint.
  EXPECT_NE(form.body.find(first.userName()), std::string::npos);
  EXPECT_NE(form.body.find(first.password()), std::string::npos);
}

TEST(SimStartTest, AutoLoginSignsInOnTheFirstVisit) {
  SimOptions options;
  options.autoLogin = true;
  Simulator sim(options);
  ASSERT_TRUE(sim.Start());
  Client client(sim.caFile());
  testing::Request home;
  home.url = "https://" + sim.host() + "/disk/home";
  home.cookieEngine = true;
  Reply first = client.Send(home);
  // The first visit signs in and sets the three cookies without any form being posted.
  EXPECT_EQ(first.SetCookies().size(), 3u);
  EXPECT_NE(first.body.find("\"bdstoken\":\"" + sim.bdstoken() + "\",\"is_vip\""),
            std::string::npos);
  // The cookies now held make the API answer.
  home.url = "https://" + sim.host() + "/api/list?dir=%2F";
  Reply listing = client.Send(home);
  EXPECT_NE(listing.body.find("\"errno\":0"), std::string::npos) << listing.body;
}

TEST_F(SimTest, RestartsWithFreshTasksAndStaysUsable) {
  std::string task = StartSizeTask("/文 件夹");
  const std::string oldCa = sim_->caFile();
  sim_->Stop();
  EXPECT_NE(client_->Get(TaskQueryUrl(task), cookies_).code, CURLE_OK);  // nothing listens
  EXPECT_NE(access(oldCa.c_str(), F_OK), 0);  // the certificate folder went with it
  ASSERT_TRUE(sim_->Start()) << sim_->lastError();
  // The restarted simulator has a new certificate, so the old client cannot be reused; a new
  // session is also needed.
  client_ = std::make_unique<Client>(sim_->caFile());
  cookies_ = CookieHeader(sim_->SignIn());
  Reply reply = client_->Get(TaskQueryUrl(task), cookies_);
  ASSERT_EQ(reply.code, CURLE_OK) << curl_easy_strerror(reply.code);
  EXPECT_EQ(Errno(reply), 2);  // tasks of the earlier run are gone
  EXPECT_EQ(Errno(List("%2F")), 0);
}

TEST(SimStartTest, RejectsUnusableAccountDescriptions) {
  // Each description must be refused at Start with a message. The cases are: invalid JSON, a
  // repeated fs_id or name, a slash in a name, an unknown fault mode or call, errno and redirect
  // faults missing their values, a fault list with a bare string, generated file names that
  // repeat, a negative page size, repeats pointing nowhere, at the top or ahead of their target,
  // and generate settings of unusable shape or size.
  const char* cases[] = {
      "not json",
      R"({"tree": [{"name": "a", "fs_id": 5}, {"name": "b", "fs_id": 5}]})",
      R"({"tree": [{"name": "a"}, {"name": "a"}]})",
      R"({"tree": [{"name": "a/b"}]})",
      R"({"faults": {"share": {"mode": "explode"}}})",
      R"({"faults": {"upload": {"mode": "html502"}}})",
      R"({"tree": [{"name": "g", "generate": {"files": 3, "name": "same.bin"}}]})",
      R"({"listPageSize": -5})",
      R"({"faults": {"share": {"mode": "errno"}}})",
      R"({"faults": {"share": {"mode": "redirect"}}})",
      R"({"faults": {"list": [{"mode": "html502"}, "drop"]}})",
      R"({"tree": [{"repeat": "/nowhere"}]})",
      R"({"tree": [{"repeat": "/"}]})",
      R"({"tree": [{"name": "a", "children": [{"repeat": "/a/later"}, {"name": "later"}]}]})",
      R"({"tree": [{"name": "g", "generate": {"folders": 2, "depth": 0}}]})",
      R"({"tree": [{"name": "g", "generate": {"depth": 2, "files": 1}}]})",
      R"({"tree": [{"name": "g", "generate": {"folders": 10, "depth": 8, "files": 1}}]})",
      R"({"tree": [{"name": "g", "generate": {"folders": 2, "folder_name": "same"}}]})",
  };
  for (const char* text : cases) {
    SimOptions options;
    options.accountJson = text;
    Simulator sim(options);
    EXPECT_FALSE(sim.Start()) << text;
    EXPECT_FALSE(sim.lastError().empty()) << text;
  }
}

// --- Listing --------------------------------------------------------------------------

TEST_F(SimTest, ListingWritesEntriesInTheServiceMemberOrderWithEscapes) {
  // Two leading slashes and every byte escaped still find the folder.
  Reply reply = List(Hex("//文 件夹"));
  const std::string expected =
      R"({"errno":0,"guid_info":"","list":[)"
      R"({"fs_id":22,"size":0,"category":6,"isdir":1,"server_filename":"sub","share":0,)"
      R"("path":"\/\u6587 \u4ef6\u5939\/sub","local_ctime":1600000300,"server_mtime":1600000300},)"
      R"({"fs_id":21,"size":3000000000,"category":4,"isdir":0,)"
      R"("server_filename":"\ud83d\ude00 a'b\"c\\d.txt","share":0,)"
      R"("path":"\/\u6587 \u4ef6\u5939\/\ud83d\ude00 a'b\"c\\d.txt",)"
      R"("local_ctime":1600000200,"server_mtime":1600000200}],"request_id":)";
  ASSERT_EQ(reply.body.substr(0, expected.size()), expected);
  // Only the request id varies between answers, so the tail is matched by pattern.
  EXPECT_TRUE(std::regex_match(reply.body.substr(expected.size()), std::regex(R"(\d+,"guid":0\})")))
      << reply.body;
}

TEST_F(SimTest, ListingFindsFoldersHoweverTheDirValueIsWritten) {
  struct Case {
    std::string dir;
    std::string firstName;  // "": errno -9 with an empty list
  } cases[] = {
      {"%2F", "文 件夹"},                               // the top level: folders first
      {"", "文 件夹"},                                  // an empty dir is the top level too
      {Hex("//文 件夹"), "sub"},                        // every byte escaped, two leading slashes
      {Hex("///文 件夹/"), "sub"},                      // runs of slashes and a trailing one
      {"%2F%2F%e6%96%87%20%e4%bb%b6%e5%a4%b9", "sub"},  // lower-case escapes
      {Hex("//文 件夹//sub"), "z"},
      {Hex("//100% 完成"), "x"},  // a percent sign in the folder name
      {"%2F%2F100%25%20%E5%AE%8C%E6%88%90", "x"},
      {Hex("//nope"), ""},
      {Hex("//b.txt"), ""},  // a file is no folder
  };
  for (auto& c : cases) {
    json doc = json::parse(List(c.dir).body);
    if (c.firstName.empty()) {
      EXPECT_EQ(doc["errno"], -9) << c.dir;
      EXPECT_TRUE(doc["list"].empty()) << c.dir;
    } else {
      ASSERT_EQ(doc["errno"], 0) << c.dir;
      EXPECT_EQ(doc["list"][0]["server_filename"], c.firstName) << c.dir;
    }
  }
  // Top level: folders first, then files, each group in the order the account lists them.
  json top = json::parse(List("%2F").body);
  std::vector<std::string> names;
  for (auto& entry : top["list"]) names.push_back(entry["server_filename"]);
  EXPECT_EQ(names, (std::vector<std::string>{"文 件夹", "100% 完成", "b.txt", "locked.bin"}));
}

TEST_F(SimTest, ListingEntriesAreReadableByTheClientPatterns) {
  // The client reads entries with these two patterns; they rely on the member order.
  const std::regex folderPattern(
      R"re(fs_id":([\s\S]*?),"[\s\S]*?isdir":([\s\S]*?),"[\s\S]*?server_filename":"([\s\S]*?)","[empty|share][\s\S]*?path":"([\s\S]*?)","local_ctime)re",
      std::regex::icase);
  const std::regex filePattern(
      R"re(fs_id":([\s\S]*?),"[\s\S]*?size":([\s\S]*?),"[\s\S]*?"isdir":0,"[\s\S]*?path":"([\s\S]*?)","local_ctime)re",
      std::regex::icase);
  std::string body = List("%2F").body;
  std::smatch match;
  ASSERT_TRUE(std::regex_search(body, match, folderPattern));
  EXPECT_EQ(match[1].str(), "11");
  EXPECT_EQ(match[2].str(), "1");
  EXPECT_EQ(match[3].str(), "\\u6587 \\u4ef6\\u5939");
  EXPECT_EQ(match[4].str(), "\\/\\u6587 \\u4ef6\\u5939");

  // A file-only listing: each match is one whole entry.
  std::string files = List(Hex("//文 件夹//sub")).body;
  ASSERT_TRUE(std::regex_search(files, match, filePattern));
  EXPECT_EQ(match[1].str(), "31");
  EXPECT_EQ(match[2].str(), "7");
  EXPECT_EQ(match[3].str(), "\\/\\u6587 \\u4ef6\\u5939\\/sub\\/z");
}

// --- The signed-in checks, quota ---------------------------------------------------------

TEST_F(SimTest, CallsWithoutAValidSessionAnswerNotSignedIn) {
  const std::string token = sim_->bdstoken();
  const std::string quota = Https(
      "/api/quota?checkexpire=1&checkfree=1&channel=chunlei&web=1&"
      "app_id=250528&bdstoken=" +
      token + "&clienttype=0");
  struct Case {
    const char* what;
    std::string cookies;
  } cases[] = {{"no cookie", ""}, {"unknown session", "BDUSS=abc; STOKEN=def"}};
  for (auto& c : cases) {
    EXPECT_EQ(Errno(client_->Get(Https("/api/list?dir=%2F"), c.cookies)), -6) << c.what;
    EXPECT_EQ(Errno(client_->Get(quota, c.cookies)), -6) << c.what;
    EXPECT_EQ(Errno(client_->Post(ShareUrl(token), ShareBody("12"), c.cookies, {Referer()})), -6)
        << c.what;
    EXPECT_EQ(Errno(client_->Post(DirSizeUrl(), "list=[{\"path\":\"%2Fb.txt\"}]", c.cookies)), -6)
        << c.what;
    EXPECT_EQ(Errno(client_->Get(TaskQueryUrl("1"), c.cookies)), -6) << c.what;
  }
  // Signing out everywhere ends sessions that worked before.
  EXPECT_EQ(Errno(List("%2F")), 0);
  // SignOutAll also ends the fixture's own session.
  sim_->SignOutAll();
  EXPECT_EQ(Errno(List("%2F")), -6);
}

TEST_F(SimTest, QuotaNeedsTheTokenAndReportsUsedAsTheSumOfFiles) {
  auto url = [&](const std::string& token) {
    return Https(
        "/api/quota?checkexpire=1&checkfree=1&channel=chunlei&web=1&app_id=250528&"
        "bdstoken=" +
        token + "&clienttype=0");
  };
  // A wrong token answers -6, the same as a missing session.
  EXPECT_EQ(Errno(client_->Get(url("0123"), cookies_)), -6);
  Reply reply = client_->Get(url(sim_->bdstoken()), cookies_);
  json doc = json::parse(reply.body);
  EXPECT_EQ(doc["errno"], 0);
  EXPECT_EQ(doc["total"], 10000000000ULL);
  EXPECT_EQ(doc["used"], 3000000014ULL);  // 5 + 3000000000 + 7 + 1 + 1
  // free is total minus used.
  EXPECT_EQ(doc["free"], 10000000000ULL - 3000000014ULL);
  EXPECT_EQ(doc["expire"], false);
}

// --- Share ------------------------------------------------------------------------------

TEST_F(SimTest, ShareCreatesALinkForAWellFormedCall) {
  Reply reply = Share("12", "ab7x", "7");
  json doc = json::parse(reply.body);
  ASSERT_EQ(doc["errno"], 0) << reply.body;
  std::string link = doc["link"];
  // The link is the simulator's own https address followed by /s/1 and 22 URL-safe characters.
  EXPECT_TRUE(
      std::regex_match(link, std::regex("https://127\\.0\\.0\\.1:" + std::to_string(sim_->port()) +
                                        "/s/1[A-Za-z0-9_-]{22}")))
      << link;
  EXPECT_EQ(doc["shorturl"], link);
  // shareid has 13 decimal digits.
  EXPECT_EQ(std::to_string(doc["shareid"].get<std::uint64_t>()).size(), 13u);
  EXPECT_NE(reply.body.find("https:\\/\\/"), std::string::npos);  // "/" written as "\/"
  EXPECT_GT(reply.body.size(), 250u);
  EXPECT_LT(reply.body.size(), 400u);

  ASSERT_EQ(sim_->SharesMade(), 1);
  SimShare made = sim_->Shares()[0];
  // The share made keeps the item, code and period that the body named.
  EXPECT_EQ(made.fsId, 12u);
  EXPECT_EQ(made.pwd, "ab7x");
  EXPECT_EQ(made.period, 7);
  EXPECT_EQ(made.link, link);

  // The link opens a share page naming the item.
  Reply page = client_->Get(link);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("b.txt"), std::string::npos);
}

TEST_F(SimTest, ShareChecksTokenRefererFormAndItem) {
  const std::string token = sim_->bdstoken();
  const std::string goodReferer = Referer();
  struct Case {
    const char* what;
    std::string token;
    std::vector<std::string> headers;
    std::string body;
    int expected;
  } cases[] = {
      {"permanent", token, {goodReferer}, ShareBody("12", "4821", "0"), 0},
      {"one day", token, {goodReferer}, ShareBody("21", "k0o9", "1"), 0},
      {"wrong token", "abc", {goodReferer}, ShareBody("12"), -6},
      {"no referer", token, {}, ShareBody("12"), 2},
      {"http referer",
       token,
       {"Referer: http://" + sim_->host() + "/disk/home?"},
       ShareBody("12"),
       2},
      {"referer without ?",
       token,
       {"Referer: https://" + sim_->host() + "/disk/home"},
       ShareBody("12"),
       2},
      {"other host", token, {"Referer: https://pan.example/disk/home?"}, ShareBody("12"), 2},
      {"thirty days", token, {goodReferer}, ShareBody("22", "4821", "30"), 0},
      {"period 3", token, {goodReferer}, ShareBody("12", "4821", "3"), 2},
      {"period 300", token, {goodReferer}, ShareBody("12", "4821", "300"), 2},
      {"period 07", token, {goodReferer}, ShareBody("12", "4821", "07"), 2},
      {"no period", token, {goodReferer}, ShareBody("12", "4821", ""), 2},
      {"short code", token, {goodReferer}, ShareBody("12", "482"), 2},
      {"capital code", token, {goodReferer}, ShareBody("12", "AB12"), 2},
      {"empty code", token, {goodReferer}, ShareBody("12", ""), 2},
      {"fid not a number", token, {goodReferer}, ShareBody("12,13"), 2},
      {"fid injected", token, {goodReferer}, ShareBody("12%5D&x=%5B1"), 2},
      {"unescaped brackets",
       token,
       {goodReferer},
       "schannel=4&channel_list=[]&period=0&pwd=4821&fid_list=[12]",
       2},
      {"fields reordered",
       token,
       {goodReferer},
       "channel_list=%5B%5D&schannel=4&period=0&pwd=4821&fid_list=%5B12%5D",
       2},
      {"unknown fid", token, {goodReferer}, ShareBody("999"), 2},
      {"fid overflow", token, {goodReferer}, ShareBody("99999999999999999999999"), 2},
      {"the top folder", token, {goodReferer}, ShareBody("0"), 2},
      {"not shareable", token, {goodReferer}, ShareBody("14"), 115},
  };
  int expectedShares = 0;
  for (auto& c : cases) {
    Reply reply = client_->Post(ShareUrl(c.token), c.body, cookies_, c.headers);
    EXPECT_EQ(Errno(reply), c.expected) << c.what << ": " << reply.body;
    // Only answers with errno 0 make a share, so the simulator's count must equal theirs.
    if (c.expected == 0) ++expectedShares;
  }
  EXPECT_EQ(sim_->SharesMade(), expectedShares);
  const auto shares = sim_->Shares();
  EXPECT_TRUE(std::any_of(shares.begin(), shares.end(),
                          [](const SimShare& s) { return s.fsId == 22 && s.period == 30; }));
  // A GET of the share address is refused too.
  EXPECT_EQ(Errno(client_->Get(ShareUrl(token), cookies_, {goodReferer})), 2);
}

TEST_F(SimTest, ShareLimitAnswers110UntilLifted) {
  // A limit of 2 lets two shares through and then answers 110, even for an item already shared.
  // Setting -1 lifts the limit.
  sim_->SetShareLimit(2);
  EXPECT_EQ(Errno(Share("12")), 0);
  EXPECT_EQ(Errno(Share("21")), 0);
  EXPECT_EQ(Errno(Share("22")), 110);
  EXPECT_EQ(Errno(Share("12")), 110);
  EXPECT_EQ(sim_->SharesMade(), 2);
  sim_->SetShareLimit(-1);
  EXPECT_EQ(Errno(Share("22")), 0);

  SimOptions options;
  // An account description can set the limit from the start; with 0 the very first share is
  // refused.
  options.accountJson = R"({"share_limit": 0, "tree": [{"name": "a.txt", "fs_id": 7}]})";
  StartWith(options);
  EXPECT_EQ(Errno(Share("7")), 110);
}

// --- Folder sizes -----------------------------------------------------------------------

TEST_F(SimTest, FolderSizeArrivesAfterTheConfiguredPolls) {
  std::string task = StartSizeTask("/文 件夹");
  // Task ids have 13 decimal digits.
  ASSERT_EQ(task.size(), 13u);
  // size_polls 2 gives two running answers, each with an empty list, before the size arrives.
  for (int poll = 1; poll <= 2; ++poll) {
    json running = json::parse(client_->Get(TaskQueryUrl(task), cookies_).body);
    EXPECT_EQ(running["errno"], 0);
    EXPECT_TRUE(running["list"].empty()) << "poll " << poll;
  }
  json done = json::parse(client_->Get(TaskQueryUrl(task), cookies_).body);
  ASSERT_EQ(done["list"].size(), 1u);
  EXPECT_EQ(done["list"][0]["size"], 3000000007ULL);  // the nested file counts too

  // A path with a percent sign and a blank, encoded the client's way, and a folder that
  // never finishes.
  std::string never = StartSizeTask("/100% 完成");
  for (int poll = 0; poll < 50; ++poll) {
    json running = json::parse(client_->Get(TaskQueryUrl(never), cookies_).body);
    ASSERT_TRUE(running["list"].empty());
  }
  // A second task of the same folder counts its own polls.
  std::string again = StartSizeTask("/文 件夹//sub/");
  json sub = json::parse(client_->Get(TaskQueryUrl(again), cookies_).body);
  // sub has no size_polls, so its first poll already brings 7, and doubled and trailing slashes
  // still find it.
  EXPECT_EQ(sub["list"][0]["size"], 7);
}

TEST_F(SimTest, FolderSizeErrors) {
  struct Case {
    const char* what;
    std::string body;
    int expected;
  } cases[] = {
      {"no list field", "path=%2Fb.txt", 2},
      {"not json", "list=[{path:%2F}", 2},
      {"no path member", "list=[{\"name\":\"%2F\"}]", 2},
      {"unknown folder", "list=[{\"path\":\"%2Fnope\"}]", -9},
      {"form-encoded list", "list=%5B%7B%22path%22%3A%22%252Fb.txt%22%7D%5D", 0},
  };
  for (auto& c : cases) {
    EXPECT_EQ(Errno(client_->Post(DirSizeUrl(), c.body, cookies_)), c.expected) << c.what;
  }
  // Unknown, empty, non-numeric and overflowing task ids all answer 2, with no list member at all.
  for (const char* taskId : {"1", "", "abc", "99999999999999999999999"}) {
    Reply reply = client_->Get(TaskQueryUrl(taskId), cookies_);
    EXPECT_EQ(Errno(reply), 2) << taskId;
    EXPECT_EQ(reply.body.find("\"list\""), std::string::npos) << reply.body;
  }
}

// --- Generated folders --------------------------------------------------------------------

TEST(SimGeneratedTest, AHundredThousandFileFolderIsListedAndShareable) {
  SimOptions options;
  // One written file plus 100,000 generated ones, named f1.bin to f100000.bin, each 1234 bytes.
  options.accountJson = R"({"tree": [{"name": "大量", "children": [{"name": "first.txt"}],
      "generate": {"files": 100000, "name": "f{n}.bin", "size": 1234}}]})";
  Simulator sim(options);
  ASSERT_TRUE(sim.Start()) << sim.lastError();
  std::string cookies = CookieHeader(sim.SignIn());
  Client client(sim.caFile());
  std::string url = "https://" + sim.host() + "/api/list?dir=" + Hex("//大量");
  Reply reply = client.Get(url, cookies);
  ASSERT_EQ(reply.code, CURLE_OK);
  // Read by scanning rather than into a DOM: a 100,001-entry document is slow to build.
  ASSERT_TRUE(json::accept(reply.body));
  ASSERT_EQ(reply.body.rfind("{\"errno\":0,", 0), 0u);
  std::vector<std::string> entries;
  // Each entry runs from one {"fs_id": to just before the comma that precedes the next; the last
  // entry runs to the closing ']'.
  for (std::size_t at = reply.body.find("{\"fs_id\":"); at != std::string::npos;) {
    std::size_t next = reply.body.find("{\"fs_id\":", at + 1);
    entries.push_back(reply.body.substr(
        at, (next == std::string::npos ? reply.body.find(']', at) : next - 1) - at));
    at = next;
  }
  // 100,001 entries: the written file first, then the 100,000 generated ones.
  ASSERT_EQ(entries.size(), 100001u);
  EXPECT_NE(entries[0].find("\"server_filename\":\"first.txt\""), std::string::npos);
  EXPECT_NE(entries[1].find("\"server_filename\":\"f1.bin\""), std::string::npos);
  json last = json::parse(entries.back());
  EXPECT_EQ(last["server_filename"], "f100000.bin");
  EXPECT_EQ(last["path"], "/大量/f100000.bin");
  EXPECT_EQ(last["size"], 1234);
  EXPECT_EQ(last["isdir"], 0);
  std::set<std::string> ids;
  // The id digits start 9 characters in, after {"fs_id":, and run to the first comma; all must
  // differ.
  for (auto& entry : entries) ids.insert(entry.substr(9, entry.find(',') - 9));
  EXPECT_EQ(ids.size(), entries.size());

  // Served again from the kept text, identical apart from the request id.
  Reply again = client.Get(url, cookies);
  auto cut = [](const std::string& body) { return body.substr(0, body.rfind("\"request_id\"")); };
  EXPECT_EQ(cut(again.body), cut(reply.body));

  std::uint64_t lastId = last["fs_id"];
  EXPECT_EQ(sim.FsIdOf("/大量/f100000.bin"), lastId);
  // The last generated file can be shared by its listed id.
  Reply share = client.Post("https://" + sim.host() + "/share/set?bdstoken=" + sim.bdstoken(),
                            "schannel=4&channel_list=%5B%5D&period=0&pwd=abcd&fid_list=%5B" +
                                std::to_string(lastId) + "%5D",
                            cookies, {"Referer: https://" + sim.host() + "/disk/home?"});
  EXPECT_NE(share.body.find("\"errno\":0"), std::string::npos) << share.body;
}

TEST(SimGeneratedTest, GeneratedTreesAndRepeatedEntriesListInTheServiceOrder) {
  SimOptions options;
  options.accountJson = R"({"tree": [
      {"name": "库", "size_polls": 0, "children": [{"name": "手写", "children": [{"name": "h.txt", "size": 4}]},
                                   {"name": "z.txt", "size": 5}],
       "generate": {"folders": 2, "depth": 2, "folder_name": "卷{n}", "files": 2, "name": "f{n}.bin", "size": 10}},
      {"name": "又见", "children": [{"repeat": "/库/卷2/卷1"}, {"repeat": "/库/z.txt"}, {"name": "自己.txt"}]}
  ]})";
  Simulator sim(options);
  ASSERT_TRUE(sim.Start()) << sim.lastError();
  std::string cookies = CookieHeader(sim.SignIn());
  Client client(sim.caFile());
  auto list = [&](const std::string& dir) {
    return json::parse(
        client.Get("https://" + sim.host() + "/api/list?dir=" + Hex(dir), cookies).body);
  };
  auto names = [](const json& doc) {
    std::vector<std::string> out;
    for (const auto& entry : doc["list"]) out.push_back(entry["server_filename"]);
    return out;
  };
  // Written folders, generated folders, written files, generated files.
  EXPECT_EQ(names(list("/库")),
            (std::vector<std::string>{"手写", "卷1", "卷2", "z.txt", "f1.bin", "f2.bin"}));
  // A generated folder above the bottom level holds the same generated folders and files again: 卷2
  // has 卷1, 卷2 and two files.
  EXPECT_EQ(names(list("/库/卷2")), (std::vector<std::string>{"卷1", "卷2", "f1.bin", "f2.bin"}));
  const json deepest = list("/库/卷2/卷1");
  // At depth 2 only files are generated.
  EXPECT_EQ(names(deepest), (std::vector<std::string>{"f1.bin", "f2.bin"}));
  EXPECT_EQ(deepest["list"][1]["path"], "/库/卷2/卷1/f2.bin");
  EXPECT_EQ(deepest["list"][1]["fs_id"], sim.FsIdOf("/库/卷2/卷1/f2.bin"));

  // A repeated entry is the other item's entry, word for word, folders still first.
  const json again = list("/又见");
  ASSERT_EQ(again["list"].size(), 3u);
  const json original = list("/库/卷2")["list"][0];
  EXPECT_EQ(again["list"][0], original);
  // Index 3 of /库 is z.txt, the first written file after the three folders.
  EXPECT_EQ(again["list"][1], list("/库")["list"][3]);
  EXPECT_EQ(again["list"][2]["path"], "/又见/自己.txt");

  // The size of a generated tree is every file below it, the repeats not counted again.
  Reply task = client.Post("http://" + sim.host() + "/api/dirsize",
                           "list=[{\"path\":\"" + KeepUnreserved("/库") + "\"}]", cookies);
  const std::string id = std::to_string(json::parse(task.body)["taskid"].get<std::uint64_t>());
  const json size =
      json::parse(client.Get("http://" + sim.host() + "/api/taskquery?taskid=" + id, cookies).body);
  // 2 + 2 * 2 + 4 * 2 generated files of 10 bytes, and 4 + 5 bytes written out.
  EXPECT_EQ(size["list"][0]["size"], 14 * 10 + 9);
  Reply quota =
      client.Get("https://" + sim.host() + "/api/quota?bdstoken=" + sim.bdstoken(), cookies);
  // Quota agrees with the size: the repeats add nothing, and 自己.txt, written without a size, adds
  // nothing either.
  EXPECT_EQ(json::parse(quota.body)["used"], 14 * 10 + 9);
}

// --- Faults -------------------------------------------------------------------------------

TEST_F(SimTest, FaultsSpoilAnswersAsConfigured) {
  // The SimFault fields used here are the mode, a delay in milliseconds, and how many answers to
  // spoil, with -1 meaning every one until cleared.
  sim_->SetFault(SimCall::Share, {SimFault::Mode::Html502, 0, -1});
  Reply page = Share("12");
  EXPECT_EQ(page.status, 502);
  EXPECT_NE(page.body.find("<html>"), std::string::npos);
  // An HTML page has no errno, so Errno reads the 999999 marker.
  EXPECT_EQ(Errno(page), 999999);
  // The spoiled call had no effect: no share was made.
  EXPECT_EQ(sim_->SharesMade(), 0);
  EXPECT_EQ(Share("12").status, 502);  // until cleared

  sim_->SetFault(SimCall::Share, {SimFault::Mode::Empty200, 0, 1});
  Reply empty = Share("12");
  EXPECT_EQ(empty.status, 200);
  EXPECT_TRUE(empty.body.empty());
  EXPECT_EQ(Errno(Share("12")), 0);  // "times": 1 spoils only one answer

  sim_->SetFault(SimCall::List, {SimFault::Mode::CloseMidBody, 0, 1});
  Reply cut = List("%2F");
  // CloseMidBody sends part of the body and closes, which libcurl reports as a partial file.
  EXPECT_EQ(cut.code, CURLE_PARTIAL_FILE) << curl_easy_strerror(cut.code);
  Reply whole = List("%2F");
  EXPECT_EQ(whole.code, CURLE_OK);
  EXPECT_EQ(Errno(whole), 0);

  // Mode None with a delay slows one answer by 300 ms without spoiling it.
  sim_->SetFault(SimCall::Quota, {SimFault::Mode::None, 300, 1});
  auto started = std::chrono::steady_clock::now();
  Reply slow = client_->Get(Https("/api/quota?bdstoken=" + sim_->bdstoken()), cookies_);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
  EXPECT_EQ(Errno(slow), 0);

  sim_->SetFault(SimCall::TaskQuery, {SimFault::Mode::Html502, 0, -1});
  sim_->ClearFaults();
  // ClearFaults removed the 502 just set, so the query answers its own errno 2 for an unknown
  // task.
  EXPECT_EQ(Errno(client_->Get(TaskQueryUrl("1"), cookies_)), 2);
  sim_->SetFault(SimCall::TaskQuery, {SimFault::Mode::Html502, 0, 0});  // no answer spoiled
  EXPECT_EQ(Errno(client_->Get(TaskQueryUrl("1"), cookies_)), 2);
}

TEST(SimFaultTest, AccountDescriptionStartsWithFaults) {
  SimOptions options;
  // Faults in the description are keyed by call name in lower case. times 2 spoils two listing
  // answers, and the third is served.
  options.accountJson = R"({"tree": [], "faults": {"list": {"mode": "empty200", "times": 2},
                                                  "home": {"mode": "html502"}}})";
  Simulator sim(options);
  ASSERT_TRUE(sim.Start()) << sim.lastError();
  std::string cookies = CookieHeader(sim.SignIn());
  Client client(sim.caFile());
  std::string url = "https://" + sim.host() + "/api/list?dir=%2F";
  EXPECT_EQ(client.Get(url, cookies).body, "");
  EXPECT_EQ(client.Get(url, cookies).body, "");
  EXPECT_NE(client.Get(url, cookies).body.find("\"errno\":0"), std::string::npos);
  EXPECT_EQ(client.Get("https://" + sim.host() + "/disk/home", cookies).status, 502);
}

// --- Recording -----------------------------------------------------------------------------

TEST_F(SimTest, RecordsRequestsExactlyAsReceived) {
  // Cleared first, so only the two requests below are recorded.
  sim_->ClearRequests();
  const std::string target =
      "/share/set?channel=chunlei&clienttype=0&web=1&channel=chunlei&web=1"
      "&app_id=250528&bdstoken=" +
      sim_->bdstoken() + "&clienttype=0";
  client_->Post(Https(target), ShareBody("12"), cookies_,
                {Referer(), "X-First: 1", "x-second: two words"});
  client_->Get(Http("/api/list?dir=%2F%2F%61%20%62"), cookies_);

  auto requests = sim_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  const RecordedRequest& share = requests[0];
  EXPECT_EQ(share.scheme, "https");
  EXPECT_EQ(share.method, "POST");
  EXPECT_EQ(share.target, target);
  EXPECT_EQ(share.body, ShareBody("12"));
  // Header lookup ignores case, and an absent header reads as empty.
  EXPECT_EQ(share.Header("referer"), "https://" + sim_->host() + "/disk/home?");
  EXPECT_EQ(share.Header("COOKIE"), cookies_);
  EXPECT_EQ(share.Header("X-Absent"), "");
  std::vector<std::string> names;
  // Names are kept as sent and in arrival order, Host first as libcurl writes it.
  for (auto& [name, value] : share.headers) names.push_back(name);
  auto position = [&](const std::string& name) {
    return std::find(names.begin(), names.end(), name) - names.begin();
  };
  EXPECT_EQ(names.front(), "Host");
  EXPECT_LT(position("Referer"), position("X-First"));
  EXPECT_LT(position("X-First"), position("x-second"));
  EXPECT_EQ(share.Header("x-Second"), "two words");

  EXPECT_EQ(requests[1].scheme, "http");
  // The target is recorded as received, escapes not decoded.
  EXPECT_EQ(requests[1].target, "/api/list?dir=%2F%2F%61%20%62");
  EXPECT_EQ(requests[1].body, "");

  sim_->ClearRequests();
  EXPECT_TRUE(sim_->Requests().empty());

  SimOptions quiet;
  quiet.accountJson = kSmallAccount;
  // With recording off, nothing is kept.
  quiet.record = false;
  StartWith(quiet);
  List("%2F");
  EXPECT_TRUE(sim_->Requests().empty());
}

// --- Listing by pages ------------------------------------------------------------------------

// Folders of the sizes where paging goes wrong: one short of a page, a page, one over, and
// two and a half pages; "mixed" has folders before its files.
std::string PagingAccount(const std::string& extra = "") {
  std::string tree;
  for (int n : {999, 1000, 1001, 2500}) {
    // Each of n999 to n2500 holds only generated one-byte files, f1.bin to f<n>.bin.
    tree += R"({"name": "n)" + std::to_string(n) + R"(", "generate": {"files": )" +
            std::to_string(n) + R"(, "name": "f{n}.bin", "size": 1}},)";
  }
  tree += R"({"name": "mixed", "children": [{"name": "d1", "folder": true},
             {"name": "d2", "folder": true}, {"name": "d3", "folder": true}],
             "generate": {"files": 4, "name": "m{n}.txt"}})";
  // A folder written out item by item, longer than a page.
  tree += R"(,{"name": "written", "children": [)";
  for (int i = 1; i <= 1001; ++i) {
    tree += (i > 1 ? "," : "") + std::string(R"({"name": "w)") + std::to_string(i) + R"("})";
  }
  tree += "]}";
  // extra is placed right after the opening brace, so it must end with a comma, as the cases pass
  // it.
  return R"({)" + extra + R"("tree": [)" + tree + "]}";
}

// Same as SimTest::Errno, for tests that run outside the fixture.
int ErrnoOf(const Reply& reply) {
  json doc = json::parse(reply.body, nullptr, false);
  if (!doc.is_object() || !doc.contains("errno")) return 999999;
  return doc["errno"].get<int>();
}

// The names in the list, or none when the body is not an object with a list.
std::vector<std::string> EntryNames(const Reply& reply) {
  std::vector<std::string> names;
  json doc = json::parse(reply.body, nullptr, false);
  if (!doc.is_object() || !doc.contains("list")) return names;
  for (auto& entry : doc["list"]) names.push_back(entry["server_filename"]);
  return names;
}

// prefix + n + suffix for n from first to last; empty when first is greater than last.
std::vector<std::string> Numbered(const std::string& prefix, int first, int last,
                                  const std::string& suffix = "") {
  std::vector<std::string> names;
  for (int n = first; n <= last; ++n) names.push_back(prefix + std::to_string(n) + suffix);
  return names;
}

class SimPagingTest : public SimTest {
 protected:
  void SetUp() override {
    SimOptions options;
    options.accountJson = PagingAccount();
    StartWith(options);
  }
  // page and num go in as text, so the tests can send values that are not valid numbers.
  Reply Page(const std::string& dir, const std::string& page, const std::string& num) {
    return client_->Get(Https("/api/list?dir=" + Hex(dir) + "&page=" + page + "&num=" + num),
                        cookies_);
  }
};

TEST_F(SimPagingTest, PagesOfAThousandCoverTheFolderOnceAndEndWithAShortPage) {
  struct Case {
    int files;
    std::vector<std::size_t> pageSizes;  // the client stops at the first page under 1,000
  } cases[] = {
      {999, {999}},
      {1000, {1000, 0}},
      {1001, {1000, 1}},
      {2500, {1000, 1000, 500}},
  };
  for (auto& c : cases) {
    const std::string dir = "//n" + std::to_string(c.files);
    std::vector<std::string> all;
    std::vector<std::size_t> sizes;
    // Up to ten pages, stopping at the first page shorter than 1,000.
    for (int page = 1; page <= 10; ++page) {
      Reply reply = Page(dir, std::to_string(page), "1000");
      ASSERT_EQ(Errno(reply), 0) << dir << " page " << page << ": " << reply.body.substr(0, 200);
      auto names = EntryNames(reply);
      sizes.push_back(names.size());
      all.insert(all.end(), names.begin(), names.end());
      if (names.size() < 1000) break;
    }
    EXPECT_EQ(sizes, c.pageSizes) << dir;
    EXPECT_EQ(all, Numbered("f", 1, c.files, ".bin")) << dir;
  }

  // Folders come first and the pages run over the joined order.
  std::vector<std::vector<std::string>> pages;
  // With num 2 the pages run over d1, d2, d3 and then the files, so page 2 holds one folder and
  // one file.
  for (const char* page : {"1", "2", "3", "4"})
    pages.push_back(EntryNames(Page("/mixed", page, "2")));
  EXPECT_EQ(pages, (std::vector<std::vector<std::string>>{
                       {"d1", "d2"}, {"d3", "m1.txt"}, {"m2.txt", "m3.txt"}, {"m4.txt"}}));

  // A page holds the same entry text as the whole listing.
  Reply whole = List(Hex("/n2500"));
  Reply second = Page("/n2500", "2", "1000");
  json wholeDoc = json::parse(whole.body), secondDoc = json::parse(second.body);
  // Page 2 starts at index 1000 of the whole listing, counting from 0.
  EXPECT_EQ(secondDoc["list"][0], wholeDoc["list"][1000]);
  EXPECT_EQ(secondDoc["list"][999], wholeDoc["list"][1999]);
  // A page answer opens with the same members as an unpaged one.
  EXPECT_EQ(second.body.rfind(R"({"errno":0,"guid_info":"","list":[{"fs_id":)", 0), 0u);
}

TEST_F(SimPagingTest, NumIsCappedAndPagesPastTheEndAreEmpty) {
  // num is capped at 1,000, and the capped value decides the start, (page - 1) × num. For example,
  // page 3 of 7 gives entries 15 to 21, and page 2 of 5000 starts at 1001.
  struct Case {
    std::string page, num;
    int first, last;  // the f<n>.bin numbers expected; first > last: an empty page
  } cases[] = {
      {"1", "5000", 1, 1000},     // capped at 1,000
      {"2", "5000", 1001, 2000},  // and the cap decides where page 2 starts
      {"3", "7", 15, 21},
      {"1", "1", 1, 1},
      {"3", "1000", 2001, 2500},
      {"4", "1000", 1, 0},
      {"2501", "1", 1, 0},
      {"999999999999", "1000", 1, 0},
      {"18446744073709551615", "1000", 1, 0},  // no overflow of (page - 1) * num
  };
  for (auto& c : cases) {
    Reply reply = Page("/n2500", c.page, c.num);
    EXPECT_EQ(Errno(reply), 0) << c.page << "/" << c.num;
    EXPECT_EQ(EntryNames(reply), Numbered("f", c.first, c.last, ".bin")) << c.page << "/" << c.num;
  }
  // An unknown folder gives -9 on a paged request too.
  EXPECT_EQ(Errno(Page("/nope", "1", "1000")), -9);
  // A paged listing still needs a session: without cookies it answers -6.
  EXPECT_EQ(Errno(client_->Get(Https("/api/list?dir=%2F&page=1&num=1000"))), -6);
}

TEST_F(SimPagingTest, ListingWireChecksAcceptOnlyDirOptionallyFollowedByPageAndNum) {
  // Accepted queries are exactly dir, or dir followed by page and then num, both positive decimals
  // that fit. Any other order, extra member, empty value, trailing '&' or differently cased name
  // answers 2.
  struct Case {
    std::string query;
    int expected;
  } cases[] = {
      {"dir=%2F", 0},
      {"dir=", 0},
      {"dir=%2F&page=1&num=1000", 0},
      {"dir=%2F%2F%6E%32%35%30%30&page=2&num=10", 0},
      {"", 2},
      {"dir", 2},
      {"page=1&num=10&dir=%2F", 2},
      {"dir=%2F&num=10&page=1", 2},
      {"dir=%2F&page=1", 2},
      {"dir=%2F&num=10", 2},
      {"dir=%2F&page=0&num=10", 2},
      {"dir=%2F&page=1&num=0", 2},
      {"dir=%2F&page=-1&num=10", 2},
      {"dir=%2F&page=&num=10", 2},
      {"dir=%2F&page=1&num=1e3", 2},
      {"dir=%2F&page=1&num=10&", 2},
      {"dir=%2F&page=1&num=10&order=name", 2},
      {"dir=%2F&order=name", 2},
      {"dir=%2F&page=1&num=99999999999999999999999", 2},
      {"Dir=%2F", 2},
  };
  for (auto& c : cases) {
    Reply reply =
        client_->Get(Https("/api/list" + (c.query.empty() ? "" : "?" + c.query)), cookies_);
    EXPECT_EQ(Errno(reply), c.expected) << c.query;
    if (c.expected != 0) {
      json doc = json::parse(reply.body);
      // Even a refused listing carries a list member, and it is empty.
      EXPECT_TRUE(doc["list"].empty()) << c.query;
    }
  }
}

TEST(SimPagingDefaultTest, AnUnpagedListingIsCutAtTheDefaultPage) {
  // With no setting, a written folder is cut at 1,000 entries and a generated one is not cut. An
  // account or run-time value overrides both, 0 meaning no cut, and the run-time value wins over
  // the account's.
  struct Case {
    const char* what;
    std::string extra;  // top-level members of the account file
    int runtime;        // SetListPageSize, -1: not called
    std::string dir;
    int pageSize;  // what ListPageSize reports (0: the whole folder)
    int expected;  // entries of the unpaged answer
  } cases[] = {
      {"written folder, no setting", "", -1, "/written", 1000, 1000},
      {"generated folder, no setting", "", -1, "/n2500", 0, 2500},
      {"account sets 1000", R"("listPageSize": 1000,)", -1, "/n2500", 1000, 1000},
      {"account sets 1000, short folder", R"("listPageSize": 1000,)", -1, "/n999", 1000, 999},
      {"account sets 7", R"("listPageSize": 7,)", -1, "/written", 7, 7},
      {"account sets 0", R"("listPageSize": 0,)", -1, "/written", 0, 1001},
      {"set at run time", "", 1000, "/n2500", 1000, 1000},
      {"run time 0 over the account", R"("listPageSize": 7,)", 0, "/n1001", 0, 1001},
  };
  for (auto& c : cases) {
    SimOptions options;
    options.accountJson = PagingAccount(c.extra);
    options.record = false;
    Simulator sim(options);
    ASSERT_TRUE(sim.Start()) << sim.lastError();
    // Only cases with a non-negative runtime call SetListPageSize.
    if (c.runtime >= 0) sim.SetListPageSize(c.runtime);
    EXPECT_EQ(sim.ListPageSize(c.dir), c.pageSize) << c.what;
    const std::string cookies = CookieHeader(sim.SignIn());
    Client client(sim.caFile());
    const std::string url = "https://" + sim.host() + "/api/list?dir=" + Hex(c.dir);
    Reply reply = client.Get(url, cookies);
    ASSERT_EQ(ErrnoOf(reply), 0) << c.what;
    auto names = EntryNames(reply);
    ASSERT_EQ(names.size(), static_cast<std::size_t>(c.expected)) << c.what;
    // The cut keeps the first entries of the folder.
    const bool written = c.dir == "/written";
    EXPECT_EQ(names.back(), written ? "w" + std::to_string(c.expected)
                                    : "f" + std::to_string(c.expected) + ".bin")
        << c.what;
    // Paged requests do not depend on the default page.
    EXPECT_EQ(EntryNames(client.Get(url + "&page=2&num=3", cookies)).front(),
              written ? "w4" : "f4.bin")
        << c.what;
  }
  // Back to the account's rule.
  SimOptions options;
  options.accountJson = PagingAccount();
  Simulator sim(options);
  ASSERT_TRUE(sim.Start());
  sim.SetListPageSize(5);
  EXPECT_EQ(sim.ListPageSize("/n2500"), 5);
  // -1 drops the run-time value, so the account rule applies again: 0 for the generated folder and
  // 1000 for the written one.
  sim.SetListPageSize(-1);
  EXPECT_EQ(sim.ListPageSize("/n2500"), 0);
  EXPECT_EQ(sim.ListPageSize("/written"), 1000);
}

// --- Fault rules per call ----------------------------------------------------------------------

TEST_F(SimTest, ErrnoFaultsAnswerTheChosenErrnoWithoutEffect) {
  for (int value : {-6, -9, 3, -1, 9100, 105, 108, 112, 2, 0, 31045}) {
    // Each value spoils exactly one share call and comes back as a bare errno and request id; no
    // effect follows, even for errno 0.
    sim_->SetErrnoFault(SimCall::Share, value, 1);
    Reply reply = Share("12");
    EXPECT_EQ(reply.status, 200);
    EXPECT_TRUE(std::regex_match(reply.body, std::regex("\\{\"errno\":" + std::to_string(value) +
                                                        ",\"request_id\":\\d+\\}")))
        << reply.body;
  }
  EXPECT_EQ(sim_->SharesMade(), 0);  // not even the errno 0 answer made a link
  EXPECT_EQ(Errno(Share("12")), 0);  // each was for one call only

  // Every call kind takes them; several wait their turn in the order they were set.
  const std::string quota = Https("/api/quota?bdstoken=" + sim_->bdstoken());
  // The task-query sender starts a fresh size task for each call, so only the task query itself
  // meets the fault.
  struct Case {
    SimCall call;
    std::function<Reply()> send;
  } calls[] = {
      {SimCall::List, [&] { return List("%2F"); }},
      {SimCall::Quota, [&] { return client_->Get(quota, cookies_); }},
      {SimCall::DirSize,
       [&] { return client_->Post(DirSizeUrl(), "list=[{\"path\":\"%2Fb.txt\"}]", cookies_); }},
      {SimCall::TaskQuery,
       [&] { return client_->Get(TaskQueryUrl(StartSizeTask("/b.txt")), cookies_); }},
  };
  for (auto& c : calls) {
    // Two answers of -9 and then one of 112, queued in the order they were set, then a normal
    // answer.
    sim_->SetErrnoFault(c.call, -9, 2);
    sim_->SetErrnoFault(c.call, 112, 1);
    EXPECT_EQ(Errno(c.send()), -9);
    EXPECT_EQ(Errno(c.send()), -9);
    EXPECT_EQ(Errno(c.send()), 112);
    EXPECT_EQ(Errno(c.send()), 0);
  }

  // Narrowed to one item: other items are served.
  sim_->SetErrnoFault(SimCall::Share, 108, -1, 21);
  EXPECT_EQ(Errno(Share("21")), 108);
  EXPECT_EQ(Errno(Share("12")), 0);
  // A different code still meets the fault, since only the item decides.
  EXPECT_EQ(Errno(Share("21", "zzzz")), 108);
  sim_->SetErrnoFault(SimCall::DirSize, 31066, -1, 11);  // the folder /文 件夹
  EXPECT_EQ(
      Errno(client_->Post(DirSizeUrl(), "list=[{\"path\":\"" + KeepUnreserved("/文 件夹") + "\"}]",
                          cookies_)),
      31066);
  // Another folder is unaffected and still gets a task id.
  EXPECT_NE(StartSizeTask("/100% 完成"), "");
  sim_->ClearFaults();
  EXPECT_EQ(Errno(Share("21")), 0);
  // Three shares: the one after the errno loop, 12 while 21 was faulted, and 21 after clearing.
  EXPECT_EQ(sim_->SharesMade(), 3);

  // SetFault still replaces whatever the call had.
  sim_->SetErrnoFault(SimCall::Share, -6);
  sim_->SetFault(SimCall::Share, {SimFault::Mode::Empty200, 0, 1});
  EXPECT_EQ(Share("12").body, "");
  // After the one empty answer the share succeeds, instead of answering the -6 set before.
  EXPECT_EQ(Errno(Share("12")), 0);
}

TEST(SimFaultTest, AccountDescriptionNarrowsFaultsToItemsAndPages) {
  SimOptions options;
  // Shares of fs_id 8 get -6 once, shares of fs_id 7 are always redirected to /disk/home, and
  // listing page 2 of /g answers 502.
  options.accountJson = R"({"tree": [{"name": "a.txt", "fs_id": 7}, {"name": "b.txt", "fs_id": 8},
      {"name": "g", "generate": {"files": 5, "name": "x{n}"}}],
      "faults": {"share": [{"mode": "errno", "errno": -6, "fs_id": 8, "times": 1},
                           {"mode": "redirect", "location": "/disk/home", "fs_id": 7}],
                 "list": {"mode": "html502", "path": "/g", "page": 2}}})";
  Simulator sim(options);
  ASSERT_TRUE(sim.Start()) << sim.lastError();
  std::string cookies = CookieHeader(sim.SignIn());
  Client client(sim.caFile());
  auto share = [&](const char* fid) {
    return client.Post(
        "https://" + sim.host() + "/share/set?bdstoken=" + sim.bdstoken(),
        std::string("schannel=4&channel_list=%5B%5D&period=0&pwd=abcd&fid_list=%5B") + fid + "%5D",
        cookies, {"Referer: https://" + sim.host() + "/disk/home?"});
  };
  EXPECT_EQ(share("8").body.find("{\"errno\":-6,"), 0u);
  EXPECT_NE(share("8").body.find("\"errno\":0,"), std::string::npos);
  Reply moved = share("7");
  EXPECT_EQ(moved.status, 302);
  EXPECT_EQ(moved.HeaderValue("Location"), "/disk/home");
  // Only the second share of 8 was made; the errno and redirect answers made none.
  EXPECT_EQ(sim.SharesMade(), 1);

  auto page = [&](const std::string& dir, int k) {
    return client.Get(
        "https://" + sim.host() + "/api/list?dir=" + dir + "&page=" + std::to_string(k) + "&num=2",
        cookies);
  };
  EXPECT_EQ(page("%2F%2Fg", 1).status, 200);
  EXPECT_EQ(page("%2F%2Fg", 2).status, 502);
  EXPECT_EQ(page("%2F%2Fg", 3).status, 200);
  EXPECT_EQ(page("%2F", 2).status, 200);  // another folder's page 2
}

TEST_F(SimPagingTest, APageFaultFailsOnlyThatPageOfThatFolder) {
  struct Case {
    SimFault::Mode mode;
    std::function<void(const Reply&)> check;
  } cases[] = {
      {SimFault::Mode::Html502,
       [](const Reply& r) {
         EXPECT_EQ(r.status, 502);
         EXPECT_NE(r.body.find("502 Bad Gateway"), std::string::npos);
       }},
      {SimFault::Mode::Drop,
       [](const Reply& r) {
         EXPECT_NE(r.code, CURLE_OK);
         EXPECT_TRUE(r.body.empty());
       }},
      {SimFault::Mode::CloseMidBody,
       [](const Reply& r) { EXPECT_EQ(r.code, CURLE_PARTIAL_FILE) << curl_easy_strerror(r.code); }},
  };
  for (auto& c : cases) {
    // "//n2500/", with its extra slashes, names the same folder as "/n2500".
    sim_->SetListPageFault("//n2500/", 2, c.mode, 1);
    EXPECT_EQ(EntryNames(Page("/n2500", "1", "1000")).size(), 1000u);
    EXPECT_EQ(EntryNames(Page("/n1001", "2", "1000")).size(), 1u);  // another folder
    // On a new connection: libcurl sends a request again when a connection it reused is
    // dropped without an answer, which would meet the next answer instead.
    Client fresh(sim_->caFile());
    c.check(fresh.Get(Https("/api/list?dir=" + Hex("/n2500") + "&page=2&num=1000"), cookies_));
    // Only once: asked again, the page comes.
    EXPECT_EQ(EntryNames(Page("/n2500", "2", "1000")), Numbered("f", 1001, 2000, ".bin"));
  }
  // Page 1 is also what an unpaged request gets.
  sim_->SetListPageFault("/n999", 1, SimFault::Mode::Html502);
  EXPECT_EQ(List(Hex("/n999")).status, 502);
  EXPECT_EQ(Page("/n999", "1", "1000").status, 502);
  EXPECT_EQ(Page("/n999", "2", "1000").status, 200);
  sim_->ClearFaults();
  EXPECT_EQ(List(Hex("/n999")).status, 200);
}

TEST_F(SimTest, SignedOutSwitchAnswersEveryApiCallWithMinusSix) {
  const std::string task = StartSizeTask("/文 件夹");
  const std::string quota = Https("/api/quota?bdstoken=" + sim_->bdstoken());
  auto errnos = [&] {
    return std::vector<int>{
        Errno(List("%2F")),
        Errno(client_->Get(Https("/api/list?dir=%2F&page=1&num=1000"), cookies_)),
        Errno(client_->Get(quota, cookies_)),
        Errno(Share("12")),
        Errno(client_->Post(DirSizeUrl(), "list=[{\"path\":\"%2Fb.txt\"}]", cookies_)),
        Errno(client_->Get(TaskQueryUrl(task), cookies_)),
    };
  };
  sim_->SetSignedOut(true);
  // Every call answers -6 with the switch on, although the cookies are valid.
  EXPECT_EQ(errnos(), std::vector<int>(6, -6));
  EXPECT_EQ(sim_->SharesMade(), 0);
  // The signed-in page still shows the session.
  Reply home = client_->Get(Https("/disk/home"), cookies_);
  EXPECT_NE(home.body.find(sim_->bdstoken()), std::string::npos);
  sim_->SetSignedOut(false);
  // Turning the switch off restores every call.
  EXPECT_EQ(errnos(), std::vector<int>(6, 0));
}

// --- Cookies on answers --------------------------------------------------------------------------

TEST_F(SimTest, ListingAndQuotaAnswersSetARotatingCookieThatTheRecordShows) {
  // Without a name, the listing cookie is PANPSC with "; Path=/", as the pattern below checks.
  sim_->SetAnswerCookie(SimCall::List);
  sim_->SetAnswerCookie(SimCall::Quota, "ndut_fmt", "; Path=/; Secure");
  sim_->ClearRequests();

  // A client with a cookie engine sends it back with the next request.
  testing::Request listing;
  listing.url = Https("/api/list?dir=%2F");
  listing.cookies = cookies_;
  listing.cookieEngine = true;
  Reply first = client_->Send(listing);
  Reply second = client_->Send(listing);
  Reply third = client_->Send(listing);
  const std::regex form("PANPSC=[0-9a-f]{32}; Path=/");
  ASSERT_EQ(first.SetCookies().size(), 1u);
  EXPECT_TRUE(std::regex_match(first.SetCookies()[0], form)) << first.SetCookies()[0];
  ASSERT_EQ(second.SetCookies().size(), 1u);
  EXPECT_NE(first.SetCookies()[0], second.SetCookies()[0]);  // a new value each answer
  Reply quota = client_->Get(Https("/api/quota?bdstoken=" + sim_->bdstoken()), cookies_);
  ASSERT_EQ(quota.SetCookies().size(), 1u);
  EXPECT_TRUE(
      std::regex_match(quota.SetCookies()[0], std::regex("ndut_fmt=[0-9a-f]{32}; Path=/; Secure")));
  EXPECT_TRUE(Share("12").SetCookies().empty());  // only the chosen calls

  auto requests = sim_->Requests();
  // Five requests: three listings, the quota and the share.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].answerCookies, first.SetCookies());
  EXPECT_EQ(requests[1].answerCookies, second.SetCookies());
  EXPECT_EQ(requests[3].answerCookies, quota.SetCookies());
  EXPECT_TRUE(requests[4].answerCookies.empty());
  bool carried = false;
  // The first listing carried no PANPSC, since the engine had none yet. Cookie's second argument
  // tells whether the name was present at all.
  requests[0].Cookie("PANPSC", &carried);
  EXPECT_FALSE(carried);
  auto value = [](const std::string& setCookie) {
    return setCookie.substr(setCookie.find('=') + 1, 32);
  };
  // Each later request sends back the value that the previous answer set.
  EXPECT_EQ(requests[1].Cookie("PANPSC"), value(first.SetCookies()[0]));
  EXPECT_EQ(requests[2].Cookie("PANPSC"), value(second.SetCookies()[0]));
  // The session cookies sent by hand stay alongside the engine's cookie.
  EXPECT_EQ(requests[2].Cookie("BDUSS"), requests[0].Cookie("BDUSS"));
  EXPECT_FALSE(requests[2].Cookie("BDUSS").empty());
  EXPECT_EQ(third.status, 200);

  // A 502 from the proxy carries none; turning it off stops them.
  sim_->SetFault(SimCall::List, {SimFault::Mode::Html502, 0, 1});
  EXPECT_TRUE(List("%2F").SetCookies().empty());
  EXPECT_EQ(List("%2F").SetCookies().size(), 1u);
  // An empty name turns the listing cookie off.
  sim_->SetAnswerCookie(SimCall::List, "");
  EXPECT_TRUE(List("%2F").SetCookies().empty());
}

// --- Schemes, and the size calls over https
// -------------------------------------------------------

TEST_F(SimTest, RecordsTheSchemeOfEachConnectionAndServesSizeCallsOverBoth) {
  sim_->ClearRequests();
  // The two size calls work over either scheme on the one port.
  for (auto scheme : {"https", "http"}) {
    const std::string base = std::string(scheme) + "://" + sim_->host();
    Reply start =
        client_->Post(base +
                          "/api/dirsize?channel=00000000000000000000000000000000&"
                          "clienttype=8&version=6.0.0.12",
                      "list=[{\"path\":\"" + KeepUnreserved("/文 件夹//sub") + "\"}]", cookies_);
    ASSERT_EQ(start.code, CURLE_OK) << scheme;
    json started = json::parse(start.body);
    ASSERT_EQ(started["errno"], 0) << scheme;
    std::string task = std::to_string(started["taskid"].get<std::uint64_t>());
    json done = json::parse(
        client_
            ->Get(base +
                      "/api/taskquery?channel=00000000000000000000000000000000&clienttype=8&"
                      "taskid=" +
                      task + "&version=6.0.0.12",
                  cookies_)
            .body);
    EXPECT_EQ(done["list"][0]["size"], 7) << scheme;
    client_->Get(base + "/api/list?dir=%2F");  // no cookie
  }
  auto requests = sim_->Requests();
  // Six requests, three per scheme, each recorded with the simulator's port.
  ASSERT_EQ(requests.size(), 6u);
  std::vector<std::string> schemes;
  for (auto& r : requests) {
    schemes.push_back(r.scheme);
    EXPECT_EQ(r.port, sim_->port());
  }
  EXPECT_EQ(schemes, (std::vector<std::string>{"https", "https", "https", "http", "http", "http"}));
  // What a client test asserts: which requests carried a Cookie header over plain http.
  std::vector<std::string> plainWithCookies;
  for (auto& r : requests) {
    if (r.scheme == "http" && !r.Header("Cookie").empty()) plainWithCookies.push_back(r.target);
  }
  // Only the two size calls sent cookies over http; the listing went without them.
  ASSERT_EQ(plainWithCookies.size(), 2u);
  EXPECT_EQ(plainWithCookies[0].rfind("/api/dirsize?", 0), 0u);
  EXPECT_EQ(plainWithCookies[1].rfind("/api/taskquery?", 0), 0u);
}

// --- Redirects to a second server
// ------------------------------------------------------------------

TEST_F(SimTest, ShareCanRedirectToASecondServerThatRecordsWhatArrives) {
  // There is no second server until one is asked for.
  EXPECT_EQ(sim_->secondPort(), 0);
  const int second = sim_->StartSecondServer();
  ASSERT_GT(second, 0) << sim_->lastError();
  EXPECT_NE(second, sim_->port());
  // Asking again returns the same port rather than starting another server.
  EXPECT_EQ(sim_->StartSecondServer(), second);
  const std::string target = sim_->SecondServerUrl("/landing?from=share");
  EXPECT_EQ(target, "https://localhost:" + std::to_string(second) + "/landing?from=share");

  // The next two share calls are redirected.
  sim_->SetRedirect(SimCall::Share, target, 2);
  sim_->ClearRequests();
  Reply moved = Share("12");
  EXPECT_EQ(moved.status, 302);
  EXPECT_EQ(moved.HeaderValue("Location"), target);
  // A redirected share makes no share.
  EXPECT_EQ(sim_->SharesMade(), 0);

  // Followed (by libcurl here), the redirect lands on the second server over verified TLS.
  testing::Request follow;
  follow.url = ShareUrl(sim_->bdstoken());
  follow.method = "POST";
  follow.body = ShareBody("12");
  follow.headers = {Referer()};
  // The cookie engine setting also makes the client follow the 302 to the second server.
  follow.cookieEngine = true;
  Reply landed = client_->Send(follow);
  ASSERT_EQ(landed.code, CURLE_OK) << curl_easy_strerror(landed.code);
  EXPECT_EQ(landed.status, 200);
  EXPECT_NE(landed.body.find("second server"), std::string::npos);

  auto requests = sim_->Requests();
  // Three requests: the first redirected share, the followed share, and the landing.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].port, sim_->port());
  EXPECT_EQ(requests[1].target.rfind("/share/set?", 0), 0u);
  EXPECT_EQ(requests[2].port, second);
  EXPECT_EQ(requests[2].scheme, "https");
  EXPECT_EQ(requests[2].target, "/landing?from=share");
  EXPECT_EQ(requests[2].Header("Host"), "localhost:" + std::to_string(second));

  // The redirects were for two calls; then the share is made again.
  EXPECT_EQ(Errno(Share("12")), 0);
  // A redirect to a page of the simulator itself.
  sim_->SetRedirect(SimCall::List, "/disk/home?from=list", 1);
  EXPECT_EQ(List("%2F").HeaderValue("Location"), "/disk/home?from=list");

  // The second server serves plain http too and stops with the simulator.
  EXPECT_EQ(client_->Get("http://127.0.0.1:" + std::to_string(second) + "/x").status, 200);
  sim_->Stop();
  EXPECT_EQ(sim_->secondPort(), 0);
  EXPECT_NE(client_->Get(target).code, CURLE_OK);
}

// --- Share records and their cancel ----------------------------------------------------------

class SimRecordsTest : public SimTest {
 protected:
  // num and page go in as text, and must be followed by order=ctime&desc=1, as the records cases
  // show.
  std::string RecordsUrl(const std::string& token, const std::string& num,
                         const std::string& page) {
    return Https("/share/record?channel=chunlei&clienttype=0&web=1&app_id=250528&bdstoken=" +
                 token + "&num=" + num + "&page=" + page + "&order=ctime&desc=1");
  }
  // Fetches one records page and fails the test on any errno other than 0; the parsed document is
  // returned either way.
  json RecordsPage(int page, int num = 100) {
    Reply reply = client_->Get(
        RecordsUrl(sim_->bdstoken(), std::to_string(num), std::to_string(page)), cookies_);
    json doc = json::parse(reply.body, nullptr, false);
    EXPECT_TRUE(doc.is_object() && doc.value("errno", -1) == 0) << reply.body;
    return doc;
  }
  std::string CancelUrl(const std::string& token) const {
    return Https("/share/cancel?channel=chunlei&clienttype=0&web=1&app_id=250528&bdstoken=" +
                 token);
  }
  // Ids are joined by commas with no blanks, inside escaped brackets: [1,2] is sent as %5B1,2%5D.
  static std::string CancelBody(const std::vector<std::uint64_t>& ids) {
    std::string body = "shareid_list=%5B";
    for (std::size_t k = 0; k < ids.size(); ++k) body += (k ? "," : "") + std::to_string(ids[k]);
    return body + "%5D";
  }
  Reply Cancel(const std::vector<std::uint64_t>& ids) {
    return client_->Post(CancelUrl(sim_->bdstoken()), CancelBody(ids), cookies_, {Referer()});
  }
  // shareId -> status, over every page.
  std::map<std::uint64_t, int> Statuses() {
    std::map<std::uint64_t, int> statuses;
    for (int page = 1;; ++page) {
      json doc = RecordsPage(page);
      for (auto& entry : doc["list"]) statuses[entry["shareId"]] = entry["status"];
      // nextpage 0 marks the last page.
      if (doc["nextpage"] == 0) break;
    }
    return statuses;
  }
};

TEST_F(SimRecordsTest, RecordsListEveryShareNewestFirstAsTheShareCallsMadeThem) {
  json empty = RecordsPage(1);
  EXPECT_TRUE(empty["list"].empty());
  EXPECT_EQ(empty["nextpage"], 0);

  // Taken before and after the two shares, to bound their ctime.
  const auto before = static_cast<std::int64_t>(std::time(nullptr));
  json first = json::parse(Share("12", "ab7x", "7").body);
  json second = json::parse(Share("21", "k0o9", "0").body);
  const auto after = static_cast<std::int64_t>(std::time(nullptr));
  Reply reply = client_->Get(RecordsUrl(sim_->bdstoken(), "100", "1"), cookies_);
  json doc = json::parse(reply.body);
  ASSERT_EQ(doc["errno"], 0);
  ASSERT_EQ(doc["list"].size(), 2u);
  EXPECT_EQ(doc["nextpage"], 0);
  // The path is written like a listing's: non-ASCII as \u escapes, "/" as "\/".
  EXPECT_NE(reply.body.find("\"typicalPath\":\"\\/\\u6587 \\u4ef6\\u5939\\/\\ud83d\\ude00"),
            std::string::npos)
      << reply.body;

  const json& newest = doc["list"][0];
  EXPECT_EQ(newest["shareId"], second["shareid"]);  // the id the share call answered
  EXPECT_EQ(newest["fsIds"], json::array({21}));
  EXPECT_EQ(newest["shortlink"], second["link"]);
  // The stored path is unescaped once parsed; the escaping seen above is only on the wire.
  EXPECT_EQ(newest["typicalPath"], "/文 件夹/😀 a'b\"c\\d.txt");
  EXPECT_EQ(newest["passwd"], "k0o9");
  EXPECT_EQ(newest["expiredType"], 0);
  EXPECT_EQ(newest["expiredTime"], 0);
  EXPECT_EQ(newest["status"], kShareStatusValid);

  const json& older = doc["list"][1];
  EXPECT_EQ(older["shareId"], first["shareid"]);
  EXPECT_EQ(older["fsIds"], json::array({12}));
  EXPECT_EQ(older["typicalPath"], "/b.txt");
  EXPECT_EQ(older["passwd"], "ab7x");
  const std::int64_t created = older["ctime"];
  EXPECT_GE(created, before);
  EXPECT_LE(created, after);
  EXPECT_EQ(older["expiredType"], 7);
  // A 7-day share expires 7 × 86400 s after creation; the permanent one reads 0 for both expiry
  // fields.
  EXPECT_EQ(older["expiredTime"], created + 7 * 86400);
  EXPECT_EQ(older["status"], kShareStatusValid);

  const auto made = sim_->Shares();
  ASSERT_EQ(made.size(), 2u);
  // Shares() lists the shares oldest first, with the same ids and times as the records.
  EXPECT_EQ(made[0].shareId, first["shareid"]);
  EXPECT_EQ(made[0].path, "/b.txt");
  EXPECT_EQ(made[0].ctime, created);
}

TEST_F(SimRecordsTest, SeededRecordsPageByNumAndSayWhetherMoreFollow) {
  // 250 seeded shares, each with period 7.
  sim_->SeedShares(250, 7);
  ASSERT_EQ(sim_->SharesMade(), 250);
  std::set<std::uint64_t> ids;
  std::vector<std::string> paths;
  for (int page = 1; page <= 4; ++page) {
    json doc = RecordsPage(page);
    // 100 per page: 250 gives 100, 100 and 50, and page 4 is empty. nextpage is 1 only while more
    // follow.
    const std::size_t expected[] = {100, 100, 50, 0};
    ASSERT_EQ(doc["list"].size(), expected[page - 1]) << page;
    EXPECT_EQ(doc["nextpage"], page < 3 ? 1 : 0) << page;
    for (auto& entry : doc["list"]) {
      ids.insert(entry["shareId"].get<std::uint64_t>());
      paths.push_back(entry["typicalPath"]);
      EXPECT_EQ(entry["expiredTime"].get<std::int64_t>() - entry["ctime"].get<std::int64_t>(),
                7 * 86400);
    }
  }
  EXPECT_EQ(ids.size(), 250u);
  // The shareable items in listing order, depth first, again and again; the newest first.
  const std::vector<std::string> items = {
      "/文 件夹",   "/文 件夹/sub", "/文 件夹/sub/z", "/文 件夹/😀 a'b\"c\\d.txt",
      "/100% 完成", "/100% 完成/x", "/b.txt"};
  ASSERT_EQ(paths.size(), 250u);
  for (std::size_t k = 0; k < paths.size(); ++k) {
    // Seeds cycle through seven shareable items in listing order, and records are newest first, so
    // record k is seed 249 - k. For k = 0 that is item 249 mod 7 = 4, "/100% 完成".
    EXPECT_EQ(paths[k], items[(249 - k) % items.size()]) << k;
  }

  // num is capped at 100; a smaller one pages by itself.
  EXPECT_EQ(RecordsPage(1, 500)["list"].size(), 100u);
  // num 7, page 2: records 7 to 13 of the same order.
  json small = RecordsPage(2, 7);
  ASSERT_EQ(small["list"].size(), 7u);
  EXPECT_EQ(small["list"][0]["shareId"], RecordsPage(1)["list"][7]["shareId"]);
  EXPECT_TRUE(RecordsPage(1000000, 100)["list"].empty());

  // Seeded links open like made ones, and count towards the share limit.
  EXPECT_EQ(client_->Get(sim_->Shares()[0].link).status, 200);
  sim_->SetShareLimit(250);
  // The 250 seeded shares count towards a limit of 250, so the next share is refused.
  EXPECT_EQ(Errno(Share("12")), 110);
}

TEST_F(SimRecordsTest, RecordsAndCancelCheckSessionTokenMethodRefererAndTheExactForm) {
  sim_->SeedShares(3);
  const auto shares = sim_->Shares();
  const std::string token = sim_->bdstoken();
  const std::string id = std::to_string(shares[0].shareId);
  const std::string goodQuery =
      "channel=chunlei&clienttype=0&web=1&app_id=250528&bdstoken=" + token;
  // Records accept only GET, a page from 1, a decimal num, the members in exact order and nothing
  // after them. Cancel accepts only POST, the exact query, the https home Referer, and 1 to 100
  // known numeric ids with no blanks. A missing session or a wrong token gives -6.
  struct Case {
    const char* what;
    std::string method, url, body;
    std::vector<std::string> headers;
    bool signedIn;
    int expected;
  } cases[] = {
      {"records", "GET", RecordsUrl(token, "100", "1"), "", {}, true, 0},
      {"records, not signed in", "GET", RecordsUrl(token, "100", "1"), "", {}, false, -6},
      {"records, wrong token", "GET", RecordsUrl("abc", "100", "1"), "", {}, true, -6},
      {"records by POST", "POST", RecordsUrl(token, "100", "1"), "", {}, true, 2},
      {"records, page 0", "GET", RecordsUrl(token, "100", "0"), "", {}, true, 2},
      {"records, num not a number", "GET", RecordsUrl(token, "1e2", "1"), "", {}, true, 2},
      {"records, page before num",
       "GET",
       Https("/share/record?" + goodQuery + "&page=1&num=100&order=ctime&desc=1"),
       "",
       {},
       true,
       2},
      {"records, ascending",
       "GET",
       Https("/share/record?" + goodQuery + "&num=100&page=1&order=ctime&desc=0"),
       "",
       {},
       true,
       2},
      {"records, something after", "GET", RecordsUrl(token, "100", "1") + "&t=1", "", {}, true, 2},
      {"records, no paging", "GET", Https("/share/record?" + goodQuery), "", {}, true, 2},
      {"cancel, not signed in",
       "POST",
       CancelUrl(token),
       CancelBody({shares[0].shareId}),
       {Referer()},
       false,
       -6},
      {"cancel, wrong token",
       "POST",
       CancelUrl("abc"),
       CancelBody({shares[0].shareId}),
       {Referer()},
       true,
       -6},
      {"cancel by GET", "GET", CancelUrl(token), "", {Referer()}, true, 2},
      {"cancel, no referer",
       "POST",
       CancelUrl(token),
       CancelBody({shares[0].shareId}),
       {},
       true,
       2},
      {"cancel, http referer",
       "POST",
       CancelUrl(token),
       CancelBody({shares[0].shareId}),
       {"Referer: http://" + sim_->host() + "/disk/home?"},
       true,
       2},
      {"cancel, query with more",
       "POST",
       CancelUrl(token) + "&clienttype=0",
       CancelBody({shares[0].shareId}),
       {Referer()},
       true,
       2},
      {"cancel, unescaped brackets",
       "POST",
       CancelUrl(token),
       "shareid_list=[" + id + "]",
       {Referer()},
       true,
       2},
      {"cancel, blank after a comma",
       "POST",
       CancelUrl(token),
       "shareid_list=%5B" + id + ", " + std::to_string(shares[1].shareId) + "%5D",
       {Referer()},
       true,
       2},
      {"cancel, no id", "POST", CancelUrl(token), "shareid_list=%5B%5D", {Referer()}, true, 2},
      {"cancel, an id not a number",
       "POST",
       CancelUrl(token),
       "shareid_list=%5B" + id + ",x%5D",
       {Referer()},
       true,
       2},
      {"cancel, 101 ids",
       "POST",
       CancelUrl(token),
       CancelBody(std::vector<std::uint64_t>(101, shares[0].shareId)),
       {Referer()},
       true,
       2},
      // All or nothing: one unknown id refuses the whole call.
      {"cancel, one id unknown",
       "POST",
       CancelUrl(token),
       CancelBody({shares[0].shareId, 999}),
       {Referer()},
       true,
       2},
      {"cancel, 100 ids",
       "POST",
       CancelUrl(token),
       CancelBody(std::vector<std::uint64_t>(100, shares[1].shareId)),
       {Referer()},
       true,
       0},
  };
  for (auto& c : cases) {
    const std::string cookies = c.signedIn ? cookies_ : "";
    Reply reply = c.method == "GET" ? client_->Get(c.url, cookies, c.headers)
                                    : client_->Post(c.url, c.body, cookies, c.headers);
    EXPECT_EQ(Errno(reply), c.expected) << c.what << ": " << reply.body;
  }
  // Only the last call cancelled anything.
  EXPECT_EQ(Statuses(), (std::map<std::uint64_t, int>{{shares[0].shareId, kShareStatusValid},
                                                      {shares[1].shareId, kShareStatusCancelled},
                                                      {shares[2].shareId, kShareStatusValid}}));
}

TEST_F(SimRecordsTest, CancelledAndExpiredSharesStayInTheRecordsAndTheirLinksAreGone) {
  ASSERT_EQ(Errno(Share("12", "aaaa", "0")), 0);
  ASSERT_EQ(Errno(Share("21", "bbbb", "1")), 0);
  ASSERT_EQ(Errno(Share("22", "cccc", "0")), 0);
  ASSERT_EQ(Errno(Share("31", "dddd", "7")), 0);
  const auto made = sim_->Shares();
  ASSERT_EQ(Errno(Cancel({made[0].shareId})), 0);
  ASSERT_EQ(Errno(Cancel({made[0].shareId})), 0);  // cancelling again is no error
  // Both markers return true for a known share, and false for an unknown one, as below.
  EXPECT_TRUE(sim_->MarkShareExpired(made[1].shareId));
  EXPECT_TRUE(sim_->MarkShareExpired(made[2].shareId));  // a permanent one too
  EXPECT_TRUE(sim_->MarkShareCancelled(made[3].shareId));
  EXPECT_TRUE(sim_->MarkShareExpired(made[3].shareId));  // cancelled stays cancelled
  EXPECT_FALSE(sim_->MarkShareCancelled(999));
  EXPECT_FALSE(sim_->MarkShareExpired(999));

  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  json doc = RecordsPage(1);
  ASSERT_EQ(doc["list"].size(), 4u);
  std::map<std::uint64_t, json> byId;
  for (auto& entry : doc["list"]) byId[entry["shareId"]] = entry;
  EXPECT_EQ(byId[made[0].shareId]["status"], kShareStatusCancelled);
  EXPECT_EQ(byId[made[1].shareId]["status"], kShareStatusExpired);
  EXPECT_EQ(byId[made[2].shareId]["status"], kShareStatusExpired);
  EXPECT_EQ(byId[made[3].shareId]["status"], kShareStatusCancelled);
  // An expiry marked now says so, and a permanent share's no longer says 0.
  for (int k : {1, 2}) {
    // The expiry time was set when the share was marked, so it lies within the last minute.
    const std::int64_t expires = byId[made[k].shareId]["expiredTime"];
    EXPECT_LE(expires, now);
    EXPECT_GE(expires, now - 60);
  }
  // The permanent share keeps expiredType 0, although its expiredTime now holds a time.
  EXPECT_EQ(byId[made[2].shareId]["expiredType"], 0);

  const char* gone[] = {"取消", "过期", "过期", "取消"};
  for (int k = 0; k < 4; ++k) {
    // A dead link answers 404 with a page that names the share's state.
    Reply page = client_->Get(made[k].link);
    EXPECT_EQ(page.status, 404) << k;
    EXPECT_NE(page.body.find(gone[k]), std::string::npos) << k << page.body;
  }
  // A link of another share still opens.
  ASSERT_EQ(Errno(Share("12", "eeee", "0")), 0);
  EXPECT_EQ(client_->Get(sim_->Shares().back().link).status, 200);
}

TEST_F(SimRecordsTest, RecordsAndCancelTakeFaultsByPageAndByItem) {
  sim_->SeedShares(250);
  const auto shares = sim_->Shares();
  // A page of the records fails, the others are served.
  SimFault page2(SimFault::Mode::Html502, 0, 1);
  // page narrows the fault to records page 2, and times 1 spoils it once.
  page2.page = 2;
  sim_->AddFault(SimCall::Records, page2);
  EXPECT_EQ(RecordsPage(1)["list"].size(), 100u);
  EXPECT_EQ(client_->Get(RecordsUrl(sim_->bdstoken(), "100", "2"), cookies_).status, 502);
  EXPECT_EQ(RecordsPage(2)["list"].size(), 100u);

  // A cancel fault narrowed to an item spoils only calls naming a share of it, without effect.
  SimFault item(SimFault::Mode::Errno, 0, 1);
  item.errnoValue = 9;
  item.fsId = shares[5].fsId;
  sim_->AddFault(SimCall::Cancel, item);
  // This cancel names no share of that item, so it goes through.
  EXPECT_EQ(Errno(Cancel({shares[0].shareId, shares[1].shareId})), 0);
  // Shares 4 and 5 are both left valid, because the fault spoils the whole call.
  EXPECT_EQ(Errno(Cancel({shares[4].shareId, shares[5].shareId})), 9);
  auto statuses = Statuses();
  EXPECT_EQ(statuses[shares[0].shareId], kShareStatusCancelled);
  EXPECT_EQ(statuses[shares[4].shareId], kShareStatusValid);
  EXPECT_EQ(statuses[shares[5].shareId], kShareStatusValid);

  // Either call takes an errno fault; the account description names them "records" and "cancel".
  sim_->SetErrnoFault(SimCall::Records, 132, 1);
  EXPECT_EQ(Errno(client_->Get(RecordsUrl(sim_->bdstoken(), "100", "1"), cookies_)), 132);
  SimOptions options;
  options.accountJson = R"({"tree": [{"name": "a.txt", "fs_id": 7}],
    "faults": {"records": {"mode": "errno", "errno": -9, "times": 1},
               "cancel": {"mode": "html502", "times": 1}}})";
  StartWith(options);
  sim_->SeedShares(1);
  // The errno fault set in the description spoils the first records call, and the cancel fault the
  // first cancel.
  EXPECT_EQ(Errno(client_->Get(RecordsUrl(sim_->bdstoken(), "100", "1"), cookies_)), -9);
  EXPECT_EQ(Cancel({sim_->Shares()[0].shareId}).status, 502);
  EXPECT_EQ(Errno(Cancel({sim_->Shares()[0].shareId})), 0);
}

TEST_F(SimRecordsTest, SecurityCheckAnswers132ToEveryApiCallOfASignedInSession) {
  sim_->SeedShares(1);
  const std::string task = StartSizeTask("/文 件夹");
  const std::string quota = Https("/api/quota?bdstoken=" + sim_->bdstoken());
  auto errnos = [&](const std::string& cookies) {
    return std::vector<int>{
        Errno(client_->Get(Https("/api/list?dir=%2F&page=1&num=1000"), cookies)),
        Errno(client_->Get(quota, cookies)),
        Errno(client_->Post(ShareUrl(sim_->bdstoken()), ShareBody("12"), cookies, {Referer()})),
        Errno(client_->Post(DirSizeUrl(), "list=[{\"path\":\"%2Fb.txt\"}]", cookies)),
        Errno(client_->Get(TaskQueryUrl(task), cookies)),
        Errno(client_->Get(RecordsUrl(sim_->bdstoken(), "100", "1"), cookies)),
        Errno(client_->Post(CancelUrl(sim_->bdstoken()), CancelBody({sim_->Shares()[0].shareId}),
                            cookies, {Referer()})),
    };
  };
  sim_->SetSecurityCheck(true);
  // With the check on, all seven calls answer 132 to a signed-in session, and nothing takes
  // effect.
  EXPECT_EQ(errnos(cookies_), std::vector<int>(7, 132));
  EXPECT_EQ(errnos(""), std::vector<int>(7, -6));  // a session comes first
  EXPECT_EQ(sim_->SharesMade(), 1);
  // The home page still shows the session's token.
  EXPECT_NE(client_->Get(Https("/disk/home"), cookies_).body.find(sim_->bdstoken()),
            std::string::npos);
  sim_->SetSignedOut(true);
  // The signed-out switch takes precedence over the security check.
  EXPECT_EQ(errnos(cookies_), std::vector<int>(7, -6));
  sim_->SetSignedOut(false);
  sim_->SetSecurityCheck(false);
  EXPECT_EQ(errnos(cookies_), std::vector<int>(7, 0));
}

// --- The demo account ------------------------------------------------------------------------

TEST(SimDemoTest, DemoAccountHoldsTheAwkwardItems) {
  Simulator sim;
  ASSERT_TRUE(sim.Start()) << sim.lastError();
  std::string cookies = CookieHeader(sim.SignIn());
  Client client(sim.caFile());
  // Walk the whole tree through the listing call.
  std::vector<std::string> pending = {""};
  std::map<std::string, json> items;  // path -> entry
  while (!pending.empty()) {
    std::string path = pending.back();
    pending.pop_back();
    json doc = json::parse(
        client.Get("https://" + sim.host() + "/api/list?dir=%2F" + Hex(path), cookies).body);
    ASSERT_EQ(doc["errno"], 0) << path;
    for (auto& entry : doc["list"]) {
      items[entry["path"]] = entry;
      if (entry["isdir"] == 1) pending.push_back(entry["path"]);
    }
  }
  // The demo tree holds between 55 and 80 items.
  EXPECT_GE(items.size(), 55u);
  EXPECT_LE(items.size(), 80u);
  auto hasName = [&](auto predicate) {
    for (auto& [path, entry] : items) {
      std::string name = entry["server_filename"];
      if (predicate(name)) return true;
    }
    return false;
  };
  auto contains = [](const char* part) {
    return [part](const std::string& name) { return name.find(part) != std::string::npos; };
  };
  EXPECT_TRUE(hasName(contains(" ")));
  EXPECT_TRUE(hasName(contains("'")));
  EXPECT_TRUE(hasName(contains("100%41")));
  EXPECT_TRUE(hasName(contains("======")));
  EXPECT_TRUE(hasName(contains("【")));
  EXPECT_TRUE(hasName(contains("】")));
  EXPECT_TRUE(hasName(contains("\xF0\x9F")));  // an emoji
  EXPECT_TRUE(hasName(contains("报告")));
  bool noDotFile = false, threeBillion = false, fiveTebi = false;
  std::size_t deepest = 0, courseFiles = 0;
  for (auto& [path, entry] : items) {
    std::string name = entry["server_filename"];
    if (entry["isdir"] == 0 && name.find('.') == std::string::npos) noDotFile = true;
    if (entry["size"] == 3000000000ULL) threeBillion = true;
    if (entry["size"] == 5497558138880ULL) fiveTebi = true;
    // The number of slashes is the depth: "/a/b/c/d/e" has five.
    deepest = std::max<std::size_t>(deepest, std::count(path.begin(), path.end(), '/'));
    if (entry["isdir"] == 0 && path.rfind("/课程 合集/", 0) == 0) ++courseFiles;
  }
  EXPECT_TRUE(noDotFile);
  EXPECT_TRUE(threeBillion);
  EXPECT_TRUE(fiveTebi);
  // A nested tree to import whole: files five levels down, some tens of them in one folder.
  EXPECT_EQ(deepest, 5u);
  EXPECT_GE(courseFiles, 20u);
  EXPECT_FALSE(sim.accountName().empty());
  EXPECT_GE(static_cast<unsigned char>(sim.accountName()[0]), 0xE0);  // Chinese characters
}

TEST(SimDemoTest, DemoFoldersFinishAfterThreePollsOrNeverAndOneItemIsLocked) {
  Simulator sim;
  ASSERT_TRUE(sim.Start());
  std::string cookies = CookieHeader(sim.SignIn());
  Client client(sim.caFile());
  auto polls = [&](const std::string& path) {
    Reply task = client.Post("http://" + sim.host() + "/api/dirsize",
                             "list=[{\"path\":\"" + KeepUnreserved(path) + "\"}]", cookies);
    std::string id = std::to_string(json::parse(task.body)["taskid"].get<std::uint64_t>());
    for (int poll = 1; poll <= 20; ++poll) {
      json doc = json::parse(
          client.Get("http://" + sim.host() + "/api/taskquery?taskid=" + id, cookies).body);
      if (!doc["list"].empty()) return poll;
    }
    // -1 when 20 polls bring no size.
    return -1;
  };
  EXPECT_EQ(polls("/我的资源"), 4);  // three "running" answers, then the size
  EXPECT_EQ(polls("/备份"), -1);

  std::uint64_t locked = sim.FsIdOf("/我的资源/电影 合集/版权受限 影片.mp4");
  ASSERT_NE(locked, 0u);
  Reply reply = client.Post("https://" + sim.host() + "/share/set?bdstoken=" + sim.bdstoken(),
                            "schannel=4&channel_list=%5B%5D&period=0&pwd=4821&fid_list=%5B" +
                                std::to_string(locked) + "%5D",
                            cookies, {"Referer: https://" + sim.host() + "/disk/home?"});
  // The demo's locked item refuses sharing with 115.
  EXPECT_NE(reply.body.find("\"errno\":115"), std::string::npos) << reply.body;
}

}  // namespace
}  // namespace corvina::sim
