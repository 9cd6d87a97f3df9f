// What the 结果 column and the end messages of the share runs say: the outcome of one share
// attempt in plain Chinese, which failures end a run, and the counts of a run.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "netdisk/netdisk.h"
#include "queue/clock.h"

namespace corvina::queue {

inline constexpr const char* kResultSuccess = "成功";
inline constexpr const char* kResultUnknownWords = "结果未知";

// The reason of a failed share, short: "登录已失效，请重新登录（errno -6）", "连接超时",
// "HTTP 状态 502" ...
std::string FailureReason(const netdisk::Failure& failure);

// The request had gone out whole and its answer was lost (timed out or broken off after
// sending): the service may have created the link, so the row is neither shared nor failed.
bool ResultUnknown(const netdisk::Failure& failure);

// errno answers that say the session or the account cannot share any more (3, -6, -1 and
// 9100 to 9500): every later row would fail the same way, so the run ends.
bool EndsSession(const netdisk::Failure& failure);
// The message a run ended by such an answer shows: what happened and what to do.
std::string SessionEndText(const netdisk::Failure& failure);

// The 结果 cell of a row after an attempt at `at`: the time, then "成功", "失败：<reason>" or
// "结果未知：<reason>，服务可能已创建链接，请到网盘查看".
std::string ResultCellText(WallTime at, const std::optional<netdisk::Failure>& failure);

// The counts of one share run.
struct RunCounts {
  int total = 0;    // rows the run took at its start
  int shared = 0;
  int failed = 0;
  int unknown = 0;  // request sent, answer lost
  std::map<std::string, int> reasons;  // failure reason -> rows
  int Attempted() const { return shared + failed + unknown; }
  int NotAttempted() const { return total > Attempted() ? total - Attempted() : 0; }
  // The reason most rows failed with ("" when none failed); the first in order on a tie.
  std::string MostFrequentReason() const;
  // "已分享 3 条，失败 2 条（最多：连接超时），结果未知 1 条，未尝试 4 条"
  std::string Text() const;
};

}  // namespace corvina::queue
