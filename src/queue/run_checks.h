// Checks made before a share run starts, so that one typo does not fail or flood a whole run.
// Each gives the message to show, or nothing when the run may start.
#pragma once

#include <optional>
#include <string>

#include "queue/share_options.h"

namespace corvina::queue {

inline constexpr const char* kBadCodeMessage = "自定义密码必须是4位字母或数字，请改正后再分享";
inline constexpr const char* kBadCycleRowsMessage = "定时“分享 M 条”必须是不小于1的整数，请改正后再开始";
inline constexpr const char* kBadCycleMinutesMessage = "定时“每 N 分”必须是不小于1的整数，请改正后再开始";

// A custom code must be exactly four ASCII letters or digits.
bool ValidCustomCode(const std::string& code);
// A whole number of at least 1 written with digits only ("60"; not "0", "6.5", "1e3", "").
bool PositiveWholeNumber(const std::string& text);

// The batch run (and the timed run, which shares with the same code).
std::optional<std::string> CheckBeforeShareRun(const ShareOptionValues& options);
// The timed run: the share checks, then M and N.
std::optional<std::string> CheckBeforeTimedRun(const ShareOptionValues& options);

}  // namespace corvina::queue
