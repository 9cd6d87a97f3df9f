/*
 * Bridges the embedded browser's Qt types to the program's own. CertificateTrust keeps one
 * lowercased host, a port and the first certificate of a PEM file, and accepts a chain only for
 * https to that host and port whose leaf equals it; the mirror functions copy browser cookie
 * changes into a CookieJar.
 */
#include "app/browser_trust.h"

#include <QNetworkCookie>

#include "http/cookies.h"
#include "netdisk/sign_in.h"

namespace corvina::app {

namespace {

void SplitHost(const std::string& hostPort, QString* host, int* port) {
  const QString text = QString::fromStdString(hostPort);
  const int colon = text.lastIndexOf(':');
  bool numeric = false;
  // A numeric tail after the last colon is the port ("localhost:8443" gives 8443); otherwise the
  // whole text is the host, on 443. Because colon must be above 0, a leading colon is never split.
  const int parsed = colon > 0 ? text.mid(colon + 1).toInt(&numeric) : 0;
  if (numeric) {
    *host = text.left(colon).toLower();
    *port = parsed;
  } else {
    *host = text.toLower();
    *port = 443;
  }
}

Cookie ToCookie(const QNetworkCookie& cookie) {
  Cookie out;
  out.name = cookie.name().toStdString();
  out.value = cookie.value().toStdString();
  out.domain = cookie.domain().toStdString();
  out.path = cookie.path().isEmpty() ? std::string("/") : cookie.path().toStdString();
  out.secure = cookie.isSecure();
  out.httpOnly = cookie.isHttpOnly();
  return out;
}

}  // namespace

CertificateTrust::CertificateTrust(const std::string& host, const std::string& caFile) {
  SplitHost(host, &host_, &port_);
  if (!caFile.empty()) {
    const QList<QSslCertificate> certs =
        QSslCertificate::fromPath(QString::fromStdString(caFile), QSsl::Pem);
    // If no certificate is read, trusted_ stays null and Accepts refuses every chain.
    if (!certs.isEmpty()) trusted_ = certs.first();
  }
}

bool CertificateTrust::Accepts(const QUrl& url, const QList<QSslCertificate>& chain) const {
  if (trusted_.isNull() || chain.isEmpty()) return false;
  if (url.scheme() != "https") return false;
  // url.port(443) counts a URL without a port as 443, matching SplitHost's default.
  if (url.host().toLower() != host_ || url.port(443) != port_) return false;
  return chain.first() == trusted_;
}

void MirrorCookieAdded(CookieJar& jar, const QNetworkCookie& cookie) { jar.Set(ToCookie(cookie)); }

void MirrorCookieRemoved(CookieJar& jar, const QNetworkCookie& cookie) {
  const Cookie c = ToCookie(cookie);
  jar.Remove(c.name, c.domain, c.path);
}

QUrl HomePageUrl(const std::string& host) {
  return QUrl(QString::fromStdString("https://" + host + std::string(netdisk::kHomePagePath)));
}

}  // namespace corvina::app
