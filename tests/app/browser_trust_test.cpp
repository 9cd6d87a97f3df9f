// What the login window takes from the browser, without a browser.
#include <gtest/gtest.h>

#include <QNetworkCookie>
#include <QSslCertificate>

#include "app/browser_trust.h"
#include "http/cookies.h"
#include "sim/certificate.h"

namespace corvina::app {
namespace {

TEST(SignInCapture, HomePageAddress) {
  EXPECT_EQ(HomePageUrl("127.0.0.1:8443").toString(QUrl::FullyEncoded),
            "https://127.0.0.1:8443/disk/home#list/path=%2F&vmode=list");
}

// Makes two fresh certificates for each test, so that one can be the trusted certificate and the
// other any certificate the trust was not configured with.
class CertificateTrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // An ASSERT in SetUp ends the test when a certificate cannot be made, and the error says why.
    ASSERT_TRUE(trusted.Create(&error)) << error;
    ASSERT_TRUE(other.Create(&error)) << error;
  }
  // Reads the first certificate in the identity's file. value(0) gives a null certificate when the
  // file holds none, which the trust test checks for the trusted one.
  static QSslCertificate Load(const sim::ServerIdentity& id) {
    return QSslCertificate::fromPath(QString::fromStdString(id.certificateFile())).value(0);
  }
  sim::ServerIdentity trusted, other;
};

// The cases show what acceptance needs: https, exactly the configured host name and port, and the
// trusted certificate first in the chain. Whatever follows it in the chain does not matter.
TEST_F(CertificateTrustTest, AcceptsOnlyTheConfiguredCertificateOnTheConfiguredHost) {
  const CertificateTrust trust("127.0.0.1:8443", trusted.certificateFile());
  ASSERT_TRUE(trust.HasCertificate());
  const QSslCertificate good = Load(trusted);
  const QSslCertificate bad = Load(other);
  ASSERT_FALSE(good.isNull());
  struct Case {
    const char* url;
    QList<QSslCertificate> chain;
    bool accepted;
  };
  // Each case differs from the first in one thing only, so a wrong answer points at the rule it
  // breaks.
  const Case cases[] = {
      {"https://127.0.0.1:8443/disk/home", {good}, true},
      {"https://127.0.0.1:8443/disk/home", {good, bad}, true},
      {"https://127.0.0.1:8443/disk/home", {bad}, false},        // another certificate
      {"https://127.0.0.1:8443/disk/home", {bad, good}, false},  // trusted one not first
      {"https://127.0.0.1:9443/disk/home", {good}, false},       // another port
      {"https://localhost:8443/disk/home", {good}, false},       // another host name
      {"https://127.0.0.1:8443/", {}, false},                    // no chain
      {"http://127.0.0.1:8443/", {good}, false},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE adds the case's address to any failure reported in the loop body.
    SCOPED_TRACE(c.url);
    EXPECT_EQ(trust.Accepts(QUrl(c.url), c.chain), c.accepted);
  }
  // A host without a port means 443.
  const CertificateTrust defaultPort("pan.example", trusted.certificateFile());
  EXPECT_TRUE(defaultPort.Accepts(QUrl("https://pan.example/disk/home"), {good}));
  EXPECT_FALSE(defaultPort.Accepts(QUrl("https://pan.example:8443/"), {good}));
}

// An empty path and a path to no file both leave the trust without a certificate, and then even
// the fixture's own certificate is refused.
TEST_F(CertificateTrustTest, NoCertificateFileTrustsNothing) {
  const QSslCertificate good = Load(trusted);
  for (const std::string& file : {std::string(), std::string("/nonexistent/ca.pem")}) {
    const CertificateTrust trust("127.0.0.1:8443", file);
    EXPECT_FALSE(trust.HasCertificate());
    EXPECT_FALSE(trust.Accepts(QUrl("https://127.0.0.1:8443/"), {good}));
  }
}

// The session's jar keeps each cookie's flags, domain and path, and drops any cookie for another
// domain.
TEST(CookieMirror, CarriesHttpOnlySecureAndHostOnlyCookiesAndRemovals) {
  CookieJar store("127.0.0.1:8443");  // the session's jar: cookies for its host only
  QNetworkCookie session("BDUSS", "secret-value");
  session.setDomain(".127.0.0.1");
  session.setPath("/");
  session.setHttpOnly(true);
  session.setSecure(true);
  QNetworkCookie hostOnly("PANWEB", "1");
  hostOnly.setDomain("127.0.0.1");
  hostOnly.setPath("/disk");
  QNetworkCookie elsewhere("BAIDUID", "x");
  elsewhere.setDomain(".passport.example");
  MirrorCookieAdded(store, session);
  MirrorCookieAdded(store, hostOnly);
  MirrorCookieAdded(store, elsewhere);  // a cookie the host would never be sent: not kept
  auto cookies = store.Snapshot();
  ASSERT_EQ(cookies.size(), 2u);
  // The test does not rely on the jar's order; it finds each cookie by its name.
  const auto& a = cookies[0].name == "BDUSS" ? cookies[0] : cookies[1];
  const auto& b = cookies[0].name == "BDUSS" ? cookies[1] : cookies[0];
  EXPECT_EQ(a.value, "secret-value");
  EXPECT_EQ(a.domain, ".127.0.0.1");
  EXPECT_TRUE(a.httpOnly);
  EXPECT_TRUE(a.secure);
  EXPECT_EQ(b.domain, "127.0.0.1");
  EXPECT_EQ(b.path, "/disk");
  EXPECT_FALSE(b.httpOnly);

  // A changed value replaces the cookie; a removal drops only that cookie.
  session.setValue("renewed");
  // The same name, domain and path replace the value rather than add a second cookie; otherwise
  // two would remain after the removal.
  MirrorCookieAdded(store, session);
  MirrorCookieRemoved(store, hostOnly);
  cookies = store.Snapshot();
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_EQ(cookies[0].value, "renewed");
}

}  // namespace
}  // namespace corvina::app
