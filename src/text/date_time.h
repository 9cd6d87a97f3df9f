// The one form every date-time text of the program takes: local time to the second,
// "2026年12月13日13时30分07秒", which a file name can hold (share times, export file names).
#pragma once

#include <chrono>
#include <string>

namespace corvina {

std::string DateTimeText(std::chrono::system_clock::time_point time);

}  // namespace corvina
