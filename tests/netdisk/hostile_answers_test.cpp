// Answers no service should send, from a raw peer on 127.0.0.1: bodies that never end, a huge
// Content-Length with little or nothing behind it, a listing of two million entries on one page.
// Each read runs in corvina-hostile-probe, a process of its own, so that its peak memory (VmHWM)
// is measured alone; each must end, as a failure where the answer is not whole, in memory bounded
// by its limit and not by what the peer offers.
#include <sys/socket.h>
#include <sys/time.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "../http/test_peers.h"
#include "http/http_request.h"
#include "netdisk/netdisk.h"
#include "temp_folder.h"

namespace corvina::netdisk {
namespace {

using testing::RawServer;

constexpr std::size_t kMiB = std::size_t{1} << 20;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CORVINA_ASAN_OR_TSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CORVINA_ASAN_OR_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define CORVINA_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CORVINA_TSAN 1
#endif
#endif

// In a sanitizer build the probe carries the sanitizer's own memory: AddressSanitizer's shadow
// and runtime (its quarantine of freed blocks is turned off for the probe, see Probe), and
// ThreadSanitizer's shadow, which grows with every byte touched, so no bound holds there.
#if defined(CORVINA_TSAN)
constexpr bool kPeakBounded = false;
#else
constexpr bool kPeakBounded = true;
#endif
#if defined(CORVINA_ASAN_OR_TSAN)
constexpr std::size_t kSanitizerSlack = 48 * kMiB;
#else
constexpr std::size_t kSanitizerSlack = 0;
#endif

// Peak memory in KiB below `bytes` plus the sanitizer's share; always true where unbounded.
bool PeakBelow(long long peakKib, std::size_t bytes) {
  return !kPeakBounded || peakKib < static_cast<long long>((bytes + kSanitizerSlack) / 1024);
}
// A peer stops on its own after this much, so that an engine which never cuts off still ends.
constexpr std::size_t kPeerMostBytes = std::size_t{1} << 30;

struct ProbeResult {
  std::string out;
  std::map<std::string, std::string> values;
  std::string Text(const std::string& key) const {
    const auto it = values.find(key);
    return it == values.end() ? "?" : it->second;
  }
  // -2 when the probe did not say.
  long long operator[](const std::string& key) const {
    const auto it = values.find(key);
    return it == values.end() ? -2 : std::atoll(it->second.c_str());
  }
};

ProbeResult Probe(const std::string& kind, const std::string& url, const std::string& caFile = {}) {
  ProbeResult result;
  // AddressSanitizer keeps freed blocks (the body's buffer each time it grew) for a while; that
  // would count the buffer's history instead of what the read holds.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string env = "ASAN_OPTIONS='" + std::string(asan ? asan : "") +
                          (asan && *asan ? ":" : "") + "quarantine_size_mb=0' ";
  std::FILE* pipe = popen(
      (env + std::string(CORVINA_HOSTILE_PROBE) + " " + kind + " " + url + " " + caFile).c_str(),
      "r");
  if (!pipe) return result;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) result.out += buffer;
  pclose(pipe);
  std::size_t at = 0;
  while (at < result.out.size()) {
    const std::size_t eq = result.out.find('=', at);
    if (eq == std::string::npos) break;
    std::size_t end = result.out.find_first_of(" \n", eq);
    if (end == std::string::npos) end = result.out.size();
    result.values[result.out.substr(at, eq - at)] = result.out.substr(eq + 1, end - eq - 1);
    at = end + 1;
  }
  return result;
}

// The send side gives up when the client neither reads nor closes.
void LimitSendWait(int fd) {
  timeval wait{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
}

// Sends `head`, then `piece` again and again until the client goes away.
void SendEndless(int fd, const std::string& head, const std::string& piece) {
  LimitSendWait(fd);
  if (!RawServer::Send(fd, head)) return;
  for (std::size_t sent = 0; sent < kPeerMostBytes; sent += piece.size()) {
    if (!RawServer::Send(fd, piece)) return;
  }
}

std::string Repeat(std::string_view text, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + text.size());
  while (out.size() < bytes) out += text;
  return out;
}

// One chunk of a chunked body.
std::string Chunk(const std::string& data) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  return size + data + "\r\n";
}

void Report(const char* what, const ProbeResult& r) {
  std::printf("[hostile] %-34s error=%lld failure=%lld body=%lld bytes peak=%.1f MiB seconds=%s\n",
              what, r["error"], r["failure"], r["body"], static_cast<double>(r["peak_kib"]) / 1024,
              r.Text("seconds").c_str());
}

TEST(HostileAnswers, EndlessBodiesEndTooLargeNearTheirLimit) {
  struct Case {
    const char* kind;
    std::size_t limit;
    std::string head, piece;
  };
  const Case cases[] = {
      // The session read of a listing page: read until the peer closes, which it never does.
      {"endless-listing", 32 * kMiB,
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"
       R"({"errno":0,"guid_info":"","list":[)",
       Repeat(R"({"fs_id":1,"isdir":1,"path":"\/a","server_filename":"a"},)", 64 << 10)},
      // A share answer in chunks that never end.
      {"endless-share", 8 * kMiB,
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" +
           Chunk(R"({"errno":0,"shorturl":")"),
       Chunk(std::string(0x10000, 'x'))},
  };
  for (const auto& c : cases) {
    RawServer server([&c](int fd, const std::string&) { SendEndless(fd, c.head, c.piece); });
    const ProbeResult r = Probe(c.kind, server.url("/api/x"));
    Report(c.kind, r);
    EXPECT_EQ(r["error"], static_cast<int>(TransportError::TooLarge)) << c.kind << ": " << r.out;
    EXPECT_LE(r["body"], static_cast<long long>(c.limit)) << c.kind << ": " << r.out;
    EXPECT_GT(r["peak_kib"], 0) << c.kind << ": " << r.out;
    EXPECT_TRUE(PeakBelow(r["peak_kib"], c.limit + 64 * kMiB)) << c.kind << ": " << r.out;
  }
}

TEST(HostileAnswers, EndlessShareAnswerOverTlsEndsTooLargeWithinTheCallsLimit) {
  // The service's own share call with its own limit (8 MiB) and the TLS of the real service.
  testing::TempFolder dir;
  const testing::TlsFiles tls = testing::MakeTlsFiles(dir.path());
  httplib::SSLServer server(tls.serverCert.c_str(), tls.serverKey.c_str());
  const std::string piece(64 << 10, 'x');
  server.Post("/share/set", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(
        "application/json", [&](std::size_t offset, httplib::DataSink& sink) {
          if (offset == 0 && !sink.write(R"({"errno":0,"shorturl":")", 23)) return false;
          return offset < kPeerMostBytes && sink.write(piece.data(), piece.size());
        });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const ProbeResult r = Probe("api-share", "127.0.0.1:" + std::to_string(port), tls.caCert);
  server.stop();
  serving.join();
  Report("api-share (Session, TLS)", r);
  EXPECT_EQ(r["failure"], static_cast<int>(Failure::Kind::TooLarge)) << r.out;
  EXPECT_GT(r["peak_kib"], 0) << r.out;
  EXPECT_TRUE(PeakBelow(r["peak_kib"], 8 * kMiB + 64 * kMiB)) << r.out;
}

TEST(HostileAnswers, HugeContentLengthReservesNothingItIsNotSent) {
  // A terabyte announced: nothing behind it (the read stalls), or a few bytes and the close.
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1099511627776\r\n\r\n";
  struct Case {
    const char* kind;
    TransportError expected;
  };
  for (const Case c : {Case{"silent-length", TransportError::Timeout},
                       Case{"cut-length", TransportError::BrokenOff}}) {
    const bool silent = c.expected == TransportError::Timeout;
    RawServer server([&](int fd, const std::string&) {
      LimitSendWait(fd);
      if (!RawServer::Send(fd, head)) return;
      if (silent) {
        server.Hold(std::chrono::seconds(5));  // longer than the probe's stall limit
      } else {
        RawServer::Send(fd, R"({"errno":0,"list":[)");
      }
    });
    const ProbeResult r = Probe(c.kind, server.url("/api/list"));
    Report(c.kind, r);
    EXPECT_EQ(r["error"], static_cast<int>(c.expected)) << c.kind << ": " << r.out;
    EXPECT_GT(r["peak_kib"], 0) << c.kind << ": " << r.out;
    EXPECT_TRUE(PeakBelow(r["peak_kib"], 64 * kMiB)) << c.kind << ": " << r.out;
  }
}

TEST(HostileAnswers, TwoMillionEntriesOnOnePageAreReadInBoundedMemory) {
  // Two million entries of about 20 bytes on one page, every hundredth a whole folder entry: the
  // read takes the body whole within the listing limit and the reader walks every entry.
  constexpr std::size_t kEntries = 2'000'000;
  std::string body = R"({"errno":0,"guid_info":"","list":[)";
  body.reserve(48 * kMiB);
  for (std::size_t i = 0; i < kEntries; ++i) {
    if (i) body += ',';
    const std::string id = std::to_string(i);
    if (i % 100 == 99) {
      body += R"({"fs_id":)" + id + R"(,"isdir":1,"path":"\/d)" + id + R"(","server_filename":"d)" +
              id + "\"}";
    } else {
      body += R"({"fs_id":)" + id + R"(,"isdir":0})";
    }
  }
  body += R"(],"request_id":1,"guid":0})";
  ASSERT_GT(body.size(), 40 * kMiB);
  const std::string answer =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  RawServer server([&](int fd, const std::string&) {
    LimitSendWait(fd);
    RawServer::Send(fd, answer);
  });
  const ProbeResult r = Probe("big-listing", server.url("/api/list"));
  Report("big-listing (2,000,000 entries)", r);
  EXPECT_EQ(r["error"], static_cast<int>(TransportError::None)) << r.out;
  EXPECT_EQ(r["body"], static_cast<long long>(body.size())) << r.out;
  EXPECT_EQ(r["entries"], static_cast<long long>(kEntries)) << r.out;
  EXPECT_EQ(r["rows"], static_cast<long long>(kEntries / 100)) << r.out;
  EXPECT_EQ(r["listing_failure"], -1) << r.out;
  // The body, the engine's copy of it and the rows; nothing that grows with a parse tree.
  EXPECT_TRUE(PeakBelow(r["peak_kib"], 3 * body.size() + 64 * kMiB)) << r.out;
}

}  // namespace
}  // namespace corvina::netdisk
