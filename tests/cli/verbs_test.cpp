// records, cancel and export as processes against the simulated netdisk, and the command line
// program itself: its verbs and usage, its answer without a display, and that it links no
// window library.
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "cli_fixture.h"
#include "save_fault_printer.h"
#include "store/store.h"

namespace corvina::cli {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Reads the file in binary mode and returns its bytes unchanged. A path that cannot be opened
// gives an empty string, which NeededLibraries treats as an image too short to parse.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Adds two helpers to CliTest: one shares /ok through the real command line, and one counts the
// cancel requests the simulated netdisk received.
class VerbTest : public CliTest {
 protected:
  // /ok shared through the command line: three links the ledger holds.
  std::vector<sim::SimShare> ShareOk() {
    // Passing --wait 0 stops the share verb from pausing between calls. The vector returned is the
    // simulator's state after sharing, and later tests index it as shares[0..2].
    const ChildProcess::Ending shared =
        Run({"share", "--cookies", CookieFile(), "--folder", "/ok", "--wait", "0"});
    EXPECT_EQ(shared.status, 0) << shared.err;
    return sim_->Shares();
  }
  // Counts recorded requests whose target contains "/share/cancel". A request that carries several
  // links counts once, so tests can compare this number with the number of batches.
  std::size_t CancelCalls() const {
    std::size_t n = 0;
    for (const sim::RecordedRequest& r : sim_->Requests()) {
      n += r.target.find("/share/cancel") != std::string::npos;
    }
    return n;
  }
};

// --- records ---------------------------------------------------------------------------------

TEST_F(VerbTest, RecordsListsEveryShareNewestFirstAndFiltersByState) {
  // Cancels share 0 and expires share 1 through the simulator, not the program, so that all three
  // states appear in the listing. Share 2 stays valid.
  const std::vector<sim::SimShare> shares = ShareOk();
  ASSERT_EQ(shares.size(), 3u);
  ASSERT_TRUE(sim_->MarkShareCancelled(shares[0].shareId));
  ASSERT_TRUE(sim_->MarkShareExpired(shares[1].shareId));

  const ChildProcess::Ending all = Run({"records", "--cookies", CookieFile()});
  EXPECT_EQ(all.status, 0) << all.err;
  // With the newest first, lines[0] is shares[2] (valid), lines[1] is shares[1] (expired) and
  // lines[2] is shares[0] (cancelled).
  const std::vector<std::string> lines = Lines(all.out);
  ASSERT_EQ(lines.size(), 3u);
  // link, code, state, created, validity, path; the newest first.
  EXPECT_THAT(Fields(lines[0]), ElementsAre(shares[2].link, "4821", "valid", Not(IsEmpty()),
                                            "permanent", "/ok/c.bin"));
  EXPECT_EQ(Fields(lines[1])[2], "expired");
  EXPECT_EQ(Fields(lines[2])[2], "cancelled");
  // The count goes to stderr, which keeps stdout to the three record lines counted above.
  EXPECT_THAT(all.err, HasSubstr("共 3 条分享记录"));
  ExpectNoSecrets(all);

  // Filtering by --status expired with json output gives one JSON object per line, here only
  // shares[1].
  const ChildProcess::Ending expired =
      Run({"records", "--cookies", CookieFile(), "--status", "expired", "--format", "json"});
  EXPECT_EQ(expired.status, 0) << expired.err;
  ASSERT_EQ(Lines(expired.out).size(), 1u);
  const nlohmann::json record = nlohmann::json::parse(Lines(expired.out)[0]);
  EXPECT_EQ(record["link"], shares[1].link);
  EXPECT_EQ(record["state"], "expired");
  EXPECT_EQ(record["path"], "/ok/b.txt");
  // shareId is expected as a JSON string holding the decimal id, not as a JSON number.
  EXPECT_EQ(record["shareId"], std::to_string(shares[1].shareId));
}

TEST_F(VerbTest, RecordsThatBreakOffPrintWhatCameAndExitOne) {
  // After 150 seeded shares, the expected 100 printed lines show that the first page holds 100
  // records, so page 2 carries the rest.
  sim_->SeedShares(150);  // two pages
  sim::SimFault second(sim::SimFault::Mode::Html502);
  second.page = 2;
  // Only the Records call on page 2 gets the HTML 502 answer, so page 1 arrives intact before the
  // listing breaks off.
  sim_->SetFault(sim::SimCall::Records, second);
  const ChildProcess::Ending ending = Run({"records", "--cookies", CookieFile()});
  // A listing that breaks off still prints the records already received, but exits 1 and names the
  // HTTP status on stderr.
  EXPECT_EQ(ending.status, 1) << ending.err;
  EXPECT_EQ(Lines(ending.out).size(), 100u);
  EXPECT_THAT(ending.err, HasSubstr("HTTP 状态 502"));
}

// --- cancel ----------------------------------------------------------------------------------

TEST_F(VerbTest, CancelAsksFirstThenCancelsTheGivenLinksAndNotesTheLedger) {
  const std::vector<sim::SimShare> shares = ShareOk();
  // Declined: nothing is sent.
  const ChildProcess::Ending declined =
      Run({"cancel", "--cookies", CookieFile(), "--link", shares[0].link}, {}, "n\n");
  // The "n" fed on stdin declines the prompt, which gives exit 1 with zero cancel requests sent.
  EXPECT_EQ(declined.status, 1) << declined.err;
  EXPECT_THAT(declined.err, HasSubstr("确定取消 1 个分享链接？"));
  EXPECT_THAT(declined.err, HasSubstr("没有取消任何链接"));
  EXPECT_EQ(CancelCalls(), 0u);

  // The link is on the simulator's host but names no share, so it must come back as not-found
  // rather than failing the whole batch.
  const std::string unknown = "https://" + sim_->host() + "/s/not-a-share";
  const ChildProcess::Ending done =
      Run({"cancel", "--cookies", CookieFile(), "--link", shares[0].link, "--link", unknown,
           "--link", shares[2].link, "--wait", "0"},
          {}, "y\n");
  EXPECT_EQ(done.status, 1) << done.err;  // one link is not the account's
  // Each output line is link, result and an empty third field. The unknown link is listed before
  // the two cancelled ones, not in the order the links were given.
  EXPECT_THAT(Lines(done.out),
              ElementsAre(unknown + "\tnot-found\t", shares[0].link + "\tcancelled\t",
                          shares[2].link + "\tcancelled\t"));
  EXPECT_EQ(CancelCalls(), 1u);  // one call for both
  // Shares() keeps the same order as the vector ShareOk returned, so indexes 0 and 2 are the two
  // links that were cancelled.
  EXPECT_TRUE(sim_->Shares()[0].cancelled);
  EXPECT_FALSE(sim_->Shares()[1].cancelled);
  EXPECT_TRUE(sim_->Shares()[2].cancelled);
  EXPECT_THAT(done.err, HasSubstr("已取消 2 个分享链接"));
  ExpectNoSecrets(done);

  // The ledger of the links the program made notes the cancel.
  store::StoreOpening opened = store::Store::Open(StoreFile());
  // Reopens the program's store file after the child has exited, so the test reads what the cancel
  // verb wrote to disk.
  ASSERT_TRUE(opened.store) << opened.fault;
  const store::LedgerLoad ledger = opened.store->LedgerRows("命令 帐号");
  // The ledger rows for this account follow the same order as the shares, so cancelledAt is set
  // exactly for rows 0 and 2.
  ASSERT_EQ(ledger.rows.size(), 3u);
  EXPECT_TRUE(ledger.cancelledAt[0].has_value());
  EXPECT_FALSE(ledger.cancelledAt[1].has_value());
  EXPECT_TRUE(ledger.cancelledAt[2].has_value());
}

TEST_F(VerbTest, CancelExpiredTakesEveryExpiredLinkInCallsOfAHundred) {
  // Of the 230 seeded shares, those whose id is a multiple of 5 stay valid and every other one is
  // expired.
  sim_->SeedShares(230);
  std::vector<std::string> expired;
  for (const sim::SimShare& share : sim_->Shares()) {
    if (share.shareId % 5 == 0) continue;  // some stay valid
    ASSERT_TRUE(sim_->MarkShareExpired(share.shareId));
    expired.push_back(share.link);
  }
  // More than 100 expired links forces at least two batches.
  ASSERT_GT(expired.size(), 100u);
  const ChildProcess::Ending ending = Run({"cancel", "--cookies", CookieFile(), "--expired",
                                           "--yes", "--wait", "0", "--format", "json"});
  EXPECT_EQ(ending.status, 0) << ending.err;
  // This is ceiling division by the batch size. For example, 184 expired links give (184 + 99) /
  // 100 = 2 calls.
  EXPECT_EQ(CancelCalls(), (expired.size() + 99) / 100);
  std::vector<std::string> cancelled;
  for (const std::string& line : Lines(ending.out)) {
    const nlohmann::json row = nlohmann::json::parse(line);
    EXPECT_EQ(row["result"], "cancelled");
    cancelled.push_back(row["link"]);
  }
  // Both lists are sorted because the order of the output lines is not what is checked here.
  std::sort(cancelled.begin(), cancelled.end());
  std::sort(expired.begin(), expired.end());
  EXPECT_EQ(cancelled, expired);
}

TEST_F(VerbTest, ACancelTheServiceRefusesSaysWhyAndALinkFileIsRead) {
  const std::vector<sim::SimShare> shares = ShareOk();
  const std::filesystem::path file = home_.path() / "links.txt";
  // The link file holds a "#" line, a blank line and a link padded with spaces. Exactly two links
  // are expected, so comment and blank lines are skipped and padding is trimmed.
  std::ofstream(file) << "# to go\n" << shares[1].link << "\n\n  " << shares[2].link << "  \n";
  // Every Cancel call is answered with errno 2. Each link then reports failed with the service's
  // reason, and the summary repeats it.
  sim_->SetErrnoFault(sim::SimCall::Cancel, 2);
  const ChildProcess::Ending ending =
      Run({"cancel", "--cookies", CookieFile(), "--from", file.string(), "--yes", "--wait", "0"});
  EXPECT_EQ(ending.status, 1) << ending.err;
  EXPECT_THAT(Lines(ending.out), ElementsAre(shares[1].link + "\tfailed\t参数错误（errno 2）",
                                             shares[2].link + "\tfailed\t参数错误（errno 2）"));
  EXPECT_THAT(ending.err, HasSubstr("已取消 0 个，2 个未能取消：参数错误（errno 2）"));
  EXPECT_FALSE(sim_->Shares()[1].cancelled);
}

TEST_F(VerbTest, AStopSignalDuringTheWaitBetweenCancelCallsKeepsWhatWasCancelled) {
  sim_->SeedShares(150);
  for (const sim::SimShare& share : sim_->Shares())
    ASSERT_TRUE(sim_->MarkShareExpired(share.shareId));
  // The 600-second wait keeps the child sleeping between the first and second batch, which is
  // where the signal is sent.
  auto child = Start({"cancel", "--cookies", CookieFile(), "--expired", "--yes", "--wait", "600"});
  // The first call's 100 are cancelled; the wait before the second follows.
  ASSERT_TRUE(child->AwaitErr(
      [](const std::string& err) { return err.find("取消：第 2/2 次") != std::string::npos; }));
  child->Signal(SIGINT);
  const ChildProcess::Ending ending = child->Finish();
  EXPECT_EQ(ending.status, 1) << ending.err;
  int cancelled = 0, notSent = 0;
  for (const std::string& line : Lines(ending.out)) {
    // Of the 150 expired links, the 100 from the first batch are cancelled and the 50 never sent
    // are reported as not-sent. The interrupted run still exits 1.
    cancelled += Fields(line)[1] == "cancelled";
    notSent += Fields(line)[1] == "not-sent";
  }
  EXPECT_EQ(cancelled, 100);
  EXPECT_EQ(notSent, 50);
  EXPECT_EQ(CancelCalls(), 1u);
}

// --- export ----------------------------------------------------------------------------------

TEST_F(VerbTest, ExportWritesTheKeptQueueOrTheLedgerInEachFormat) {
  const std::vector<sim::SimShare> shares = ShareOk();
  // Each case gives the export options, the output file name, and the bytes the file must start
  // with.
  struct Case {
    std::vector<std::string> how;
    std::string file;
    std::string starts;  // the file's first bytes
  };
  // The queue is exported with --account, except for xlsx, which finds the account through
  // --cookies. The ledger is exported with --ledger.
  const std::vector<Case> cases = {
      {{"--format", "csv", "--account", "命令 帐号"}, "q.csv", "\xEF\xBB\xBF"},
      {{"--format", "xlsx", "--cookies", CookieFile()}, "q.xlsx", "PK"},
      {{"--format", "xls", "--account", "命令 帐号", "--ledger"}, "l.xls", "\xD0\xCF\x11\xE0"},
      {{"--format", "package", "--account", "命令 帐号"}, "q.pkg", "\xA1\xBE"},  // 【 in GBK
      {{"--format", "txt", "--account", "命令 帐号", "--separator", ";"}, "q.txt", "a;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Every output file is written under the test home folder so its permissions and contents can
    // be read back.
    std::vector<std::string> args = {"export", "--output", (home_.path() / c.file).string()};
    args.insert(args.end(), c.how.begin(), c.how.end());
    const ChildProcess::Ending ending = Run(args);
    EXPECT_EQ(ending.status, 0) << ending.err;
    EXPECT_THAT(ending.err, HasSubstr("已导出 3 行"));
    const std::string bytes = ReadAll(home_.path() / c.file);
    EXPECT_EQ(bytes.substr(0, c.starts.size()), c.starts);
    // Only owner read and write may be set, with no group or other bits, in every format.
    EXPECT_EQ(
        std::filesystem::status(home_.path() / c.file).permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  const std::string csv = ReadAll(home_.path() / "q.csv");
  for (const sim::SimShare& share : shares) EXPECT_THAT(csv, HasSubstr(share.link));
  // In txt the --separator value ";" sits between a link and its extraction code.
  EXPECT_THAT(ReadAll(home_.path() / "q.txt"), HasSubstr(shares[0].link + ";4821"));
}

TEST_F(VerbTest, ExportOfNothingOrIntoAnUnwritablePlaceExitsOne) {
  // The account "无人" has no rows, so nothing is exported, exit is 1, and no output file is
  // created.
  const ChildProcess::Ending empty = Run({"export", "--format", "csv", "--account", "无人",
                                          "--output", (home_.path() / "x.csv").string()});
  EXPECT_EQ(empty.status, 1) << empty.err;
  EXPECT_THAT(empty.err, HasSubstr("帐号 无人 的列表是空的，没有导出"));
  EXPECT_FALSE(std::filesystem::exists(home_.path() / "x.csv"));

  // Shares /ok first so the account has rows, which leaves the unwritable path as the only cause
  // of failure.
  ShareOk();
  // The parent folder "missing" does not exist, so the file cannot be written there.
  const std::string into = (home_.path() / "missing" / "x.csv").string();
  const ChildProcess::Ending unwritable =
      Run({"export", "--format", "csv", "--account", "命令 帐号", "--output", into});
  EXPECT_EQ(unwritable.status, 1) << unwritable.err;
  EXPECT_THAT(unwritable.err, HasSubstr("无法写入文件 " + into));
}

// --- every verb ------------------------------------------------------------------------------

TEST_F(VerbTest, BadUseOfAnyVerbExitsTwoWithWhatIsWrong) {
  const std::string cookies = CookieFile();
  const std::string out = (home_.path() / "o.csv").string();
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  // Each case is a bad command line and a piece of the message it must print. Flags take no
  // "=value" and may not be given twice.
  const std::vector<Case> cases = {
      {{}, "用法：corvina-cli 命令"},
      {{"frobnicate"}, "不认识的命令：frobnicate"},
      {{"records"}, "--cookies 必须给出"},
      {{"records", "--cookies", cookies, "--status", "gone"}, "--status 只能是"},
      {{"records", "--cookies", cookies, "--format", "xml"}, "--format 只能是 tsv 或 json"},
      {{"records", "--cookies", cookies, "--cookies", cookies}, "参数 --cookies 只能给出一次"},
      {{"cancel", "--cookies", cookies}, "--link、--expired 和 --from 必须给出其中一个"},
      {{"cancel", "--cookies", cookies, "--expired", "--link", "x"}, "必须给出其中一个"},
      {{"cancel", "--cookies", cookies, "--expired", "--yes=1"}, "不认识的参数：--yes=1"},
      {{"cancel", "--cookies", cookies, "--from", (home_.path() / "none").string()},
       "无法读取链接文件"},
      {{"export", "--format", "pdf", "--account", "a", "--output", out}, "--format 必须是"},
      {{"export", "--format", "csv", "--account", "a"}, "--output 必须给出"},
      {{"export", "--format", "csv", "--output", out}, "--cookies 和 --account 必须给出其中一个"},
      {{"export", "--format", "csv", "--account", "a", "--output", out, "--separator", ","},
       "--separator 只用于 txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    const ChildProcess::Ending ending = Run(c.args);
    // Bad usage always exits 2, puts its message on stderr, and leaves stdout empty.
    EXPECT_EQ(ending.status, 2);
    EXPECT_THAT(ending.err, HasSubstr(c.said));
    EXPECT_EQ(ending.out, "");
  }
  // No case reached the simulator, so usage is checked before any request is made.
  EXPECT_TRUE(sim_->Requests().empty());
  // A cookie file that signs nothing in is no session: exit 2 for every verb that needs one.
  sim_->SignOutAll();
  for (std::vector<std::string> args : {std::vector<std::string>{"records"},
                                        {"cancel", "--expired"},
                                        {"share", "--folder", "/ok"},
                                        {"export", "--format", "csv", "--output", out}}) {
    SCOPED_TRACE(args.front());
    // The cookie options are appended after each verb's own arguments.
    args.insert(args.end(), {"--cookies", cookies});
    const ChildProcess::Ending ending = Run(args);
    EXPECT_EQ(ending.status, 2);
    EXPECT_THAT(ending.err, HasSubstr("没有登录"));
  }
}

TEST_F(VerbTest, EveryVerbAnswersHelpOnStdoutAndSaysItsOptions) {
  // Each verb is paired with options its help text must mention.
  const std::vector<std::pair<std::string, std::vector<std::string>>> verbs = {
      {"share", {"--folder", "--skip-shared", "--unknown-rows", "--format"}},
      {"records", {"--status", "--format"}},
      {"cancel", {"--link", "--expired", "--from", "--yes"}},
      {"export", {"--format", "--ledger", "--output", "--account"}},
  };
  const ChildProcess::Ending list = Run({"--help"});
  EXPECT_EQ(list.status, 0);
  for (const auto& [verb, options] : verbs) {
    SCOPED_TRACE(verb);
    // The top-level help lists each verb indented by two spaces.
    EXPECT_THAT(list.out, HasSubstr("  " + verb));
    const ChildProcess::Ending help = Run({verb, "--help"});
    EXPECT_EQ(help.status, 0);
    // A verb's help goes entirely to stdout, and exit is 0.
    EXPECT_EQ(help.err, "");
    for (const std::string& option : options) EXPECT_THAT(help.out, HasSubstr(option));
  }
  const ChildProcess::Ending version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_THAT(version.out, HasSubstr("corvina-cli "));
}

// --- the program -----------------------------------------------------------------------------

// Without a display and without a platform plugin named, both programs answer from the
// command line: corvina-cli because it links no window library, corvina because it reads its
// arguments before the window system starts.
TEST_F(VerbTest, BothProgramsAnswerWithoutADisplay) {
  // Setting the display variables to empty values clears them for the child, so neither a display
  // nor a platform plugin is named.
  const Env headless = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
  const ChildProcess::Ending help = Run({"--help"}, headless);
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_THAT(help.out, HasSubstr("records"));

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;
  };
  const std::vector<Case> cases = {
      {{"--bogus"}, 2, "不认识的参数：--bogus"},
      {{"--demo", "--no-such"}, 2, "不认识的参数：--no-such"},
      {{"--version"}, 0, "corvina "},
      {{"records", "--help"}, 0, "用法：corvina records"},  // handed over
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    // Runs the desktop program instead of corvina-cli. Stdout and stderr are joined because only
    // the message, not its stream, is pinned.
    const ChildProcess::Ending ending = Start(c.args, headless, "", CORVINA_EXE)->Finish();
    EXPECT_EQ(ending.status, c.status) << ending.err;
    EXPECT_THAT(ending.out + ending.err, HasSubstr(c.said));
  }
}

// The libraries corvina-cli names as needed (its ELF dynamic section's DT_NEEDED entries).
std::vector<std::string> NeededLibraries(const std::string& program) {
  // Only 64-bit ELF is parsed. A file shorter than the ELF header or without the ELF magic gives
  // an empty list.
  const std::string image = ReadAll(program);
  std::vector<std::string> needed;
  if (image.size() < sizeof(Elf64_Ehdr) || image.compare(0, 4, ELFMAG) != 0) return needed;
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  // Each section header is copied from e_shoff + i * e_shentsize, so a header entry larger than
  // Elf64_Shdr is stepped over correctly.
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  for (int i = 0; i < header.e_shnum; ++i) {
    std::memcpy(&sections[i], image.data() + header.e_shoff + i * header.e_shentsize,
                sizeof(Elf64_Shdr));
  }
  for (const Elf64_Shdr& section : sections) {
    if (section.sh_type != SHT_DYNAMIC) continue;
    // For a dynamic section, sh_link is the index of its string table; at() throws if that index
    // is out of range.
    const Elf64_Shdr& strings = sections.at(section.sh_link);
    for (std::size_t at = section.sh_offset;
         at + sizeof(Elf64_Dyn) <= section.sh_offset + section.sh_size; at += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry;
      std::memcpy(&entry, image.data() + at, sizeof entry);
      if (entry.d_tag == DT_NEEDED) {
        // d_val is an offset into that string table, and the name runs to its NUL. For example,
        // d_val 1 reads from strings.sh_offset + 1.
        needed.emplace_back(image.data() + strings.sh_offset + entry.d_un.d_val);
      }
    }
  }
  return needed;
}

TEST(CommandLineProgram, LinksQtCoreAndNoWindowLibrary) {
  const std::vector<std::string> needed = NeededLibraries(CORVINA_CLI_EXE);
  // An empty list means no dynamic section was read, so the test fails here instead of passing the
  // checks below with nothing to check.
  ASSERT_FALSE(needed.empty()) << "no dynamic section read";
  EXPECT_THAT(needed, ::testing::Contains(HasSubstr("libQt6Core")));
  for (const std::string& library : needed) {
    // Any needed library whose name holds "Qt6" followed by one of these words fails the test,
    // Network included.
    for (const char* window : {"Gui", "Widgets", "WebEngine", "OpenGL", "Quick", "Network"}) {
      EXPECT_THAT(library, Not(HasSubstr(std::string("Qt6") + window))) << library;
    }
  }
  // The check reads what it should: the desktop program needs the window libraries.
  EXPECT_THAT(NeededLibraries(CORVINA_EXE), ::testing::Contains(HasSubstr("libQt6Widgets")));
}

}  // namespace
}  // namespace corvina::cli
