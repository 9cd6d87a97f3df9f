// 1,000 sequential form POSTs to a loopback HTTPS server, each on a new connection with a
// full TLS handshake: HttpRequest against the curl command line doing the same requests in
// one process. Also the delay between setting the cancel flag and the call returning.
//
// Both clients trust the system's hashed CA folder plus the test CA, and neither resumes a
// TLS session (HttpRequest keeps nothing between calls; curl is run with --no-sessionid).
// The server closes every connection after its answer.
//
// Then the same POSTs through a connection pool, against curl keeping what it keeps within
// one process: to a server that keeps connections open (one connection for all), and to
// the server that closes each one (a new connection each time, resuming the TLS session).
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

#include "http/connection_pool.h"
#include "http/http_request.h"
#include "temp_folder.h"
#include "test_peers.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace peers = corvina::testing;

constexpr int kRequests = 1000;
constexpr double kTargetRatio = 1.2;
// A few at most: one a pool slot, should a connection be lost on the way.
constexpr size_t kMostPooledConnections = 4;
constexpr double kCancelTargetMs = 100.0;
constexpr const char* kForm =
    "fid_list=%5B123456789%5D&schannel=4&channel_chunlei&pwd=ab12&period=7";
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

// The curl command line making the requests in one process; its exit status.
int RunCurl(const std::filesystem::path& dir, const std::string& url, const std::string& caCert,
            bool resumeSessions) {
  const auto config = (dir / "requests.cfg").string();
  {
    std::ofstream out(config);
    for (int i = 0; i < kRequests; ++i) out << "url = \"" << url << "\"\n";
  }
  const std::string command =
      std::string("curl --silent --show-error --http1.1 ") +
      (resumeSessions ? "" : "--no-sessionid ") + "--capath " + kSystemCaFolder + " --cacert '" +
      caCert +
      "' -H 'Referer: https://pan.example/disk/home' -H 'Cookie: BDUSS=bench; STOKEN=bench'"
      " --data '" +
      kForm + "' --config '" + config + "' > /dev/null";
  return std::system(command.c_str());
}

struct Run {
  double seconds = 0;
  size_t connections = 0;
  int answered = 0;
  int failures = 0;  // HttpRequest only; curl: its exit status
};

// A server on 127.0.0.1 answering the share call, counting connections; each answer closes
// its connection, or none does.
class ShareServer {
 public:
  ShareServer(const peers::TlsFiles& tls, bool keepAlive)
      : server_(tls.serverCert.c_str(), tls.serverKey.c_str()) {
    // As servers that keep connections do: an answer written in two pieces would otherwise
    // wait for the client's delayed acknowledgement (40 ms) on a kept connection.
    server_.set_tcp_nodelay(true);
    if (keepAlive) {
      server_.set_keep_alive_max_count(10 * kRequests);
    } else {
      server_.set_keep_alive_max_count(1);
    }
    server_.Post("/share/set", [this](const httplib::Request& req, httplib::Response& res) {
      seen_.Seen(req.remote_addr + ":" + std::to_string(req.remote_port));
      res.set_content(R"({"errno":0,"shorturl":"https:\/\/pan.example\/s\/1abc","ctime":1})",
                      "application/json");
    });
    const int port = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
    url_ = "https://127.0.0.1:" + std::to_string(port) + "/share/set";
  }
  ~ShareServer() {
    server_.stop();
    thread_.join();
  }
  const std::string& url() const { return url_; }
  Connections& seen() { return seen_; }

 private:
  Connections seen_;
  httplib::SSLServer server_;
  std::thread thread_;
  std::string url_;
};

Run RunOurs(ShareServer& server, corvina::HttpRequestParams params) {
  params.url = server.url();
  corvina::HttpResponse response;
  Run run;
  server.seen().Reset();
  const auto start = Clock::now();
  for (int i = 0; i < kRequests; ++i) {
    corvina::HttpRequest(params, &response);
    if (response.status != "200 OK") ++run.failures;
  }
  run.seconds = Seconds(Clock::now() - start);
  run.connections = server.seen().opened;
  run.answered = server.seen().requests;
  return run;
}

Run RunTheirs(ShareServer& server, const std::filesystem::path& dir, const std::string& caCert,
              bool resumeSessions) {
  Run run;
  server.seen().Reset();
  const auto start = Clock::now();
  run.failures = RunCurl(dir, server.url(), caCert, resumeSessions);
  run.seconds = Seconds(Clock::now() - start);
  run.connections = server.seen().opened;
  run.answered = server.seen().requests;
  return run;
}

}  // namespace

int main() {
  corvina::testing::TempFolder dir("corvina-bench-http");
  const auto tls = peers::MakeTlsFiles(dir.path());

  ShareServer closing(tls, /*keepAlive=*/false);
  ShareServer keeping(tls, /*keepAlive=*/true);

  // Warm-up of both clients (page cache, lazy library loading).
  corvina::HttpRequestParams params;
  params.url = closing.url();
  params.method = corvina::HttpMethod::Post;
  params.postData = kForm;
  params.extraHeaders = "Referer: https://pan.example/disk/home\r\n";
  params.trustedCaFile = tls.caCert;
  std::string cookies = "BDUSS=bench; STOKEN=bench";
  params.cookies = &cookies;
  corvina::HttpResponse response;
  corvina::HttpRequest(params, &response);
  if (response.failedStep != corvina::FailedStep::None || response.status != "200 OK") {
    std::printf("HttpRequest warm-up failed: step %d, status %s\nMISS\n",
                static_cast<int>(response.failedStep), response.status.c_str());
    return 1;
  }

  // --- a connection each, full handshakes ---
  const Run ours = RunOurs(closing, params);
  const Run theirs = RunTheirs(closing, dir.path(), tls.caCert, /*resumeSessions=*/false);

  // --- through a pool: a kept connection, and new connections resuming the TLS session ---
  auto pooled = params;
  pooled.pool = std::make_shared<corvina::ConnectionPool>(keeping.url(), tls.caCert);
  const Run oursKept = RunOurs(keeping, pooled);
  const Run theirsKept = RunTheirs(keeping, dir.path(), tls.caCert, /*resumeSessions=*/true);
  pooled.pool = std::make_shared<corvina::ConnectionPool>(closing.url(), tls.caCert);
  const Run oursResumed = RunOurs(closing, pooled);
  const Run theirsResumed = RunTheirs(closing, dir.path(), tls.caCert, /*resumeSessions=*/true);
  pooled.pool.reset();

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
  auto print = [](const char* what, const Run& run, bool curl) {
    std::printf("%-22s%.2f s, %.0f req/s, %zu connections, %d answered, %s %d\n", what, run.seconds,
                kRequests / run.seconds, run.connections, run.answered, curl ? "exit" : "failed",
                run.failures);
  };
  const double ratio = ours.seconds / theirs.seconds;
  const double keptRatio = oursKept.seconds / theirsKept.seconds;
  const double resumedRatio = oursResumed.seconds / theirsResumed.seconds;
  std::printf(
      "requests:             %d sequential POSTs, HTTPS on 127.0.0.1, TLS without resumption\n",
      kRequests);
  print("HttpRequest:", ours, false);
  print("curl command line:", theirs, true);
  std::printf("time ratio:           %.3f (target <= %.1f)\n", ratio, kTargetRatio);
  std::printf("the same through a connection pool, against curl keeping what it keeps:\n");
  print("  kept connection:", oursKept, false);
  print("  curl, the same:", theirsKept, true);
  std::printf("  time ratio:         %.3f (target <= %.1f), %.1fx the rate without a pool\n",
              keptRatio, kTargetRatio, ours.seconds / oursKept.seconds);
  print("  resumed sessions:", oursResumed, false);
  print("  curl, the same:", theirsResumed, true);
  std::printf("  time ratio:         %.3f (target <= %.1f), %.1fx the rate without a pool\n",
              resumedRatio, kTargetRatio, ours.seconds / oursResumed.seconds);
  std::printf(
      "cancel delay:         max %.1f ms, median %.1f ms over %zu calls (target < %.0f ms)\n",
      *std::max_element(delays.begin(), delays.end()),
      [&] {
        auto sorted = delays;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
      }(),
      delays.size(), kCancelTargetMs);

  auto complete = [](const Run& run) { return run.failures == 0 && run.answered == kRequests; };
  const bool valid = complete(ours) && complete(theirs) && complete(oursKept) &&
                     complete(theirsKept) && complete(oursResumed) && complete(theirsResumed) &&
                     ours.connections == static_cast<size_t>(kRequests) &&
                     theirs.connections == static_cast<size_t>(kRequests) &&
                     oursKept.connections <= kMostPooledConnections &&
                     oursResumed.connections == static_cast<size_t>(kRequests);
  const bool pass = valid && ratio <= kTargetRatio && keptRatio <= kTargetRatio &&
                    resumedRatio <= kTargetRatio &&
                    *std::max_element(delays.begin(), delays.end()) < kCancelTargetMs;
  if (!valid) std::printf("the runs did not do what they should (see the counts above)\n");
  std::printf("%s\n", pass ? "PASS" : "MISS");
  return pass ? 0 : 1;
}
