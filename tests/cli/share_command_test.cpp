// share as a process against the simulated netdisk on 127.0.0.1: what it prints to stdout and
// stderr, its exit status for each way a run can go, the cookie files it refuses, a stop
// signal in the middle of a run, and what it leaves in the store.
#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "save_fault_printer.h"
#include "store/store.h"

namespace corvina::cli {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class ShareCommandTest : public CliTest {
 protected:
  ChildProcess::Ending Run(std::vector<std::string> args, Env env = {}) {
    return Start(std::move(args), std::move(env))->Finish();
  }
  std::unique_ptr<ChildProcess> Start(std::vector<std::string> args, Env env = {}) {
    args.insert(args.begin(), "share");
    return CliTest::Start(std::move(args), std::move(env));
  }
};

TEST_F(ShareCommandTest, SharesEveryFileOfTheFolderOnceAndSaysSoLineByLine) {
  // Started as the desktop program's verb, which hands over to the command line.
  const ChildProcess::Ending first =
      CliTest::Start({"share", "--cookies", CookieFile(), "--folder", "/ok", "--wait", "0"}, {}, "",
                     CORVINA_EXE)
          ->Finish();
  EXPECT_EQ(first.status, 0) << first.err;
  const std::vector<sim::SimShare> shares = sim_->Shares();
  ASSERT_EQ(shares.size(), 3u);
  EXPECT_THAT(Lines(first.out), ElementsAre("/ok/a.pdf\t" + shares[0].link + "\t4821",
                                            "/ok/b.txt\t" + shares[1].link + "\t4821",
                                            "/ok/c.bin\t" + shares[2].link + "\t4821"));
  for (const sim::SimShare& share : shares) {
    EXPECT_EQ(share.pwd, "4821");
    EXPECT_EQ(share.period, 0);  // permanent, as the window's default
  }
  EXPECT_THAT(first.err, HasSubstr("corvina: 已登录 " + sim_->host() + "，帐号：命令 帐号"));
  EXPECT_THAT(first.err, HasSubstr("/ok：3 个文件，新加入列表 3 行，列表共 3 行"));
  EXPECT_THAT(first.err, HasSubstr("[3/3] /ok/c.bin 成功"));
  EXPECT_THAT(first.err, HasSubstr("分享完成"));
  ExpectNoSecrets(first);

  // Again: the stored queue comes back, the same files are not queued twice and nothing is
  // shared again.
  const ChildProcess::Ending second = Run({"--cookies", CookieFile(), "--folder", "/ok"});
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(sim_->SharesMade(), 3);
  EXPECT_EQ(second.out, first.out);
  EXPECT_THAT(second.err, HasSubstr("已恢复上次的列表：3 行，其中 3 行已分享"));
  EXPECT_THAT(second.err, HasSubstr("新加入列表 0 行，列表共 3 行"));
  EXPECT_THAT(second.err, HasSubstr("没有需要分享的行"));

  // The same lines as JSON objects, for scripts.
  const ChildProcess::Ending json =
      Run({"--cookies", CookieFile(), "--folder", "/ok", "--format", "json"});
  EXPECT_EQ(json.status, 0) << json.err;
  const std::vector<std::string> lines = Lines(json.out);
  ASSERT_EQ(lines.size(), 3u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const nlohmann::json row = nlohmann::json::parse(lines[i]);
    EXPECT_EQ(row["path"], Fields(Lines(first.out)[i])[0]);
    EXPECT_EQ(row["shared"], true);
    EXPECT_EQ(row["link"], shares[i].link);
    EXPECT_EQ(row["code"], "4821");
    EXPECT_EQ(row["outcome"], "成功");
  }
}

TEST_F(ShareCommandTest, SomeRowsFailedExitsOneWithEachRowsReason) {
  // One refusal on the way (errno 2 once), and a file the service never shares.
  sim_->SetErrnoFault(sim::SimCall::Share, 2, 1, sim_->FsIdOf("/mixed/e.txt"));
  const ChildProcess::Ending ending = Run({"--cookies", CookieFile(), "--folder", "mixed",
                                           "--random-code", "--period", "7", "--wait=0"});
  EXPECT_EQ(ending.status, 1) << ending.err;
  const std::vector<sim::SimShare> shares = sim_->Shares();
  ASSERT_EQ(shares.size(), 1u);
  EXPECT_EQ(shares[0].period, 7);
  EXPECT_EQ(shares[0].pwd.size(), 4u);
  EXPECT_NE(shares[0].pwd, "4821");
  EXPECT_THAT(Lines(ending.out),
              ElementsAre("/mixed/d.pdf\t" + shares[0].link + "\t" + shares[0].pwd,
                          "/mixed/locked.mp4\t失败：该文件禁止分享（errno 115）",
                          "/mixed/e.txt\t失败：参数错误（errno 2）"));
  EXPECT_THAT(ending.err, HasSubstr("分享结束，有未成功的行"));
  EXPECT_THAT(ending.err, HasSubstr("已分享 1 条，失败 2 条"));

  // The next run takes the rows not yet shared: the refusal is gone, the locked file stays.
  const ChildProcess::Ending again =
      Run({"--cookies", CookieFile(), "--folder", "/mixed", "--wait", "0"});
  EXPECT_EQ(again.status, 1) << again.err;
  ASSERT_EQ(sim_->Shares().size(), 2u);
  ASSERT_EQ(Lines(again.out).size(), 3u);
  EXPECT_EQ(Lines(again.out)[2], "/mixed/e.txt\t" + sim_->Shares()[1].link + "\t4821");
}

// A lost answer leaves a row unknown; while the share records cannot be read the next run
// leaves it out and says so, and once they can it takes the link the service made.
TEST_F(ShareCommandTest, UnknownRowsAreSettledByTheShareRecordsBeforeTheRun) {
  sim::SimFault cut(sim::SimFault::Mode::CloseMidBody);
  cut.fsId = sim_->FsIdOf("/ok/b.txt");
  sim_->SetFault(sim::SimCall::Share, cut);
  const ChildProcess::Ending lost =
      Run({"--cookies", CookieFile(), "--folder", "/ok", "--wait", "0"});
  EXPECT_EQ(lost.status, 1) << lost.err;
  ASSERT_EQ(sim_->SharesMade(), 3);  // the service made b.txt's link all the same

  sim_->ClearFaults();
  sim_->SetFault(sim::SimCall::Records, sim::SimFault(sim::SimFault::Mode::Html502));
  const ChildProcess::Ending unreadable =
      Run({"--cookies", CookieFile(), "--folder", "/ok", "--wait", "0"});
  EXPECT_EQ(unreadable.status, 1) << unreadable.err;
  EXPECT_THAT(unreadable.err, HasSubstr("无法读取分享记录：HTTP 状态 502"));
  EXPECT_THAT(unreadable.err, HasSubstr("本次跳过结果未知的 1 行"));
  EXPECT_EQ(sim_->SharesMade(), 3);
  // Told to share nothing in that case, it shares nothing.
  const ChildProcess::Ending cancelled = Run(
      {"--cookies", CookieFile(), "--folder", "/ok", "--wait", "0", "--unknown-rows", "cancel"});
  EXPECT_EQ(cancelled.status, 1) << cancelled.err;
  EXPECT_THAT(cancelled.err, HasSubstr("有 1 行结果未知（--unknown-rows cancel），没有分享任何行"));
  EXPECT_EQ(sim_->SharesMade(), 3);
  // --skip-shared cannot do without the records: nothing is shared.
  const ChildProcess::Ending refused =
      Run({"--cookies", CookieFile(), "--folder", "/ok", "--skip-shared"});
  EXPECT_EQ(refused.status, 2) << refused.err;
  EXPECT_THAT(refused.err, HasSubstr("无法确定哪些文件已有分享链接，没有分享任何行。"));
  EXPECT_EQ(sim_->SharesMade(), 3);

  sim_->ClearFaults();
  const ChildProcess::Ending settled = Run({"--cookies", CookieFile(), "--folder", "/ok"});
  EXPECT_EQ(settled.status, 0) << settled.err;
  EXPECT_THAT(settled.err, HasSubstr("结果未知的行：1 行已核对为成功，0 行未创建"));
  EXPECT_EQ(sim_->SharesMade(), 3);
  const std::vector<sim::SimShare> shares = sim_->Shares();
  ASSERT_EQ(shares.size(), 3u);
  EXPECT_EQ(Lines(settled.out)[1], "/ok/b.txt\t" + shares[1].link + "\t4821");
  ExpectNoSecrets(settled);
}

TEST_F(ShareCommandTest, ACookieFileThatCannotBeUsedIsRefusedBeforeAnyRequest) {
  struct Case {
    const char* what;
    mode_t mode;
    std::string extraLines;
    std::string said;
  };
  const Case cases[] = {
      {"readable by others", 0644, "", "其他用户也能访问，不会读取"},
      {"readable by the group", 0640, "", "请先执行 chmod 600"},
      {"a line of another format", 0600, "BDUSS=abc; path=/\n", "第 2 行不是 Netscape 格式"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildProcess::Ending ending =
        Run({"--cookies", CookieFile(c.mode, c.extraLines), "--folder", "/ok"});
    EXPECT_EQ(ending.status, 2);
    EXPECT_THAT(ending.err, HasSubstr(c.said));
    EXPECT_EQ(ending.out, "");
    ExpectNoSecrets(ending);
  }
  // Cookies of another host only: nothing for the netdisk.
  const std::string other = (home_.path() / "other.txt").string();
  std::ofstream(other) << ".example.org\tTRUE\t/\tFALSE\t0\tBDUSS\tx\n";
  ::chmod(other.c_str(), 0600);
  const ChildProcess::Ending ending = Run({"--cookies", other, "--folder", "/ok"});
  EXPECT_EQ(ending.status, 2);
  EXPECT_THAT(ending.err, HasSubstr("中没有 " + sim_->host() + " 的有效 Cookie"));
  EXPECT_TRUE(sim_->Requests().empty());
  EXPECT_FALSE(std::filesystem::exists(StoreFile()));
}

TEST_F(ShareCommandTest, ASessionThatCannotBeUsedExitsTwo) {
  struct Case {
    const char* what;
    std::function<void(sim::Simulator&)> spoil;
    std::string said;
    std::size_t outLines;  // the rows' lines once the queue was filled
  };
  const Case cases[] = {
      {"the cookies name a forgotten sign-in", [](sim::Simulator& s) { s.SignOutAll(); },
       "没有登录", 0},
      {"the service says the session expired", [](sim::Simulator& s) { s.SetSignedOut(true); },
       "无法列出 /ok：登录已失效，请重新登录（errno -6）", 0},
      {"the session ends during the run",
       [](sim::Simulator& s) { s.SetErrnoFault(sim::SimCall::Share, -6); },
       "分享已中止：登录已失效，请重新登录（errno -6）。", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();  // a fresh simulated netdisk, with its own sign-in
    std::filesystem::remove_all(home_.path() / "data");
    c.spoil(*sim_);
    const ChildProcess::Ending ending =
        Run({"--cookies", CookieFile(), "--folder", "/ok", "--wait", "0"});
    EXPECT_EQ(ending.status, 2);
    EXPECT_THAT(ending.err, HasSubstr(c.said));
    EXPECT_EQ(Lines(ending.out).size(), c.outLines);
    EXPECT_EQ(sim_->SharesMade(), 0);
    ExpectNoSecrets(ending);
  }
}

TEST_F(ShareCommandTest, BadUseExitsTwoWithTheUsage) {
  const std::string cookies = CookieFile();
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  const std::vector<Case> cases = {
      {{}, "--cookies 和 --folder 都必须给出"},
      {{"--cookies", cookies}, "--cookies 和 --folder 都必须给出"},
      {{"--cookies", cookies, "--folder"}, "参数 --folder 后面缺少值"},
      {{"--cookies", cookies, "--folder", "/ok", "--code", "ab12", "--random-code"},
       "--code 和 --random-code 只能选一个"},
      {{"--cookies", cookies, "--folder", "/ok", "--period", "3"}, "--period 只能是 0、1、7 或 30"},
      {{"--cookies", cookies, "--folder", "/ok", "--wait", "-1"},
       "--wait 必须是不小于 0 的整数秒数"},
      {{"--cookies", cookies, "--folder", "/ok", "--verbose"}, "不认识的参数：--verbose"},
      {{"--cookies", cookies, "--folder", "/ok", "--code", "ab 1"},
       "自定义密码必须是4位小写字母或数字"},
      {{"--cookies", cookies, "--folder", "/ok", "--code", "AB12"},
       "自定义密码必须是4位小写字母或数字"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    const ChildProcess::Ending ending = Run(c.args, {});
    EXPECT_EQ(ending.status, 2);
    EXPECT_THAT(ending.err, HasSubstr(c.said));
    EXPECT_EQ(ending.out, "");
  }
  EXPECT_EQ(sim_->SharesMade(), 0);
  // The usage follows a mistake in the arguments, and --help prints it alone.
  EXPECT_THAT(Run({"--folder", "/ok"}).err, HasSubstr("用法：corvina-cli share --cookies 文件"));
  const ChildProcess::Ending help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, HasSubstr("--random-code"));
  // In an English locale the command speaks English.
  const ChildProcess::Ending english = Run({"--folder", "/ok"}, {{"LC_ALL", "en_US.UTF-8"}});
  EXPECT_EQ(english.status, 2);
  EXPECT_THAT(english.err, HasSubstr("Usage: corvina-cli share --cookies FILE"));
}

TEST_F(ShareCommandTest, AStopSignalEndsTheRunAtOnceAndTheStoreKeepsWhatWasDone) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    SetUp();
    std::filesystem::remove_all(home_.path() / "data");
    // A long wait after each row: the stop comes during the wait after the first.
    auto child = Start({"--cookies", CookieFile(), "--folder", "/ok", "--wait", "600"});
    ASSERT_TRUE(child->AwaitErr(
        [](const std::string& err) { return err.find("[1/3]") != std::string::npos; }));
    const auto signalled = std::chrono::steady_clock::now();
    child->Signal(signal);
    const ChildProcess::Ending ending = child->Finish();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(20));
    EXPECT_EQ(ending.status, 1) << ending.err;
    EXPECT_THAT(ending.err,
                HasSubstr("已停止：已分享 1 条，失败 0 条，结果未知 0 条，未尝试 2 条"));
    ASSERT_EQ(sim_->Shares().size(), 1u);
    EXPECT_THAT(Lines(ending.out), ElementsAre("/ok/a.pdf\t" + sim_->Shares()[0].link + "\t4821",
                                               "/ok/b.txt\t未尝试", "/ok/c.bin\t未尝试"));

    store::StoreOpening opened = store::Store::Open(StoreFile());
    ASSERT_TRUE(opened.store) << opened.fault;
    const store::QueueLoad load = opened.store->LoadQueue("命令 帐号");
    ASSERT_TRUE(load.ok);
    ASSERT_EQ(load.rows.size(), 3u);
    EXPECT_EQ(load.rows[0].cells[kStatus], "成功");
    EXPECT_EQ(load.rows[0].cells[kLink], sim_->Shares()[0].link);
    EXPECT_EQ(load.rows[1].cells[kStatus], "正常");
  }
}

TEST_F(ShareCommandTest, ASecondCopyOnTheSameDataFolderEndsWithoutTouchingTheStore) {
  // The first copy shares one row and waits; the second starts on the same data folder.
  auto first = Start({"--cookies", CookieFile(), "--folder", "/ok", "--wait", "600"});
  ASSERT_TRUE(first->AwaitErr(
      [](const std::string& err) { return err.find("[1/3]") != std::string::npos; }));
  const auto stamp = [this] {
    std::error_code ec;
    return std::make_pair(std::filesystem::last_write_time(StoreFile(), ec),
                          std::filesystem::file_size(StoreFile(), ec));
  };
  const auto before = stamp();
  const std::string walBefore = StoreFile().string() + "-wal";
  std::error_code ec;
  const auto walSize = std::filesystem::file_size(walBefore, ec);

  const ChildProcess::Ending second = Run({"--cookies", CookieFile(), "--folder", "/mixed"});
  EXPECT_EQ(second.status, 2) << second.err;
  EXPECT_THAT(second.err, HasSubstr("Corvina 已在运行"));
  EXPECT_EQ(sim_->Shares().size(), 1u) << "the second copy shared";
  EXPECT_EQ(stamp(), before) << "the second copy wrote the store";
  EXPECT_EQ(std::filesystem::file_size(walBefore, ec), walSize);

  first->Signal(SIGTERM);
  EXPECT_EQ(first->Finish().status, 1);
  // Once the first has ended, a copy may use the folder again.
  EXPECT_EQ(Run({"--cookies", CookieFile(), "--folder", "/ok", "--wait", "0"}).status, 0);
}

}  // namespace
}  // namespace corvina::cli
