// A scripted stand-in for the service: answers from queues or callbacks, remembers calls.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "netdisk/netdisk.h"

namespace corvina::netdisk::testing {

struct RecordedCall {
  std::string name;  // "ListDir", "Quota", "ShareSet", "DirSize", "TaskQuery"
  std::vector<std::string> args;
  std::string cookiesSeen;
};

class FakeNetdiskApi : public NetdiskApi {
 public:
  std::string listBody, quotaBody, browserCookies;
  std::deque<std::string> shareAnswers;
  std::string dirSizeAnswer = R"({"errno":0,"taskid":"7001"})";
  // Called for each TaskQuery with its 1-based number; returns the answer.
  std::function<std::string(int)> taskAnswer = [](int) { return std::string(); };
  // Cookie text that every call "receives" from the service and merges in.
  std::string setCookie;

  std::vector<RecordedCall> calls;
  int taskQueries = 0;

  std::string ListDir(const std::string& path) override {
    calls.push_back({"ListDir", {path}, {}});
    return listBody;
  }
  std::string Quota() override {
    calls.push_back({"Quota", {}, {}});
    return quotaBody;
  }
  std::string ShareSet(const std::string& fid, const std::string& pwd, const std::string& period,
                       std::string& cookies, const std::atomic<bool>*) override {
    calls.push_back({"ShareSet", {fid, pwd, period}, cookies});
    Merge(cookies);
    if (shareAnswers.empty()) return {};
    std::string answer = shareAnswers.front();
    shareAnswers.pop_front();
    return answer;
  }
  std::string DirSize(const std::string& path, std::string& cookies,
                      const std::atomic<bool>*) override {
    calls.push_back({"DirSize", {path}, cookies});
    Merge(cookies);
    return dirSizeAnswer;
  }
  std::string TaskQuery(const std::string& taskid, std::string& cookies,
                        const std::atomic<bool>*) override {
    calls.push_back({"TaskQuery", {taskid}, cookies});
    Merge(cookies);
    return taskAnswer(++taskQueries);
  }
  std::string BrowserCookies() override { return browserCookies; }

 private:
  void Merge(std::string& cookies) {
    if (!setCookie.empty() && cookies.find(setCookie) == std::string::npos) {
      cookies = setCookie + (cookies.empty() ? "" : "; " + cookies);
    }
  }
};

}  // namespace corvina::netdisk::testing
