// The command line as a process against the simulated netdisk on 127.0.0.1: a signed-in
// account with a few folders, its cookies as a browser's export writes them, and the program
// run with a home, data and settings folder of the test's own.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "sim/simulator.h"
#include "temp_folder.h"

namespace corvina::cli {

using corvina::testing::ChildProcess;
using Env = std::vector<std::pair<std::string, std::string>>;

inline const char* kAccount = R"({
  "account_name": "命令 帐号", "user": "u", "password": "p",
  "tree": [
    {"name": "ok", "children": [
      {"name": "a.pdf", "size": 10}, {"name": "b.txt", "size": 20}, {"name": "c.bin", "size": 30}]},
    {"name": "mixed", "children": [
      {"name": "d.pdf", "size": 10}, {"name": "locked.mp4", "size": 7, "shareable": false},
      {"name": "e.txt", "size": 20}]}
  ]})";

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
    fields.push_back(line.substr(start, tab - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::SimOptions options;
    options.accountJson = kAccount;
    sim_ = std::make_unique<sim::Simulator>(options);
    ASSERT_TRUE(sim_->Start()) << sim_->lastError();
    signedIn_ = sim_->SignIn();
  }

  // The signed-in cookies as a browser's export writes them, with `mode`.
  std::string CookieFile(mode_t mode = 0600, const std::string& extraLines = "") {
    const std::string path = (home_.path() / "cookies.txt").string();
    std::ofstream file(path);
    file << "# Netscape HTTP Cookie File\n" << extraLines;
    for (const sim::SimCookie& c : signedIn_) {
      file << (c.httpOnly ? "#HttpOnly_" : "") << c.domain << "\tFALSE\t" << c.path << '\t'
           << (c.secure ? "TRUE" : "FALSE") << "\t0\t" << c.name << '\t' << c.value << '\n';
    }
    file.close();
    ::chmod(path.c_str(), mode);
    return path;
  }

  // The environment of a run: the test's folders, the simulated netdisk, Chinese.
  Env Environment(Env extra = {}) const {
    Env all = {
        {"HOME", home_.path().string()},
        {"XDG_DATA_HOME", (home_.path() / "data").string()},
        {"XDG_CONFIG_HOME", (home_.path() / "config").string()},
        {"CORVINA_NETDISK_HOST", sim_->host()},
        {"CORVINA_CA_FILE", sim_->caFile()},
        {"LC_ALL", "C.UTF-8"},  // a locale of no language: Chinese
    };
    for (auto& e : extra) all.push_back(std::move(e));
    return all;
  }
  // corvina-cli with `args` (the verb first); through `corvina` when `program` says so.
  std::unique_ptr<ChildProcess> Start(std::vector<std::string> args, Env env = {},
                                      const std::string& input = {},
                                      const std::string& program = CORVINA_CLI_EXE) {
    auto child = std::make_unique<ChildProcess>(program, args, Environment(std::move(env)), input);
    EXPECT_TRUE(child->Started());
    return child;
  }
  ChildProcess::Ending Run(std::vector<std::string> args, Env env = {},
                           const std::string& input = {}) {
    return Start(std::move(args), std::move(env), input)->Finish();
  }

  std::filesystem::path StoreFile() const { return home_.path() / "data/corvina/corvina.db"; }

  // Neither stream shows a cookie's value or the session's token.
  void ExpectNoSecrets(const ChildProcess::Ending& ending) const {
    for (const sim::SimCookie& c : signedIn_) {
      EXPECT_THAT(ending.out, ::testing::Not(::testing::HasSubstr(c.value))) << c.name;
      EXPECT_THAT(ending.err, ::testing::Not(::testing::HasSubstr(c.value))) << c.name;
    }
    EXPECT_THAT(ending.out + ending.err, ::testing::Not(::testing::HasSubstr(sim_->bdstoken())));
  }

  std::unique_ptr<sim::Simulator> sim_;
  std::vector<sim::SimCookie> signedIn_;
  corvina::testing::TempFolder home_{"corvina-cli"};
};

}  // namespace corvina::cli
