/*
 * Holds the window's share options behind a mutex and turns their edit-box texts into numbers. Get
 * copies the whole set under the lock, so a reader never sees a half-applied Set or Update.
 * WholeNumber and Number parse leniently. The wait, timed-cycle and size-limit helpers build on
 * those two parsers.
 */
#include "queue/share_options.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvina::queue {

ShareOptionValues ShareOptions::Get() const {
  std::lock_guard lock(mutex_);
  return values_;
}

void ShareOptions::Set(ShareOptionValues values) {
  std::lock_guard lock(mutex_);
  values_ = std::move(values);
}

// `change` runs with the mutex held, so it must not call Get, Set or Update on the same object:
// that would lock the non-recursive std::mutex a second time.
void ShareOptions::Update(const std::function<void(ShareOptionValues&)>& change) {
  std::lock_guard lock(mutex_);
  change(values_);
}

namespace {

constexpr std::int64_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Skips blanks and reads an optional sign; returns the position after them.
std::size_t SkipBlanksAndSign(std::string_view text, bool& negative) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  return i;
}

}  // namespace

std::int64_t WholeNumber(std::string_view text) {
  bool negative = false;
  std::size_t i = SkipBlanksAndSign(text, negative);
  std::int64_t value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    // Capping at kIntMax + 1 keeps a long digit run from overflowing int64. The cap lets
    // "-2147483648" negate to exactly kIntMin, while "2147483648" is clamped back to kIntMax
    // below.
    value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), kIntMax + 1);
  }
  value = negative ? -value : value;
  return std::clamp(value, kIntMin, kIntMax);
}

double Number(std::string_view text) {
  bool negative = false;
  std::size_t i = SkipBlanksAndSign(text, negative);
  double value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) value = value * 10 + (text[i] - '0');
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    for (++i; i < text.size() && IsDigit(text[i]); ++i, scale /= 10) {
      value += (text[i] - '0') * scale;
    }
  }
  // A digit run long enough to overflow the double gives infinity; it is held at the largest
  // finite double instead, with the sign applied afterwards.
  if (!std::isfinite(value)) value = std::numeric_limits<double>::max();
  return negative ? -value : value;
}

std::int64_t FixedWaitSeconds(const ShareOptionValues& options) {
  return std::max<std::int64_t>(0, WholeNumber(options.waitText));
}

std::int64_t WaitSeconds(const ShareOptionValues& options,
                         const std::function<std::int64_t(std::int64_t, std::int64_t)>& draw) {
  if (!options.randomWait) return FixedWaitSeconds(options);
  std::int64_t lower = WholeNumber(options.waitLowerText);
  std::int64_t upper = WholeNumber(options.waitUpperText);
  if (lower > upper) std::swap(lower, upper);
  return std::max<std::int64_t>(0, draw(lower, upper));
}

std::optional<std::int64_t> TimedCycleRows(const ShareOptionValues& options) {
  const double m = Number(options.timedCountText);
  // "60" and "60.0" both give 60. "0" and negatives fail the first test, "60.5" fails the floor
  // test, and "2147483648" fails the range test, each giving nullopt.
  if (!(m >= 1) || m != std::floor(m) || m > static_cast<double>(kIntMax)) return std::nullopt;
  return static_cast<std::int64_t>(m);
}

std::int64_t TimedCycleMinutes(const ShareOptionValues& options) {
  return WholeNumber(options.timedMinutesText);
}

std::int64_t SizeLimitMs(const ShareOptionValues& options) {
  const double seconds = Number(options.sizeLimitText);
  // The negated comparison also sends negatives to 0. For example, "0.5" gives 500 ms, and
  // "0.0005" gives 0.5 ms, which the cast cuts to 0, meaning no limit.
  if (!(seconds > 0.0000001)) return 0;
  // A timer interval is a 32-bit count of milliseconds.
  const double ms = std::min(seconds * 1000, static_cast<double>(kIntMax));
  return static_cast<std::int64_t>(ms);
}

}  // namespace corvina::queue
