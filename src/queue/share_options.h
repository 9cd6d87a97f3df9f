// The share options as the window's controls hold them. The window keeps them current: a
// change of an edit box, check box or radio button writes the whole set, a change of the
// validity box (组合框1) its one field. The share runs read a copy for each row and the size
// runs for each folder, so a change made during a run applies from the next row on; the
// manual share reads them once.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "netdisk/netdisk.h"

namespace corvina::queue {

struct ShareOptionValues {
  bool onlyFailed = true;  // 选择框2 "只分享失败"; false: 选择框1 "默认顺序分享"
  bool customCode = true;  // 单选框6 "自定义密码"; false: 单选框4 "随机密码"
  std::string codeText = "4821";                              // 编辑框14, used exactly as typed
  bool randomWait = false;                                    // 选择框3 "随机发布时间"
  std::string waitText = "6";                                 // 编辑框_发布时间, seconds
  std::string waitLowerText = "6";                            // 编辑框_发布时间1, seconds
  std::string waitUpperText = "10";                           // 编辑框_发布时间2, seconds
  netdisk::Validity validity = netdisk::Validity::Permanent;  // 组合框1 "有效期"
  std::string timedMinutesText = "60";  // 编辑框_容量时间1: N, minutes between timed cycles
  std::string timedCountText = "60";    // 编辑框_分享数量: M, rows per timed cycle
  std::string sizeLimitText = "6";      // 编辑框_容量时间: seconds per folder measurement
  // 跳过已有分享链接的文件: before a run, unshared files that already have a working link take
  // it from the account's share records instead of being shared again. The runs themselves
  // do not read it; the workspace settles those rows before it starts one.
  bool skipShared = false;
  // Written into 分享账号 on success: the session's account, which the workspace sets
  // whatever the window's values say.
  std::string accountName;
};

class ShareOptions {
 public:
  ShareOptions() = default;
  explicit ShareOptions(ShareOptionValues values) : values_(std::move(values)) {}
  ShareOptionValues Get() const;
  void Set(ShareOptionValues values);
  // Changes some fields under the lock: options.Update([](auto& o) { o.waitText = "3"; });
  void Update(const std::function<void(ShareOptionValues&)>& change);

 private:
  mutable std::mutex mutex_;
  ShareOptionValues values_;
};

// --- Reading the edit boxes --------------------------------------------------------------

// An edit box read as a whole number: leading blanks, an optional sign and the digits that
// follow ("12abc" gives 12, "6.5" gives 6); empty or non-numeric text gives 0. Values beyond
// the 32-bit range are held at its ends.
std::int64_t WholeNumber(std::string_view text);
// An edit box read as a number: leading blanks, sign, digits and one decimal point
// ("60.0" gives 60, "1.5s" gives 1.5); empty or non-numeric text gives 0.
double Number(std::string_view text);

// The wait after a row, in whole seconds, never negative: the fixed box, or a uniform draw
// from the two range boxes, both ends included. A range given upside down ("8" to "3") is
// drawn from the two values swapped. `draw(lo, hi)` returns a whole number in [lo, hi].
std::int64_t WaitSeconds(const ShareOptionValues& options,
                         const std::function<std::int64_t(std::int64_t, std::int64_t)>& draw);
// The fixed wait alone (the manual share ignores the random range).
std::int64_t FixedWaitSeconds(const ShareOptionValues& options);

// M as a row count, or nullopt when no count can equal it (0, negative, fractional, empty):
// the timed run then never pauses.
std::optional<std::int64_t> TimedCycleRows(const ShareOptionValues& options);
// N in whole minutes (letters give 0).
std::int64_t TimedCycleMinutes(const ShareOptionValues& options);

// The time limit of one folder measurement in whole milliseconds (seconds × 1000, cut), or 0
// for no limit: a box at 0.0000001 or below, or a limit under one millisecond.
std::int64_t SizeLimitMs(const ShareOptionValues& options);

}  // namespace corvina::queue
