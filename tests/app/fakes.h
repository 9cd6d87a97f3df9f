// Test doubles for the windows: a netdisk that answers from memory and records what it was
// asked, and prompts that record every message instead of showing a modal box.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/prompts.h"
#include "netdisk/netdisk.h"

namespace corvina::app::testing {

struct Entry {
  std::string fsId;
  bool folder;
  std::string path;
  std::string size = "0";
};

// Answers ListDir from a table of folders, Quota from fixed numbers, and ShareSet with a
// link per fid (or the rate limit after a number of shares).
class FakeNetdisk : public netdisk::NetdiskApi {
 public:
  std::map<std::string, std::vector<Entry>> folders;  // listed path -> entries
  std::string quota = R"({"errno":0,"used":29,"total":100})";
  std::atomic<int> shareLimit{-1};  // errno 110 once this many shares were made; <0: none
  std::atomic<bool> sizeArrives{true};  // false: every size task stays unfinished

  std::string ListDir(const std::string& path) override {
    std::function<void(const std::string&)> gate;
    {
      std::lock_guard lock(mutex_);
      listed_.push_back(path);
      auto it = gates_.find(path);
      if (it != gates_.end()) gate = it->second;
    }
    if (gate) gate(path);
    std::lock_guard lock(mutex_);
    auto it = folders.find(path);
    if (it == folders.end()) return R"({"errno":0,"list":[]})";
    std::string body = R"({"errno":0,"list":[)";
    bool first = true;
    for (const Entry& e : it->second) {
      if (!first) body += ",";
      first = false;
      const std::string name = e.path.substr(e.path.rfind('/') + 1);
      body += R"({"category":6,"fs_id":)" + e.fsId + R"(,"isdir":)" + (e.folder ? "1" : "0") +
              R"(,"server_filename":")" + name + R"(","size":)" + e.size + R"(,"path":")" +
              e.path + R"(","local_ctime":1700000000})";
    }
    return body + "]}";
  }
  std::string Quota() override { return quota; }
  std::string ShareSet(const std::string& fid, const std::string& pwd, const std::string& period,
                       std::string& cookies, const std::atomic<bool>* cancel) override {
    std::lock_guard lock(mutex_);
    shares_.push_back({fid, pwd, period});
    if (shareLimit >= 0 && static_cast<int>(shares_.size()) > shareLimit) return R"({"errno":110})";
    return R"({"errno":0,"link":"https://share.example/s/)" + fid + R"("})";
  }
  std::string DirSize(const std::string&, std::string&, const std::atomic<bool>*) override {
    return R"({"errno":0,"taskid":"7"})";
  }
  std::string TaskQuery(const std::string&, std::string&, const std::atomic<bool>*) override {
    return sizeArrives ? R"({"errno":0,"list":[{"size":2048}]})" : R"({"errno":0,"list":[]})";
  }
  std::string BrowserCookies() override { return "BDUSS=x"; }

  struct Share {
    std::string fid, pwd, period;
  };
  std::vector<Share> Shares() const {
    std::lock_guard lock(mutex_);
    return shares_;
  }
  std::vector<std::string> Listed() const {
    std::lock_guard lock(mutex_);
    return listed_;
  }
  // Runs `gate` on the listing thread before the answer for `path` is made.
  void SetGate(const std::string& path, std::function<void(const std::string&)> gate) {
    std::lock_guard lock(mutex_);
    gates_[path] = std::move(gate);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Share> shares_;
  std::vector<std::string> listed_;
  std::map<std::string, std::function<void(const std::string&)>> gates_;
};

// Records messages; answers questions from a script (OK when the script is empty).
class RecordingPrompts : public Prompts {
 public:
  struct Message {
    QString title, text;
  };
  std::vector<Message> messages;
  std::vector<QString> questions;
  std::vector<bool> answers;
  bool messageOnGuiThread = true;

  void Inform(QWidget*, const QString& title, const QString& text, Icon) override {
    if (QThread::currentThread() != qApp->thread()) messageOnGuiThread = false;
    messages.push_back({title, text});
  }
  bool Confirm(QWidget*, const QString&, const QString& text) override {
    questions.push_back(text);
    if (answers.empty()) return true;
    const bool answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
  QString OpenFile(QWidget*) override { return {}; }
  QString SaveFile(QWidget*, const QString&, const QString&) override { return {}; }
  QStringList Texts() const {
    QStringList out;
    for (const Message& m : messages) out << m.text;
    return out;
  }
};

// Processes events until `done` holds or `timeoutMs` has passed; returns `done()`.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(5);
  }
  return true;
}

}  // namespace corvina::app::testing
