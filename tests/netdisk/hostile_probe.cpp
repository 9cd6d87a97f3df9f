// One read against a hostile peer, in a process of its own so that its peak memory is its own.
//   corvina-hostile-probe <case> <url>
// Cases: endless-listing (a bare session read limited to 32 MiB), endless-share (a share call
// limited to 8 MiB, as the service calls are), silent-length and cut-length (a bare read with the
// listing limit of 512 MiB against a huge Content-Length), big-listing (a bare read with the
// listing limit, then the listing reader over the body), api-share (the service's own share call,
// Session::ShareSet with its limits, over TLS; the URL is then "host:port" and a third
// argument names the CA file to trust).
// Prints: error=<n> status=<code> body=<bytes> entries=<n> rows=<n> listing_failure=<kind|-1>
//         seconds=<s> peak_kib=<VmHWM>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "http/http_request.h"
#include "netdisk/netdisk.h"

namespace {

long PeakKib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: corvina-hostile-probe <case> <url> [ca-file]\n");
    return 2;
  }
  using namespace corvina;
  const std::string_view kind = argv[1];
  if (kind == "api-share") {
    const auto start = std::chrono::steady_clock::now();
    netdisk::Session api(netdisk::Settings{argv[2], argc == 4 ? argv[3] : ""});
    api.SignIn("0123456789abcdef0123456789abcdef", "probe");
    const netdisk::Reply reply = api.ShareSet("1", "ab12", netdisk::Validity::SevenDays, nullptr);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("failure=%d body=%zu seconds=%.2f peak_kib=%ld\n",
                reply.failure ? static_cast<int>(reply.failure->kind) : -1, reply.body.size(),
                seconds, PeakKib());
    return 0;
  }
  HttpRequestParams p;
  p.url = argv[2];
  p.timeoutSeconds = 5;
  p.deadlineSeconds = 20;
  std::string cookies = "BDUSS=probe";
  p.cookies = &cookies;
  if (kind == "endless-listing") {
    p.bare = true;
    p.mergeCookies = false;
    p.maxBodyBytes = std::size_t{32} << 20;
  } else if (kind == "endless-share") {
    p.method = HttpMethod::Post;
    p.postData = "schannel=4&channel_list=%5B%5D&period=7&pwd=ab12&fid_list=%5B1%5D";
    p.maxBodyBytes = std::size_t{8} << 20;
  } else if (kind == "silent-length" || kind == "cut-length" || kind == "big-listing") {
    p.bare = true;
    p.mergeCookies = false;
    p.maxBodyBytes = std::size_t{512} << 20;
    if (kind == "silent-length") p.timeoutSeconds = 1;
  } else {
    std::fprintf(stderr, "unknown case\n");
    return 2;
  }

  const auto start = std::chrono::steady_clock::now();
  HttpResponse response;
  std::string body = HttpRequest(p, &response);
  std::size_t entries = 0, rows = 0;
  int listingFailure = -1;
  if (kind == "big-listing" && response.error == TransportError::None) {
    netdisk::Listing listing;
    entries = netdisk::ReadListingPage(body, listing);
    rows = listing.folders.size() + listing.files.size();
    if (listing.failure) listingFailure = static_cast<int>(listing.failure->kind);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "error=%d status=%ld body=%zu entries=%zu rows=%zu listing_failure=%d seconds=%.2f "
      "peak_kib=%ld\n",
      static_cast<int>(response.error), response.statusCode, response.responseBytes.size(), entries,
      rows, listingFailure, seconds, PeakKib());
  return 0;
}
