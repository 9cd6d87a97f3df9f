// Calls through a connection pool against keep-alive servers on 127.0.0.1 that count the
// connections they accept, hold open and resume: reuse, threads, the origin and trust a pool
// serves, servers that close kept connections, and calls that fail on a kept connection.
#include "http/connection_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/http_request.h"
#include "temp_folder.h"
#include "test_peers.h"

namespace corvina {
namespace {

using namespace std::chrono_literals;
using testing::KeepAliveServer;
using testing::RequestBody;

std::string RequestLine(const std::string& request) {
  return request.substr(0, request.find("\r\n"));
}

// Answers every request with its own request line, so a call that read another call's answer
// shows (a HEAD answer announces it and leaves it out).
KeepAliveServer::Reply Echo(const KeepAliveServer::Request& request) {
  const std::string answer = KeepAliveServer::Answer(RequestLine(request.text));
  if (request.text.rfind("HEAD ", 0) == 0) return {answer.substr(0, answer.find("\r\n\r\n") + 4)};
  return {answer};
}

// A test CA and its server certificates, made once for the process.
const testing::TlsFiles& Tls() {
  static const testing::TempFolder dir{"corvina-pool"};
  static const testing::TlsFiles files = testing::MakeTlsFiles(dir.path());
  return files;
}

std::shared_ptr<ConnectionPool> PoolFor(const KeepAliveServer& server,
                                        ConnectionPoolLimits limits = {}) {
  return std::make_shared<ConnectionPool>(server.url(), Tls().caCert, "", limits);
}

// A call as the netdisk client makes them: the test CA trusted for the server alone.
HttpRequestParams Call(const KeepAliveServer& server, const std::string& path,
                       std::shared_ptr<ConnectionPool> pool) {
  HttpRequestParams params;
  params.url = server.url(path);
  params.trustedCaFile = Tls().caCert;
  params.timeoutSeconds = 10;
  params.pool = std::move(pool);
  return params;
}

TEST(ConnectionPool, CallsThroughOnePoolGoOverOneConnection) {
  KeepAliveServer server(Echo, &Tls());
  auto pool = PoolFor(server);
  std::string cookies = "BDUSS=s1";
  for (int i = 0; i < 30; ++i) {
    // The three kinds of call the netdisk client makes: a form POST with the cookie text, a
    // GET, a bare session read.
    const std::string path = "/call/" + std::to_string(i);
    HttpRequestParams params = Call(server, path, pool);
    std::string expected = "GET " + path + " HTTP/1.1";
    if (i % 3 == 0) {
      params.method = HttpMethod::Post;
      params.postData = "fid_list=%5B" + std::to_string(i) + "%5D";
      params.cookies = &cookies;
      expected = "POST " + path + " HTTP/1.1";
    } else if (i % 3 == 2) {
      params.bare = true;
    }
    HttpResponse response;
    EXPECT_EQ(HttpRequest(params, &response), expected);
    EXPECT_EQ(response.status, "200 OK") << path;
  }
  EXPECT_EQ(server.accepted(), 1);
  EXPECT_EQ(server.open(), 1);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 30u);
  EXPECT_EQ(RequestBody(requests[27].text), "fid_list=%5B27%5D");
  EXPECT_EQ(testing::HeaderValue(requests[27].text, "Cookie"), "BDUSS=s1");

  // The pool's connection goes with the pool.
  pool.reset();
  EXPECT_EQ(server.OpenOnceAtMost(0, 5s), 0);

  // Without a pool each call has a connection of its own, closed at its end.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(HttpRequest(Call(server, "/own", nullptr)), "GET /own HTTP/1.1");
  EXPECT_EQ(server.accepted(), 4);
  EXPECT_EQ(server.OpenOnceAtMost(0, 5s), 0);
}

TEST(ConnectionPool, NewConnectionsResumeTheTlsSessionOfEarlierOnes) {
  // Every answer closes its connection, so each call needs a new one.
  KeepAliveServer server(
      [](const KeepAliveServer::Request& request) {
        auto reply = Echo(request);
        reply.close = true;
        return reply;
      },
      &Tls());
  auto pool = PoolFor(server);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(HttpRequest(Call(server, "/r", pool)), "GET /r HTTP/1.1");
  EXPECT_EQ(server.accepted(), 5);
  EXPECT_EQ(server.resumed(), 4);
  // Calls without the pool keep nothing, sessions included.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(HttpRequest(Call(server, "/r", nullptr)), "GET /r HTTP/1.1");
  EXPECT_EQ(server.accepted(), 7);
  EXPECT_EQ(server.resumed(), 4);
}

TEST(ConnectionPool, CallsFromFourThreadsAtOnce) {
  struct Case {
    int connections;  // the pool's limit
  };
  for (const Case c : {Case{4}, Case{2}}) {
    KeepAliveServer server(Echo, &Tls());
    auto pool = PoolFor(server, {c.connections, 50s});
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        std::string cookies = "t=" + std::to_string(t);
        for (int i = 0; i < 40; ++i) {
          const std::string path = "/t" + std::to_string(t) + "/" + std::to_string(i);
          HttpRequestParams params = Call(server, path, pool);
          params.method = i % 2 == 0 ? HttpMethod::Post : HttpMethod::Get;
          params.postData = "n=" + std::to_string(i);
          params.cookies = &cookies;
          const std::string expected = (i % 2 == 0 ? "POST " : "GET ") + path + " HTTP/1.1";
          if (HttpRequest(params) != expected) ++wrong;
        }
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0) << c.connections;
    EXPECT_EQ(server.requests().size(), 160u) << c.connections;
    // A call that found every slot taken had a connection of its own, closed at its end.
    EXPECT_LE(server.OpenOnceAtMost(c.connections, 5s), c.connections) << c.connections;
    if (c.connections == 4) {
      EXPECT_LE(server.accepted(), 4);
    }
  }
}

TEST(ConnectionPool, APoolRefusesCallsForAnotherOriginOrTrust) {
  KeepAliveServer server(Echo, &Tls());
  KeepAliveServer other(Echo, &Tls());
  const std::string port = std::to_string(server.port());
  const testing::TempFolder dir{"corvina-pool"};
  const std::string otherCa = (dir.path() / "same-ca-elsewhere.pem").string();
  std::filesystem::copy_file(Tls().caCert, otherCa);
  auto pool = PoolFor(server);
  struct Case {
    const char* what;
    std::string url;
    std::string caFile;
    std::string caHost;
    std::string proxy;
    bool served;
  };
  const std::vector<Case> cases = {
      {"another port", other.url("/x"), Tls().caCert, "", "", false},
      {"another name for the same host", "https://localhost:" + port + "/x", Tls().caCert, "", "",
       false},
      {"plain http to the same port", "http://127.0.0.1:" + port + "/x", Tls().caCert, "", "",
       false},
      {"no extra certificate", server.url("/x"), "", "", "", false},
      {"the same certificate in another file", server.url("/x"), otherCa, "", "", false},
      {"the certificate for another port", server.url("/x"), Tls().caCert,
       "127.0.0.1:" + std::to_string(other.port()), "", false},
      {"through a proxy", server.url("/x"), Tls().caCert, "", "127.0.0.1:" + port, false},
      {"the pool's own trust, its host named", server.url("/x"), Tls().caCert, "127.0.0.1:" + port,
       "", true},
  };
  for (const auto& c : cases) {
    HttpRequestParams params;
    params.url = c.url;
    params.trustedCaFile = c.caFile;
    params.trustedCaHost = c.caHost;
    params.proxy = c.proxy;
    params.pool = pool;
    HttpResponse response;
    EXPECT_EQ(HttpRequest(params, &response), c.served ? "GET /x HTTP/1.1" : "") << c.what;
    EXPECT_EQ(response.error, c.served ? TransportError::None : TransportError::Setup) << c.what;
    if (!c.served) {
      EXPECT_EQ(response.failedStep, FailedStep::NoRequest) << c.what;
    }
    EXPECT_FALSE(response.requestSent) << c.what;
  }
  // Nothing was sent anywhere but by the one call the pool served.
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.accepted(), 1);
  EXPECT_EQ(other.accepted(), 0);
}

TEST(ConnectionPool, ARedirectElsewhereNeitherTakesNorLeavesAPooledConnection) {
  KeepAliveServer elsewhere(Echo);
  const std::string landing = elsewhere.url("/landing");
  KeepAliveServer home([&](const KeepAliveServer::Request& request) {
    if (RequestLine(request.text) != "GET /go HTTP/1.1") return Echo(request);
    return KeepAliveServer::Reply{"HTTP/1.1 302 Found\r\nLocation: " + landing +
                                  "\r\nContent-Length: 0\r\n\r\n"};
  });
  auto pool = std::make_shared<ConnectionPool>(home.url());
  for (int i = 1; i <= 2; ++i) {
    HttpRequestParams params;
    params.url = home.url("/go");
    params.pool = pool;
    EXPECT_EQ(HttpRequest(params), "GET /landing HTTP/1.1") << i;
    EXPECT_EQ(elsewhere.accepted(), i);  // never the connection of the call before
    EXPECT_EQ(elsewhere.OpenOnceAtMost(0, 5s), 0) << i;
  }
  HttpRequestParams params;
  params.url = home.url("/home");
  params.pool = pool;
  EXPECT_EQ(HttpRequest(params), "GET /home HTTP/1.1");
  EXPECT_EQ(home.accepted(), 1);
  EXPECT_EQ(home.open(), 1);
}

TEST(ConnectionPool, AServerThatClosesIdleConnections) {
  for (const HttpMethod method : {HttpMethod::Get, HttpMethod::Post}) {
    const char* what = method == HttpMethod::Get ? "GET" : "POST";
    KeepAliveServer server(Echo, &Tls(), /*idleLimit=*/200ms);
    auto pool = PoolFor(server);
    for (int i = 0; i < 2; ++i) {
      HttpRequestParams params = Call(server, "/idle", pool);
      params.method = method;
      params.postData = "a=1";
      HttpResponse response;
      EXPECT_EQ(HttpRequest(params, &response), std::string(what) + " /idle HTTP/1.1") << what;
      EXPECT_EQ(response.error, TransportError::None) << what;
      // The server closes the kept connection before the next call comes.
      if (i == 0) {
        EXPECT_EQ(server.OpenOnceAtMost(0, 5s), 0) << what;
      }
    }
    EXPECT_EQ(server.accepted(), 2) << what;
    EXPECT_EQ(server.requests().size(), 2u) << what;
  }
}

TEST(ConnectionPool, AKeptConnectionClosedWithoutAnAnswerResendsOnlyAQuestion) {
  struct Case {
    HttpMethod method;
    const char* verb;
    bool answered;
    size_t requests;  // the server received, the first call's included
  };
  for (const auto& c :
       {Case{HttpMethod::Get, "GET", true, 3}, Case{HttpMethod::Head, "HEAD", true, 3},
        Case{HttpMethod::Post, "POST", false, 2}, Case{HttpMethod::Put, "PUT", false, 2},
        Case{HttpMethod::Delete, "DELETE", false, 2}}) {
    // The second request on the first connection is read, then the connection is closed.
    KeepAliveServer server(
        [](const KeepAliveServer::Request& request) {
          if (request.connection == 0 && request.index == 1) {
            return KeepAliveServer::Reply{"", 0ms, /*close=*/true};
          }
          return Echo(request);
        },
        &Tls());
    auto pool = PoolFor(server);
    EXPECT_EQ(HttpRequest(Call(server, "/first", pool)), "GET /first HTTP/1.1") << c.verb;
    HttpRequestParams params = Call(server, "/second", pool);
    params.method = c.method;
    params.postData = "fid_list=%5B1%5D";
    HttpResponse response;
    const std::string body = HttpRequest(params, &response);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), c.requests) << c.verb;
    EXPECT_EQ(RequestLine(requests.back().text), std::string(c.verb) + " /second HTTP/1.1");
    if (c.answered) {
      // Sent again on a new connection, and answered there.
      EXPECT_EQ(response.error, TransportError::None) << c.verb;
      EXPECT_EQ(requests.back().connection, 1) << c.verb;
      if (c.method == HttpMethod::Get) {
        EXPECT_EQ(body, "GET /second HTTP/1.1");
      }
    } else {
      // Sent once: the server may have acted on it, and the call says so.
      EXPECT_EQ(body, "") << c.verb;
      EXPECT_EQ(response.error, TransportError::BrokenOff) << c.verb;
      EXPECT_TRUE(response.requestSent) << c.verb;
    }
    // The pool goes on with a connection that works.
    EXPECT_EQ(HttpRequest(Call(server, "/third", pool)), "GET /third HTTP/1.1") << c.verb;
  }
}

TEST(ConnectionPool, ACallThatFailsOnAKeptConnectionLeavesItUnused) {
  struct Case {
    const char* what;
    KeepAliveServer::Reply reply;  // to the failing call
    int deadlineSeconds;
    std::size_t maxBodyBytes;
    bool cancel;
    TransportError error;
    std::string body;  // what the failed call returns
  };
  const std::string partial = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab";
  const std::vector<Case> cases = {
      {"cancelled while the body comes", {partial, 5s}, 0, 0, true, TransportError::Cancelled, ""},
      {"past its deadline", {partial, 5s}, 1, 0, false, TransportError::Timeout, "ab"},
      {"longer than its limit",
       {KeepAliveServer::Answer(std::string(1000, 'x'))},
       0,
       100,
       false,
       TransportError::TooLarge,
       ""},
      {"broken off", {partial, 0ms, true}, 0, 0, false, TransportError::BrokenOff, "ab"},
  };
  for (const auto& c : cases) {
    KeepAliveServer server(
        [&](const KeepAliveServer::Request& request) {
          return RequestLine(request.text) == "GET /fail HTTP/1.1" ? c.reply : Echo(request);
        },
        &Tls());
    auto pool = PoolFor(server);
    EXPECT_EQ(HttpRequest(Call(server, "/ok", pool)), "GET /ok HTTP/1.1") << c.what;

    std::atomic<bool> cancel{false};
    HttpRequestParams params = Call(server, "/fail", pool);
    params.deadlineSeconds = c.deadlineSeconds;
    params.maxBodyBytes = c.maxBodyBytes;
    params.cancel = &cancel;
    std::thread canceller([&] {
      if (!c.cancel) return;
      while (server.requests().size() < 2) std::this_thread::sleep_for(5ms);
      std::this_thread::sleep_for(100ms);
      cancel = true;
    });
    HttpResponse response;
    EXPECT_EQ(HttpRequest(params, &response), c.body) << c.what;
    canceller.join();
    EXPECT_EQ(response.error, c.error) << c.what;
    EXPECT_EQ(server.requests().back().connection, 0) << c.what;  // it ran on the kept one

    // The next call reads its own answer, on a new connection.
    EXPECT_EQ(HttpRequest(Call(server, "/after", pool)), "GET /after HTTP/1.1") << c.what;
    EXPECT_EQ(server.requests().back().connection, 1) << c.what;
  }
}

TEST(ConnectionPool, IdleConnectionsCloseAndThePoolOutlivesItsCallsInFlight) {
  KeepAliveServer server(
      [](const KeepAliveServer::Request& request) {
        if (RequestLine(request.text) == "GET /slow HTTP/1.1") std::this_thread::sleep_for(300ms);
        return Echo(request);
      },
      &Tls());
  auto pool = PoolFor(server, {4, 300ms});
  EXPECT_EQ(HttpRequest(Call(server, "/a", pool)), "GET /a HTTP/1.1");
  EXPECT_EQ(server.open(), 1);
  // Closed by the pool after its idle time, long before the server's own limit (10 s).
  EXPECT_EQ(server.OpenOnceAtMost(0, 5s), 0);
  EXPECT_EQ(HttpRequest(Call(server, "/b", pool)), "GET /b HTTP/1.1");
  EXPECT_EQ(server.accepted(), 2);

  // The owner lets go while a call is in flight: the call ends normally, and the pool with
  // its connection goes when the call is done with it.
  const std::weak_ptr<ConnectionPool> watch = pool;
  std::string body;
  std::thread caller([&, params = Call(server, "/slow", pool)] { body = HttpRequest(params); });
  while (server.requests().size() < 3) std::this_thread::sleep_for(5ms);
  pool.reset();
  caller.join();
  EXPECT_EQ(body, "GET /slow HTTP/1.1");
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(server.OpenOnceAtMost(0, 5s), 0);
}

}  // namespace
}  // namespace corvina
