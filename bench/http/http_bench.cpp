// 1,000 sequential form POSTs to a loopback HTTPS server, each on a new connection with a
// full TLS handshake: HttpRequest against the curl command line doing the same requests in
// one process. Also the delay between setting the cancel flag and the call returning.
//
// Both clients trust the system's hashed CA folder plus the test CA, and neither resumes a
// TLS session (HttpRequest keeps nothing between calls; curl is run with --no-sessionid).
// The server closes every connection after its answer.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/http_request.h"
#include "temp_folder.h"
#include "test_peers.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace peers = corvina::testing;

constexpr int kRequests = 1000;
constexpr double kTargetRatio = 1.2;
constexpr double kCancelTargetMs = 100.0;
constexpr const char* kForm = "fid_list=%5B123456789%5D&schannel=4&channel_chunlei&pwd=ab12&period=7";
constexpr const char* kSystemCaFolder = "/etc/ssl/certs";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Requests come one after another, so a request from another client port than the one
// before arrived on a new connection.
struct Connections {
  std::mutex mutex;
  std::string lastPeer;
  size_t opened = 0;
  int requests = 0;
  void Seen(const std::string& peer) {
    std::lock_guard lock(mutex);
    if (peer != lastPeer) ++opened;
    lastPeer = peer;
    ++requests;
  }
  void Reset() {
    std::lock_guard lock(mutex);
    lastPeer.clear();
    opened = 0;
    requests = 0;
  }
};

}  // namespace

int main() {
  corvina::testing::TempFolder dir("corvina-bench-http");
  const auto tls = peers::MakeTlsFiles(dir.path());

  Connections seen;
  httplib::SSLServer server(tls.serverCert.c_str(), tls.serverKey.c_str());
  server.set_keep_alive_max_count(1);  // every answer closes its connection
  server.Post("/share/set", [&](const httplib::Request& req, httplib::Response& res) {
    seen.Seen(req.remote_addr + ":" + std::to_string(req.remote_port));
    res.set_content(R"({"errno":0,"shorturl":"https:\/\/pan.example\/s\/1abc","ctime":1})",
                    "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serverThread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(1ms);
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/share/set";

  // Warm-up of both clients (page cache, lazy library loading).
  corvina::HttpRequestParams params;
  params.url = url;
  params.method = corvina::HttpMethod::Post;
  params.postData = kForm;
  params.extraHeaders = "Referer: https://pan.example/disk/home\r\n";
  params.trustedCaFile = tls.caCert;
  std::string cookies = "BDUSS=bench; STOKEN=bench";
  params.cookies = &cookies;
  corvina::HttpResponse response;
  corvina::HttpRequest(params, &response);
  const auto answered = [&response] {
    return response.failedStep == corvina::FailedStep::None && response.status == "200 OK";
  };
  if (!answered()) {
    std::printf("HttpRequest warm-up failed: step %d, status %s\nMISS\n",
                static_cast<int>(response.failedStep), response.status.c_str());
    server.stop();
    serverThread.join();
    return 1;
  }

  // --- HttpRequest ---
  seen.Reset();
  int failures = 0;
  auto start = Clock::now();
  for (int i = 0; i < kRequests; ++i) {
    corvina::HttpRequest(params, &response);
    if (!answered()) ++failures;
  }
  const double ours = Seconds(Clock::now() - start);
  const size_t ourConnections = seen.opened;

  // --- curl command line: one process, the same requests ---
  const auto config = (dir.path() / "requests.cfg").string();
  {
    std::ofstream out(config);
    for (int i = 0; i < kRequests; ++i) out << "url = \"" << url << "\"\n";
  }
  const std::string command =
      std::string("curl --silent --show-error --http1.1 --no-sessionid --capath ") + kSystemCaFolder +
      " --cacert '" + tls.caCert + "' -H 'Referer: https://pan.example/disk/home' -H 'Cookie: BDUSS=bench; STOKEN=bench'"
      " --data '" + kForm + "' --config '" + config + "' > /dev/null";
  seen.Reset();
  start = Clock::now();
  const int curlStatus = std::system(command.c_str());
  const double theirs = Seconds(Clock::now() - start);
  const size_t curlConnections = seen.opened;
  const int curlRequests = seen.requests;

  // --- cancel delay: waiting for an answer, and stuck in the connect phase ---
  peers::RawServer* self = nullptr;
  peers::RawServer silent([&](int, const std::string&) { self->Hold(10s); });
  self = &silent;
  peers::StuckListener stuck;
  std::vector<double> delays;
  for (const std::string& target :
       {silent.url("/hold"), "http://127.0.0.1:" + std::to_string(stuck.port()) + "/"}) {
    for (int i = 0; i < 10; ++i) {
      std::atomic<bool> cancel{false};
      corvina::HttpRequestParams held;
      held.url = target;
      held.cancel = &cancel;
      Clock::time_point cancelledAt;
      std::thread stopper([&] {
        std::this_thread::sleep_for(150ms);
        cancelledAt = Clock::now();
        cancel = true;
      });
      corvina::HttpRequest(held);
      const auto returned = Clock::now();
      stopper.join();
      delays.push_back(std::chrono::duration<double, std::milli>(returned - cancelledAt).count());
    }
  }
  server.stop();
  serverThread.join();

  const double ratio = ours / theirs;
  std::printf("requests:             %d sequential POSTs, HTTPS on 127.0.0.1, TLS without resumption\n",
              kRequests);
  std::printf("HttpRequest:          %.2f s, %.0f req/s, %zu connections, %d failed\n", ours,
              kRequests / ours, ourConnections, failures);
  std::printf("curl command line:    %.2f s, %.0f req/s, %zu connections, %d answered, exit %d\n",
              theirs, kRequests / theirs, curlConnections, curlRequests, curlStatus);
  std::printf("time ratio:           %.3f (target <= %.1f)\n", ratio, kTargetRatio);
  std::printf("cancel delay:         max %.1f ms, median %.1f ms over %zu calls (target < %.0f ms)\n",
              *std::max_element(delays.begin(), delays.end()),
              [&] {
                auto sorted = delays;
                std::sort(sorted.begin(), sorted.end());
                return sorted[sorted.size() / 2];
              }(),
              delays.size(), kCancelTargetMs);

  const bool valid = failures == 0 && curlStatus == 0 && curlRequests == kRequests &&
                     ourConnections == static_cast<size_t>(kRequests) &&
                     curlConnections == static_cast<size_t>(kRequests);
  const bool pass = valid && ratio <= kTargetRatio &&
                    *std::max_element(delays.begin(), delays.end()) < kCancelTargetMs;
  if (!valid) std::printf("the runs did not do what they should (see the counts above)\n");
  std::printf("%s\n", pass ? "PASS" : "MISS");
  return pass ? 0 : 1;
}
