// Checks made before a share run starts, so that one typo does not fail or flood a whole run.
// Each gives the problem found, or nothing when the run may start.
#pragma once

#include <optional>
#include <string>

#include "queue/share_options.h"

namespace corvina::queue {

enum class RunProblem {
  BadCustomCode,    // 编辑框14 is not four lower-case ASCII letters or digits
  BadCycleRows,     // 编辑框_分享数量 (M) is not a whole number of at least 1
  BadCycleMinutes,  // 编辑框_容量时间1 (N) is not a whole number of at least 1
};

// A custom code must be exactly four lower-case ASCII letters or digits.
bool ValidCustomCode(const std::string& code);
// A whole number of at least 1 written with digits only ("60"; not "0", "6.5", "1e3", "").
bool PositiveWholeNumber(const std::string& text);

// The batch run (and the timed run, which shares with the same code).
std::optional<RunProblem> CheckBeforeShareRun(const ShareOptionValues& options);
// The timed run: the share checks, then M and N.
std::optional<RunProblem> CheckBeforeTimedRun(const ShareOptionValues& options);

}  // namespace corvina::queue
