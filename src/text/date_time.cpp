#include "text/date_time.h"

#include <ctime>

#include "text/cell_values.h"

namespace corvina {

std::string DateTimeText(std::chrono::system_clock::time_point time) {
  const std::time_t t =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, cells::kDateTimeFormat, &local);
  return buffer;
}

std::optional<std::chrono::system_clock::time_point> ReadDateTimeText(std::string_view text) {
  // The digits of each field (the year four, the others two) and the mark after it, in the
  // order DateTimeText writes them.
  int values[6] = {};
  for (std::size_t f = 0; f < cells::kDateTimeMarks.size(); ++f) {
    int value = 0;
    for (int d = 0; d < (f == 0 ? 4 : 2); ++d) {
      if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
      value = value * 10 + (text.front() - '0');
      text.remove_prefix(1);
    }
    const std::string_view mark = cells::kDateTimeMarks[f];
    if (text.substr(0, mark.size()) != mark) return std::nullopt;
    text.remove_prefix(mark.size());
    values[f] = value;
  }
  if (!text.empty()) return std::nullopt;
  std::tm local{};
  local.tm_year = values[0] - 1900;
  local.tm_mon = values[1] - 1;
  local.tm_mday = values[2];
  local.tm_hour = values[3];
  local.tm_min = values[4];
  local.tm_sec = values[5];
  local.tm_isdst = -1;
  std::tm normalised = local;
  const std::time_t t = std::mktime(&normalised);
  // mktime moves an impossible date (13月, 31 February) on instead of refusing it.
  if (t == -1 || normalised.tm_mday != local.tm_mday || normalised.tm_mon != local.tm_mon ||
      normalised.tm_hour != local.tm_hour || normalised.tm_min != local.tm_min) {
    return std::nullopt;
  }
  return std::chrono::system_clock::from_time_t(t);
}

}  // namespace corvina
