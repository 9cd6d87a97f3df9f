#include "text/date_time.h"

#include <ctime>

namespace corvina {

std::string DateTimeText(std::chrono::system_clock::time_point time) {
  const std::time_t t =
      std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, "%Y年%m月%d日%H时%M分%S秒", &local);
  return buffer;
}

}  // namespace corvina
