// Folder-size runs over the queue: 获取文件夹容量 (every folder row), 获取失败容量 (folder rows
// whose size cell is empty, "跳过" or "待获取") and 手动获取此项容量 (one row). Each folder row
// shows "获取中..." while it is measured, then the size text or "跳过".
//
// One run at a time: a run asked for while another is active is refused (the call returns
// false and nothing starts), because runs would share the skip and time-limit flags.
// Like the share runs, a run follows the rows present at its start by identity; a row deleted
// meanwhile is not measured and a result for it is dropped.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "netdisk/netdisk.h"
#include "queue/clock.h"
#include "queue/run_owner.h"
#include "queue/share_options.h"
#include "queue/share_queue.h"

namespace corvina::queue {

enum class SizeRunKind { All, Missing, Selected };

// Where a size run stands: folders measured (given up included) of the folders it takes.
struct SizeProgress {
  bool active = false;
  SizeRunKind kind = SizeRunKind::All;
  int done = 0;
  int total = 0;
};

struct SizeCallbacks {
  // A run has ended by itself (not after Stop()). Called on the run's thread.
  std::function<void(SizeRunKind kind)> finished;
  // A folder could not be measured for a reason of its own (the service's answer could not
  // be used); it reads "跳过" like a folder given up. Called on the run's thread.
  std::function<void(RowId row, const netdisk::Failure& failure)> folderFailed;
};

class SizeRunner {
 public:
  SizeRunner(netdisk::NetdiskApi& api, ShareQueue& queue, const ShareOptions& options, Clock& clock,
             SizeCallbacks callbacks = {});
  ~SizeRunner();  // aborts a run and joins its thread
  SizeRunner(const SizeRunner&) = delete;
  SizeRunner& operator=(const SizeRunner&) = delete;

  // Each starts a run on a new thread and returns true, or returns false while a run is
  // active. All and Missing limit each folder to the time in 编辑框_容量时间 (read per folder);
  // Selected has no limit.
  bool MeasureAll();
  bool MeasureMissing();
  bool MeasureSelected(RowId row);
  bool Running() const;
  SizeProgress Progress() const;
  // Ends the run that is going, at once: the folder being measured reads "跳过" and no
  // message follows. Harmless when idle.
  void Stop();
  void Join();

  // Polls of one folder's size task are paced (netdisk::kFirstPollDelay, then
  // netdisk::kPollInterval) on the clock.
  // 跳过此项容量获取: gives up the folder being measured; with no measurement running it
  // skips the next measured folder after its first poll.
  void RequestSkip();

 private:
  struct Run;
  bool StartRun(SizeRunKind kind, RowId row);
  void Body(std::shared_ptr<Run> run);
  netdisk::FolderSize MeasureWithLimit(const std::string& path, std::int64_t limitMs, Run& run);
  // The pause before a poll: false once the run is stopped; cut short by a skip or the time
  // limit so the next poll gives the folder up at once.
  bool PollWait(Run& run, std::chrono::milliseconds pause);

  netdisk::NetdiskApi& api_;
  ShareQueue& queue_;
  const ShareOptions& options_;
  Clock& clock_;
  SizeCallbacks callbacks_;
  netdisk::SizeFlags flags_;
  RunOwner<Run> runs_;  // last: its thread is joined before the members above go
};

}  // namespace corvina::queue
