// The session's bare read (listing, capacity) against a TLS server that would speak HTTP/2
// with any client offering it: what the read offers and sends, and where the cookies its
// answers set end up.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../http/test_peers.h"
#include "http/cookies.h"
#include "netdisk/netdisk.h"
#include "temp_folder.h"

namespace corvina::netdisk {
namespace {

struct Seen {
  std::mutex mutex;
  std::vector<std::vector<std::string>> alpnOffers;  // per handshake
  std::vector<std::string> versions;
  std::vector<std::set<std::string>> headerNames;
  std::vector<std::string> cookieLines;
};

// Records the protocols the client offers and picks HTTP/2 whenever it is among them.
int SelectAlpn(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
               unsigned int inLength, void* arg) {
  auto& seen = *static_cast<Seen*>(arg);
  std::vector<std::string> offered;
  int chosen = SSL_TLSEXT_ERR_NOACK;
  for (unsigned int i = 0; i < inLength;) {
    const unsigned length = in[i];
    offered.emplace_back(reinterpret_cast<const char*>(in + i + 1), length);
    if (offered.back() == "h2") {
      *out = in + i + 1;
      *outLength = static_cast<unsigned char>(length);
      chosen = SSL_TLSEXT_ERR_OK;
    }
    i += 1 + length;
  }
  std::lock_guard lock(seen.mutex);
  seen.alpnOffers.push_back(std::move(offered));
  return chosen;
}

TEST(SessionRead, SpeaksHttp11SendsHostAndCookiesOnlyAndKeepsTheCookiesItsAnswersSet) {
  testing::TempFolder dir;
  const testing::TlsFiles tls = testing::MakeTlsFiles(dir.path());
  Seen seen;
  httplib::SSLServer server(tls.serverCert.c_str(), tls.serverKey.c_str());
  SSL_CTX_set_alpn_select_cb(server.ssl_context(), SelectAlpn, &seen);
  server.Get("/api/list", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(seen.mutex);
      seen.versions.push_back(req.version);
      std::set<std::string> names;
      for (const auto& [name, value] : req.headers) {
        // httplib's own notes on the connection, not headers that came.
        if (name.rfind("REMOTE_", 0) != 0 && name.rfind("LOCAL_", 0) != 0) names.insert(name);
      }
      seen.headerNames.push_back(names);
      seen.cookieLines.push_back(req.get_header_value("Cookie"));
    }
    res.set_header("Set-Cookie", "PANPSC=p1; Path=/");
    res.set_header("Set-Cookie", "sec=s1; Path=/api; Secure; HttpOnly");
    res.set_header("Set-Cookie", "foreign=f1; Domain=other.test; Path=/");
    res.set_header("Set-Cookie", "BAIDUID=; Path=/; Max-Age=0");
    res.set_content(R"({"errno":0,"list":[]})", "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  Session api(Settings{"127.0.0.1:" + std::to_string(port), tls.caCert});
  api.cookies().Set(Cookie{"BDUSS", "session", "127.0.0.1", "/", false, true});
  api.cookies().Set(Cookie{"BAIDUID", "b", "127.0.0.1", "/", false, false});
  EXPECT_TRUE(api.SignIn("0123456789abcdef0123456789abcdef", "account"));
  const Listing first = ListFolder(api, "");
  const Listing second = ListFolder(api, "/a");
  server.stop();
  serving.join();

  EXPECT_FALSE(first.failure.has_value());
  EXPECT_FALSE(second.failure.has_value());
  std::lock_guard lock(seen.mutex);
  ASSERT_EQ(seen.versions.size(), 2u);
  ASSERT_FALSE(seen.alpnOffers.empty());
  for (const auto& offer : seen.alpnOffers) {
    EXPECT_EQ(offer, std::vector<std::string>{"http/1.1"});
  }
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(seen.versions[i], "HTTP/1.1");
    EXPECT_EQ(seen.headerNames[i], (std::set<std::string>{"Host", "Cookie"}));
  }
  EXPECT_EQ(seen.cookieLines[0], "BDUSS=session; BAIDUID=b");
  // The first answer's cookies went into the session's jar: the next read carries them,
  // BAIDUID is gone, the cookie for another site was refused.
  EXPECT_EQ(seen.cookieLines[1], "sec=s1; BDUSS=session; PANPSC=p1");
  for (const auto& c : api.cookies().Snapshot()) EXPECT_NE(c.name, "foreign");
}

}  // namespace
}  // namespace corvina::netdisk
