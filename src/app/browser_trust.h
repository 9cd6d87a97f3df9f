// What the embedded browser may trust and what it hands to the program: the one certificate
// configured for the netdisk host and the browser's cookies mirrored into the session's
// cookie jar. What the signed-in page carries is read by netdisk/sign_in.h.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <string>

class QNetworkCookie;

namespace corvina {
class CookieJar;
}

namespace corvina::app {

// The host the program talks to ("host" or "host:port", 443 when no port is given) and the
// certificate trusted for it alone, read from a PEM file. An empty or unreadable file trusts
// nothing beyond the browser's own roots.
class CertificateTrust {
 public:
  CertificateTrust() = default;
  CertificateTrust(const std::string& host, const std::string& caFile);

  // For a certificate error on `url`: true only when the url is the configured host and port
  // and the chain's first certificate is exactly the trusted one.
  bool Accepts(const QUrl& url, const QList<QSslCertificate>& chain) const;
  bool HasCertificate() const { return !trusted_.isNull(); }

 private:
  QString host_;
  int port_ = 443;
  QSslCertificate trusted_;
};

// Mirrors one cookie the browser added or removed into the jar (which keeps what it holds
// cookies for: the session's jar, those for the netdisk host).
void MirrorCookieAdded(CookieJar& jar, const QNetworkCookie& cookie);
void MirrorCookieRemoved(CookieJar& jar, const QNetworkCookie& cookie);

// "https://" + host + the home page of the file list.
QUrl HomePageUrl(const std::string& host);

}  // namespace corvina::app
