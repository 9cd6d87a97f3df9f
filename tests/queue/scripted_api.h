// A thread-safe scripted netdisk for the share engine's tests: canned answers per fid or per
// call, a gate that holds chosen requests until the test opens it (or the request is
// cancelled), and a record of every call with the fake clock's time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "netdisk/netdisk.h"
#include "queue/clock.h"

namespace corvina::queue::testing {

inline std::string ShareOk(const std::string& link) {
  return R"({"errno":0,"link":")" + link + R"("})";
}
inline const std::string kRateLimited = R"({"errno":110})";
inline const std::string kOtherError = R"({"errno":2})";

struct ShareCall {
  std::string fid, pwd, period, cookies;
  WallTime at;
  bool cancelled = false;  // the request was aborted while held
};

class ScriptedApi final : public netdisk::NetdiskApi {
 public:
  explicit ScriptedApi(const Clock& clock) : clock_(clock) {}

  // --- script (set before the run, or under the test's own ordering) ---
  std::string browserCookies = "BDUSS=secret-session; STOKEN=abc";
  // Answer for the n-th ShareSet (1-based) of `fid`; default: a link naming fid and n.
  std::function<std::string(const std::string& fid, int n)> shareAnswer =
      [](const std::string& fid, int n) {
        return ShareOk("https://pan.example/s/" + fid + "-" + std::to_string(n));
      };
  std::string dirSizeAnswer = R"({"errno":0,"taskid":"7001"})";
  // Answer for the n-th TaskQuery (1-based, over the whole test) of `taskid`.
  std::function<std::string(int n)> taskAnswer = [](int) { return std::string(); };

  // Requests of these fids (ShareSet) or paths (DirSize) are held until Release() or cancel.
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
  // Blocks until `count` ShareSet calls have begun (true) or 10 s have passed (false).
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
  int TaskQueries() const {
    std::lock_guard lock(mutex_);
    return taskQueries_;
  }

  // --- NetdiskApi ---
  std::string ListDir(const std::string&) override { return {}; }
  std::string Quota() override { return {}; }
  std::string ShareSet(const std::string& fid, const std::string& pwd, const std::string& period,
                       std::string& cookies, const std::atomic<bool>* cancel) override {
    std::size_t index;
    int n;
    {
      std::lock_guard lock(mutex_);
      shares_.push_back({fid, pwd, period, cookies, clock_.Now()});
      index = shares_.size() - 1;
      n = ++perFid_[fid];
    }
    cv_.notify_all();
    if (!HoldWhileListed(fid, cancel)) {
      std::lock_guard lock(mutex_);
      shares_[index].cancelled = true;
      return {};
    }
    cookies += "; SEEN=" + std::to_string(index + 1);  // a cookie the answer sets
    return shareAnswer(fid, n);
  }
  std::string DirSize(const std::string& path, std::string& cookies,
                      const std::atomic<bool>* cancel) override {
    {
      std::lock_guard lock(mutex_);
      dirSizes_.push_back({path, {}, {}, cookies, clock_.Now()});
    }
    cv_.notify_all();
    if (!HoldWhileListed(path, cancel)) return {};
    return dirSizeAnswer;
  }
  std::string TaskQuery(const std::string&, std::string&, const std::atomic<bool>*) override {
    int n;
    {
      std::lock_guard lock(mutex_);
      n = ++taskQueries_;
    }
    return taskAnswer(n);
  }
  std::string BrowserCookies() override { return browserCookies; }

 private:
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
  bool AwaitCount(const std::vector<ShareCall>& calls, std::size_t count) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return calls.size() >= count; });
  }

  const Clock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::set<std::string> held_;
  std::set<std::string> deaf_;
  std::vector<ShareCall> shares_;
  std::vector<ShareCall> dirSizes_;
  std::map<std::string, int> perFid_;
  int taskQueries_ = 0;
};

}  // namespace corvina::queue::testing
