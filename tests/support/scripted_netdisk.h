// The scripted netdisk every test above the wire uses: answers from a script (fixed texts,
// queues or functions, a table of folders), requests held until the test releases them or
// they are cancelled, transport failures on demand, and a record of every call. Safe to
// call from worker threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "netdisk/netdisk.h"
#include "queue/clock.h"

namespace corvina::testing {

inline std::string ShareOk(const std::string& link) {
  return R"({"errno":0,"link":")" + link + R"("})";
}
inline const std::string kRateLimited = R"({"errno":110})";
inline const std::string kOtherError = R"({"errno":2})";

// A share link of the scripted netdisk's host, which ShareOne accepts.
inline std::string LinkOf(const std::string& code) { return "https://pan.example/s/" + code; }

struct RecordedCall {
  // "ListDir", "Quota", "ShareSet", "DirSize", "TaskQuery", "ListShares", "CancelShares"
  std::string name;
  std::vector<std::string> args;
};

struct ShareCall {
  std::string fid, pwd, period;  // period as it goes on the wire: "0", "7" ...
  queue::WallTime at;
  bool cancelled = false;  // the request was aborted while held
};

// An entry of a scripted folder.
struct Entry {
  std::string fsId;
  bool folder;
  std::string path;
  std::string size = "0";
};

class ScriptedNetdisk : public netdisk::NetdiskApi {
 public:
  ScriptedNetdisk() = default;
  // Calls are stamped with this clock's time.
  explicit ScriptedNetdisk(const queue::Clock& clock) : clock_(&clock) {}

  // --- script (set before the calls, or under the test's own ordering) ---
  std::string account = "demo_user";
  std::string host = "pan.example";  // links must point here (see LinkOf)
  // Listing: `listBody` when set (as the first page; later pages are empty), else the
  // entries of `folders` for the path, kListPageEntries a page (none: empty).
  std::string listBody;
  // The listing answers `listBody` whatever page is asked for, as a service that ignores
  // the page parameter would.
  bool listBodyOnEveryPage = false;
  // When set, the answer to each page (before `listBody` and `folders`).
  std::function<std::string(int page)> listPage;
  std::map<std::string, std::vector<Entry>> folders;
  std::string quotaBody = R"({"errno":0,"used":29,"total":100})";
  // Share answers: queued texts first, then errno 110 once `shareLimit` shares were made
  // (below 0: no limit), else `shareAnswer` for the n-th call (1-based) of the fid.
  std::deque<std::string> shareAnswers;
  std::atomic<int> shareLimit{-1};
  std::function<std::string(const std::string& fid, int n)> shareAnswer =
      [](const std::string& fid, int n) { return ShareOk(LinkOf(fid + "-" + std::to_string(n))); };
  // A transport failure for the n-th share of a fid instead of an answer; none by default.
  std::function<std::optional<netdisk::Failure>(const std::string& fid, int n)> shareFailure;
  std::string dirSizeAnswer = R"({"errno":0,"taskid":"7001"})";
  // Answer for the n-th TaskQuery (1-based, over the whole test).
  std::function<std::string(int n)> taskAnswer = [](int) { return std::string(); };
  // The share records: the reply for a page (no records by default), and for a cancel call
  // of the ids given (success by default).
  std::function<netdisk::Reply(int page)> recordsPage = [](int) {
    return netdisk::Reply::Answer(R"({"errno":0,"list":[],"nextpage":0})");
  };
  std::function<netdisk::Reply(const std::vector<std::uint64_t>& ids)> cancelAnswer =
      [](const std::vector<std::uint64_t>&) { return netdisk::Reply::Answer(R"({"errno":0})"); };

  // --- holds ---
  // Requests of these fids (ShareSet), paths (DirSize, ListDir) are held until Release()
  // or their cancel.
  void Hold(const std::string& key) {
    std::lock_guard lock(mutex_);
    held_.insert(key);
  }
  void Release(const std::string& key) {
    {
      std::lock_guard lock(mutex_);
      held_.erase(key);
    }
    cv_.notify_all();
  }
  // Requests of these keys do not notice a cancel: their answer is already on its way.
  void IgnoreCancel(const std::string& key) {
    std::lock_guard lock(mutex_);
    deaf_.insert(key);
  }
  // Runs `gate` on the listing's thread before the answer for `path` is made.
  void SetGate(const std::string& path, std::function<void(const std::string&)> gate) {
    std::lock_guard lock(mutex_);
    gates_[path] = std::move(gate);
  }

  // --- record ---
  bool AwaitShareCalls(std::size_t count) { return AwaitCount(shares_, count); }
  bool AwaitDirSizeCalls(std::size_t count) { return AwaitCount(dirSizes_, count); }
  std::vector<ShareCall> Shares() const {
    std::lock_guard lock(mutex_);
    return shares_;
  }
  std::vector<std::string> SharedFids() const {
    std::vector<std::string> fids;
    for (const auto& call : Shares()) fids.push_back(call.fid);
    return fids;
  }
  std::vector<std::string> DirSizePaths() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> paths;
    for (const auto& call : dirSizes_) paths.push_back(call.fid);
    return paths;
  }
  std::vector<std::string> Listed() const {
    std::lock_guard lock(mutex_);
    return listed_;
  }
  int TaskQueries() const { return taskQueries.load(); }
  std::vector<RecordedCall> Calls() const {
    std::lock_guard lock(mutex_);
    return calls;
  }
  // Every call in order (read it when no call is in flight, or through Calls()).
  std::vector<RecordedCall> calls;
  std::atomic<int> taskQueries{0};

  // --- NetdiskApi ---
  netdisk::Reply ListDir(const std::string& path, int page,
                         const std::atomic<bool>* cancel) override {
    std::function<void(const std::string&)> gate;
    {
      std::lock_guard lock(mutex_);
      listed_.push_back(path);
      calls.push_back({"ListDir", {path, std::to_string(page)}});
      if (auto it = gates_.find(path); it != gates_.end()) gate = it->second;
    }
    if (gate) gate(path);
    if (!HoldWhileListed(path, cancel)) return Cancelled();
    std::lock_guard lock(mutex_);
    if (listPage) return netdisk::Reply::Answer(listPage(page));
    if (!listBody.empty()) {
      return netdisk::Reply::Answer(page == 1 || listBodyOnEveryPage ? listBody
                                                                     : R"({"errno":0,"list":[]})");
    }
    return netdisk::Reply::Answer(FolderBody(path, page));
  }
  netdisk::Reply Quota(const std::atomic<bool>*) override {
    std::lock_guard lock(mutex_);
    calls.push_back({"Quota", {}});
    return netdisk::Reply::Answer(quotaBody);
  }
  netdisk::Reply ShareSet(const std::string& fid, const std::string& pwd,
                          netdisk::Validity validity, const std::atomic<bool>* cancel) override {
    const std::string period(netdisk::WirePeriod(validity));
    std::size_t index;
    int n;
    {
      std::lock_guard lock(mutex_);
      calls.push_back({"ShareSet", {fid, pwd, period}});
      shares_.push_back({fid, pwd, period, Now()});
      index = shares_.size() - 1;
      n = ++perFid_[fid];
    }
    cv_.notify_all();
    if (!HoldWhileListed(fid, cancel)) {
      std::lock_guard lock(mutex_);
      shares_[index].cancelled = true;
      return Cancelled();
    }
    if (shareFailure) {
      if (auto failure = shareFailure(fid, n)) return netdisk::Reply::Failed(*failure);
    }
    std::lock_guard lock(mutex_);
    if (!shareAnswers.empty()) {
      std::string answer = shareAnswers.front();
      shareAnswers.pop_front();
      return netdisk::Reply::Answer(answer);
    }
    if (shareLimit >= 0 && static_cast<int>(shares_.size()) > shareLimit) {
      return netdisk::Reply::Answer(kRateLimited);
    }
    return netdisk::Reply::Answer(shareAnswer(fid, n));
  }
  netdisk::Reply DirSize(const std::string& path, const std::atomic<bool>* cancel) override {
    {
      std::lock_guard lock(mutex_);
      calls.push_back({"DirSize", {path}});
      dirSizes_.push_back({path, {}, {}, Now()});
    }
    cv_.notify_all();
    if (!HoldWhileListed(path, cancel)) return Cancelled();
    std::lock_guard lock(mutex_);
    return netdisk::Reply::Answer(dirSizeAnswer);
  }
  netdisk::Reply TaskQuery(const std::string& taskid, const std::atomic<bool>*) override {
    {
      std::lock_guard lock(mutex_);
      calls.push_back({"TaskQuery", {taskid}});
    }
    return netdisk::Reply::Answer(taskAnswer(++taskQueries));
  }
  netdisk::Reply ListShares(int page, const std::atomic<bool>*) override {
    {
      std::lock_guard lock(mutex_);
      calls.push_back({"ListShares", {std::to_string(page)}});
    }
    return recordsPage(page);
  }
  netdisk::Reply CancelShares(const std::vector<std::uint64_t>& ids,
                              const std::atomic<bool>*) override {
    {
      std::lock_guard lock(mutex_);
      std::vector<std::string> args;
      for (const std::uint64_t id : ids) args.push_back(std::to_string(id));
      calls.push_back({"CancelShares", std::move(args)});
    }
    return cancelAnswer(ids);
  }
  std::string Account() const override {
    std::lock_guard lock(mutex_);
    return account;
  }
  std::string Host() const override {
    std::lock_guard lock(mutex_);
    return host;
  }

 private:
  static netdisk::Reply Cancelled() {
    return netdisk::Reply::Failed({netdisk::Failure::Kind::Cancelled, 0, false, {}});
  }
  queue::WallTime Now() const { return clock_ ? clock_->Now() : queue::WallTime{}; }
  std::string FolderBody(const std::string& path, int page) const {
    auto it = folders.find(path);
    if (it == folders.end()) return R"({"errno":0,"list":[]})";
    std::string body = R"({"errno":0,"list":[)";
    bool first = true;
    const std::size_t pageSize = netdisk::kListPageEntries;
    const std::size_t from = std::min(it->second.size(), (page - 1) * pageSize);
    const std::size_t to = std::min(it->second.size(), from + pageSize);
    for (std::size_t k = from; k < to; ++k) {
      const Entry& e = it->second[k];
      if (!first) body += ",";
      first = false;
      const std::string name = e.path.substr(e.path.rfind('/') + 1);
      body += R"({"category":6,"fs_id":)" + e.fsId + R"(,"isdir":)" + (e.folder ? "1" : "0") +
              R"(,"server_filename":")" + name + R"(","size":)" + e.size + R"(,"path":")" + e.path +
              R"(","local_ctime":1700000000})";
    }
    return body + "]}";
  }
  // False when the request was cancelled while held.
  bool HoldWhileListed(const std::string& key, const std::atomic<bool>* cancel) {
    std::unique_lock lock(mutex_);
    if (deaf_.count(key)) cancel = nullptr;
    while (held_.count(key)) {
      if (cancel && cancel->load()) return false;
      cv_.wait_for(lock, std::chrono::milliseconds(1));
    }
    return !(cancel && cancel->load());
  }
  bool AwaitCount(const std::vector<ShareCall>& list, std::size_t count) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return list.size() >= count; });
  }

  const queue::Clock* clock_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::set<std::string> held_;
  std::set<std::string> deaf_;
  std::map<std::string, std::function<void(const std::string&)>> gates_;
  std::vector<ShareCall> shares_;
  std::vector<ShareCall> dirSizes_;
  std::vector<std::string> listed_;
  std::map<std::string, int> perFid_;
};

}  // namespace corvina::testing
