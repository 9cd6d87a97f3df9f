// The share call for one queue row, its extraction codes and its validity periods.
#include <array>
#include <atomic>
#include <charconv>
#include <mutex>
#include <random>
#include <string>

#include "netdisk/netdisk.h"
#include "text/json_document.h"

namespace corvina::netdisk {
namespace {

// k and o appear twice, so they come up twice as often; there is no t and no capital.
constexpr std::array<const char*, 37> kCodeAlphabet = {
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s",
    "k", "o", "y", "x", "z", "v", "w", "u", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

// One seed per process from the system's entropy source; every thread gets its own engine,
// seeded from it and a thread number, so two codes drawn at the same instant differ.
std::uint64_t ProcessSeed() {
  static const std::uint64_t seed = [] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }();
  return seed;
}

std::mt19937_64& ThreadEngine() {
  static std::atomic<std::uint64_t> nextThread{0};
  thread_local std::mt19937_64 engine = [] {
    std::seed_seq seq{ProcessSeed(), nextThread.fetch_add(1)};
    return std::mt19937_64(seq);
  }();
  return engine;
}

bool IsPlainDecimal(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The share's id as the answer gives it (a number, or digits in a string); 0 for anything
// else.
std::uint64_t ShareIdOf(const std::string& text) {
  std::uint64_t id = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  return ec == std::errc() && end == text.data() + text.size() && IsPlainDecimal(text) ? id : 0;
}

}  // namespace

std::string_view WirePeriod(Validity validity) {
  switch (validity) {
    case Validity::OneDay: return "1";
    case Validity::SevenDays: return "7";
    case Validity::ThirtyDays: return "30";
    case Validity::Permanent: break;
  }
  return "0";
}

std::string RandomCode() {
  std::uniform_int_distribution<std::size_t> pick(0, kCodeAlphabet.size() - 1);
  auto& engine = ThreadEngine();
  std::string code;
  for (int i = 0; i < 4; ++i) code += kCodeAlphabet[pick(engine)];
  return code;
}

ShareResult ShareOne(NetdiskApi& api, const std::string& fid, const std::string& code,
                     Validity validity, const std::atomic<bool>* cancel) {
  ShareResult result;
  // The fid goes into the request body as it is; anything but digits could add or change
  // fields of that body, so such a row fails without a request.
  if (!IsPlainDecimal(fid)) {
    result.failure = Failure{Failure::Kind::BadItem, 0, false, {}};
    return result;
  }
  const Reply reply = api.ShareSet(fid, code, validity, cancel);
  JsonDocument answer;  // the body, parsed once for every field read here
  if (auto failure = ServiceFailureOf(reply, answer)) {
    if (failure->kind == Failure::Kind::ServiceErrno && failure->number == 110) {
      result.outcome = ShareOutcome::RateLimited;
    }
    result.failure = std::move(failure);
    return result;
  }
  // The link goes into the queue's cells, the ledger and every export: only a share link of
  // the service's own host is taken, never a text that could carry a formula, a line break
  // or another address.
  std::string link = answer.GetText("link");
  if (!IsShareLink(link, api.Host())) {
    result.failure = Failure{Failure::Kind::BadLink, 0, true, {}};
    return result;
  }
  result.outcome = ShareOutcome::Success;
  result.link = std::move(link);
  result.shareId = ShareIdOf(answer.GetText("shareid"));
  return result;
}

}  // namespace corvina::netdisk
