/*
 * Pre-run checks of the share options. ValidCustomCode and PositiveWholeNumber each test one
 * edit-box text. The two CheckBefore functions combine them in a fixed order and return the first
 * RunProblem found, or nullopt.
 */
#include "queue/run_checks.h"

namespace corvina::queue {

namespace {

// The service takes lower-case codes only: an upper-case one fails every share of the run.
bool LowerLetterOrDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool ValidCustomCode(const std::string& code) {
  if (code.size() != 4) return false;
  for (char c : code) {
    if (!LowerLetterOrDigit(c)) return false;
  }
  return true;
}

bool PositiveWholeNumber(const std::string& text) {
  // Leading zeros count toward the nine-character cap, so "0000000001" is rejected even though its
  // value is 1.
  if (text.empty() || text.size() > 9) return false;  // up to 999,999,999
  bool nonZero = false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    // nonZero records any digit other than '0', so "000" fails while "007" passes.
    nonZero = nonZero || c != '0';
  }
  return nonZero;
}

std::optional<RunProblem> CheckBeforeShareRun(const ShareOptionValues& options) {
  // The code box is checked only when a custom code is chosen; with a random code its text is
  // ignored.
  if (options.customCode && !ValidCustomCode(options.codeText)) return RunProblem::BadCustomCode;
  return std::nullopt;
}

std::optional<RunProblem> CheckBeforeTimedRun(const ShareOptionValues& options) {
  if (auto problem = CheckBeforeShareRun(options)) return problem;
  if (!PositiveWholeNumber(options.timedCountText)) return RunProblem::BadCycleRows;
  if (!PositiveWholeNumber(options.timedMinutesText)) return RunProblem::BadCycleMinutes;
  return std::nullopt;
}

}  // namespace corvina::queue
