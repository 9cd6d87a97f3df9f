// The one form every date-time text of the program takes: local time to the second,
// "2026年12月13日13时30分07秒", which a file name can hold (share times, export file names).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace corvina {

std::string DateTimeText(std::chrono::system_clock::time_point time);

// The moment a DateTimeText names (read as local time, to the second); nullopt for any text
// not of exactly that form or naming no real date.
std::optional<std::chrono::system_clock::time_point> ReadDateTimeText(std::string_view text);

}  // namespace corvina
