// Size texts, folder-size measurement and the account's capacity.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "netdisk/netdisk.h"
#include "text/json_document.h"

namespace corvina::netdisk {
namespace {

// A decimal integer as the service writes it; anything else counts as 0.
std::int64_t ReadWholeInt64(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return value;
}

// A size as the task query writes it, in whole bytes; anything unreadable counts as 0.
std::int64_t ReadBytes(const std::string& text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || !(value > 0)) return 0;
  return value >= 9.2e18 ? std::numeric_limits<std::int64_t>::max() : std::llround(value);
}

}  // namespace

std::string SizeText(double bytes) {
  // Exactly 1024, 1048576 and 1073741824 bytes read as 1 KB, 1 MB and 1 GB; GB is the
  // largest unit, so 5 TiB reads 5120 GB.
  const char* unit = "B";
  double x = bytes;
  if (bytes >= 1073741824.0) {
    unit = "GB", x = bytes / 1073741824.0;
  } else if (bytes >= 1048576.0) {
    unit = "MB", x = bytes / 1048576.0;
  } else if (bytes >= 1024.0) {
    unit = "KB", x = bytes / 1024.0;
  }
  // Dividing by a power of two is exact, and so is the product with 100 for any size below
  // some 90 TB, so a true half (1.125 KB) rounds away from zero as it should.
  const double hundredths = x * 100.0;
  std::string text;
  if (std::fabs(hundredths) < 9e18) {
    // Whole hundredths as an integer: no locale, no exponent, and fast enough for the
    // hundred thousand rows of a big listing.
    long long v = std::llround(hundredths);
    if (v < 0) text = "-", v = -v;
    text += std::to_string(v / 100);
    const int cents = static_cast<int>(v % 100);
    if (cents != 0) {
      text += '.';
      text += static_cast<char>('0' + cents / 10);
      if (cents % 10 != 0) text += static_cast<char>('0' + cents % 10);
    }
  } else {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.2f", std::round(hundredths) / 100.0);
    text = buffer;
    if (text.find('.') != std::string::npos) {
      while (text.back() == '0') text.pop_back();
      if (text.back() == '.') text.pop_back();
    }
  }
  return text + " " + unit;
}

FolderSize MeasureFolder(NetdiskApi& api, const std::string& path, SizeFlags& flags,
                         const std::atomic<bool>* cancel, const PollWait& wait) {
  const auto cancelled = [cancel] { return cancel && cancel->load(); };
  FolderSize result;
  std::string size;
  bool skipAsked = false;
  if (!cancelled()) {
    const std::string taskid = ReadJsonField(api.DirSize(path, cancel).body, "taskid");
    // The id goes into the poll's URL: anything but digits could add to that request.
    if (!taskid.empty() && !IsTaskId(taskid)) {
      result.failure = Failure{Failure::Kind::BadTaskId, 0, false, {}};
    }
    // The task is usually done within a second; polls are paced by `wait` so a folder whose
    // size never comes costs the service one request a second, until the skip, the time
    // limit or a stop ends it.
    bool first = true;
    while (!result.failure && size.empty() && !cancelled()) {
      if (wait && !wait(first ? kFirstPollDelay : kPollInterval)) break;
      first = false;
      const std::string answer = api.TaskQuery(taskid, cancel).body;
      if (flags.skipRequest.load()) {
        skipAsked = true;
        break;
      }
      size = ReadJsonField(answer, "list[0].size");
      if (flags.timedOut.load()) break;
    }
  }
  // Both flags are consumed here, whatever ended the loop; a size that arrived with the time
  // limit already passed still counts as skipped.
  const bool skipped = flags.skipRequest.exchange(false);
  const bool timedOut = flags.timedOut.exchange(false);
  if (skipAsked || skipped || timedOut || cancelled() || size.empty()) return result;
  result.bytes = ReadBytes(size);
  return result;
}

Capacity ReadCapacity(std::string_view quotaBody) {
  Capacity c;
  c.used = ReadWholeInt64(ReadJsonField(quotaBody, "used"));
  c.total = ReadWholeInt64(ReadJsonField(quotaBody, "total"));
  if (c.total != 0) {
    // used / total first, then * 100, in double: 29 of 100 gives 28.999... and so 28.
    const double percent = static_cast<double>(c.used) / static_cast<double>(c.total) * 100.0;
    // The bar runs from 0 to 100; an account over its quota shows a full bar (and the
    // label the true figures) instead of an out-of-range position.
    c.percent = percent >= 100.0 ? 100 : percent <= 0.0 ? 0 : static_cast<int>(percent);
  }
  c.label = SizeText(static_cast<double>(c.used)) + "/" + SizeText(static_cast<double>(c.total));
  return c;
}

}  // namespace corvina::netdisk
