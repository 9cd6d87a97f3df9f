// The five calls as the service expects them, byte for byte. List and quota go out as plain
// browser-session reads over https; share, folder size and task query go through the
// request engine, the last two over plain http as the service's own pages do.
#include <utility>

#include "http/encoding.h"
#include "http/http_request.h"
#include "netdisk/netdisk.h"

namespace corvina::netdisk {

HttpNetdiskApi::HttpNetdiskApi(Settings settings, const BrowserCookieStore& browserCookies,
                               std::string bdstoken)
    : settings_(std::move(settings)), browserCookies_(browserCookies), bdstoken_(std::move(bdstoken)) {}

std::string HttpNetdiskApi::ListDir(const std::string& path) {
  // Every byte of the path is escaped, letters and its own leading "/" included.
  return SessionGet("https://" + settings_.host + "/api/list?dir=%2F" +
                    UrlEncode(path, /*keepUnreserved=*/false, /*utf8=*/true));
}

std::string HttpNetdiskApi::Quota() {
  return SessionGet("https://" + settings_.host +
                    "/api/quota?checkexpire=1&checkfree=1&channel=chunlei&web=1&app_id=250528"
                    "&bdstoken=" + bdstoken_ + "&clienttype=0");
}

std::string HttpNetdiskApi::ShareSet(const std::string& fid, const std::string& pwd,
                                     const std::string& period, std::string& cookies,
                                     const std::atomic<bool>* cancel) {
  HttpRequestParams p;
  p.url = "https://" + settings_.host +
          "/share/set?channel=chunlei&clienttype=0&web=1&channel=chunlei&web=1&app_id=250528"
          "&bdstoken=" + bdstoken_ + "&clienttype=0";
  p.method = 1;
  // The code is the user's own text: escaped, an "&" or "=" in it stays part of the code
  // instead of starting a field of its own. Letters and digits go out unchanged.
  p.postData = "schannel=4&channel_list=%5B%5D&period=" + period +
               "&pwd=" + UrlEncode(pwd, /*keepUnreserved=*/true, /*utf8=*/false) +
               "&fid_list=%5B" + fid + "%5D";
  p.cookies = &cookies;
  p.extraHeaders = "Referer: https://" + settings_.host + "/disk/home?\r\n";
  p.cancel = cancel;
  p.trustedCaFile = settings_.caFile;
  return HttpRequest(p);
}

std::string HttpNetdiskApi::DirSize(const std::string& path, std::string& cookies,
                                    const std::atomic<bool>* cancel) {
  HttpRequestParams p;
  p.url = "http://" + settings_.host +
          "/api/dirsize?channel=00000000000000000000000000000000&clienttype=8&version=6.0.0.12";
  p.method = 1;
  p.postData = "list=[{\"path\":\"" + UrlEncode(path, /*keepUnreserved=*/true, /*utf8=*/true) + "\"}]";
  p.cookies = &cookies;
  p.cancel = cancel;
  p.trustedCaFile = settings_.caFile;
  return HttpRequest(p);
}

std::string HttpNetdiskApi::TaskQuery(const std::string& taskid, std::string& cookies,
                                      const std::atomic<bool>* cancel) {
  HttpRequestParams p;
  p.url = "http://" + settings_.host +
          "/api/taskquery?channel=00000000000000000000000000000000&clienttype=8&taskid=" + taskid +
          "&version=6.0.0.12";
  p.method = 0;
  p.cookies = &cookies;
  p.cancel = cancel;
  p.trustedCaFile = settings_.caFile;
  return HttpRequest(p);
}

std::string HttpNetdiskApi::BrowserCookies() { return GetBrowserCookies(browserCookies_, settings_.host); }

}  // namespace corvina::netdisk
