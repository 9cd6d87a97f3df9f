// The way in that both front ends take: a session from a cookie file or from the browser's
// page, the data folder's claim and the options kept in it, what is left to decide before a
// run, which rows a run would share, and the validity choices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "scripted_netdisk.h"
#include "sim/simulator.h"
#include "temp_folder.h"
#include "workspace/choices.h"
#include "workspace/data_folder.h"
#include "workspace/sign_in.h"
#include "workspace/workspace.h"

namespace corvina::workspace {
namespace {

using corvina::testing::ScriptedNetdisk;
using queue::RowResult;
using ::testing::ElementsAre;

// Masks the mode to its permission bits (07777). lstat reports a link's own mode, not its
// target's. A path that cannot be read gives 0, so an expected 0700 or 0600 fails as a mismatch.
mode_t ModeOf(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// --- A session from a cookie source ----------------------------------------------------------

class CookieSignInTest : public ::testing::Test {
 protected:
  // Starts a fresh simulator and signs it in, keeping the cookies that CookieFile writes out. The
  // table test calls this again for each case, so one case's sign-out or fault never reaches the
  // next.
  void SetUp() override {
    sim::SimOptions options;
    // The account name has a space and non-ASCII letters; the first test expects it back from the
    // session unchanged.
    options.accountJson = R"({"account_name": "门 帐号", "user": "u", "password": "p"})";
    sim_ = std::make_unique<sim::Simulator>(options);
    ASSERT_TRUE(sim_->Start()) << sim_->lastError();
    cookies_ = sim_->SignIn();
  }
  netdisk::Settings Settings() const { return {sim_->host(), sim_->caFile()}; }
  // The signed-in cookies as a browser's export writes them, then `extra`, with `mode`.
  std::filesystem::path CookieFile(mode_t mode = 0600, const std::string& extra = "") {
    const std::filesystem::path path = dir_.path() / "cookies.txt";
    std::ofstream file(path);
    file << "# Netscape HTTP Cookie File\n";
    for (const sim::SimCookie& c : cookies_) {
      // One cookie per line in tab-separated fields: domain, a FALSE subdomain flag, path, secure
      // flag, expiry 0, name and value. httpOnly cookies carry the #HttpOnly_ prefix in front of
      // the domain.
      file << (c.httpOnly ? "#HttpOnly_" : "") << c.domain << "\tFALSE\t" << c.path << '\t'
           << (c.secure ? "TRUE" : "FALSE") << "\t0\t" << c.name << '\t' << c.value << '\n';
    }
    file << extra;
    file.close();
    ::chmod(path.c_str(), mode);
    // The mode is set after the file is closed. The default 0600 is the mode the sign-in accepts;
    // the 0644 case shows that a file readable by others is refused.
    return path;
  }

  std::unique_ptr<sim::Simulator> sim_;
  std::vector<sim::SimCookie> cookies_;
  corvina::testing::TempFolder dir_{"corvina-door"};
};

TEST_F(CookieSignInTest, ACookieFileOfASignedInBrowserGivesASignedInSession) {
  const SignIn signIn = SignInWithCookieFile(Settings(), CookieFile(), std::time(nullptr));
  ASSERT_TRUE(signIn) << static_cast<int>(signIn.problem->kind);
  EXPECT_EQ(signIn.session->Account(), "门 帐号");
  EXPECT_EQ(signIn.session->Bdstoken(), sim_->bdstoken());
  // The session works: the account's top folder lists.
  EXPECT_FALSE(netdisk::ListFolder(*signIn.session, "").failure.has_value());
}

TEST_F(CookieSignInTest, EachWayACookieSourceFailsComesBackAsItsProblem) {
  using Kind = SignInProblem::Kind;
  // `file` makes the cookie file for the case. `spoil` changes the fresh simulator before the
  // sign-in is tried. `kind` is the problem expected back.
  struct Case {
    const char* what;
    std::function<std::filesystem::path()> file;
    std::function<void()> spoil;
    Kind kind;
  };
  const std::filesystem::path other = dir_.path() / "other.txt";
  const std::vector<Case> cases = {
      {"readable by others", [&] { return CookieFile(0644); }, [] {}, Kind::CookieFile},
      {"missing", [&] { return dir_.path() / "none.txt"; }, [] {}, Kind::CookieFile},
      {"cookies of another host only",
       [&] {
         // The only cookie is for another domain, so nothing matches the simulator's host.
         std::ofstream(other) << ".example.org\tTRUE\t/\tFALSE\t0\tBDUSS\tx\n";
         ::chmod(other.c_str(), 0600);
         return other;
       },
       [] {}, Kind::NoCookiesForHost},
      {"a forgotten sign-in", [&] { return CookieFile(); }, [&] { sim_->SignOutAll(); },
       Kind::NotSignedIn},
      {"the home page fails", [&] { return CookieFile(); },
       [&] { sim_->SetFault(sim::SimCall::Home, sim::SimFault(sim::SimFault::Mode::Html502)); },
       Kind::HomePageUnreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    c.spoil();
    // The request count before the sign-in, so the cases that must send nothing can prove it.
    const std::size_t requestsBefore = sim_->Requests().size();
    const SignIn signIn = SignInWithCookieFile(Settings(), c.file(), std::time(nullptr));
    EXPECT_FALSE(signIn);
    ASSERT_TRUE(signIn.problem.has_value());
    EXPECT_EQ(signIn.problem->kind, c.kind);
    // A file that cannot be used sends nothing.
    if (c.kind == Kind::CookieFile || c.kind == Kind::NoCookiesForHost) {
      EXPECT_EQ(sim_->Requests().size(), requestsBefore);
    }
    // The simulator's 502 on the home page comes back as the failure's number.
    if (c.kind == Kind::HomePageUnreadable) {
      ASSERT_TRUE(signIn.problem->failure.has_value());
      EXPECT_EQ(signIn.problem->failure->number, 502);
    }
  }
  const SignIn malformed = SignInWithCookieFile(Settings(), CookieFile(0600, "bad line\n"), 0);
  ASSERT_TRUE(malformed.problem.has_value());
  EXPECT_EQ(malformed.problem->cookieFile, CookieFileRead::Problem::Malformed);
  // The line number of the malformed line is 1-based, counted as traced at the CookieFile `extra`
  // write.
  EXPECT_EQ(malformed.problem->cookieFileLine, 2 + static_cast<int>(cookies_.size()));

  // The stop flag is already set when the call begins, so even a good cookie file gives Stopped.
  const std::atomic<bool> stopped{true};
  const SignIn given = SignInWithCookieFile(Settings(), CookieFile(), std::time(nullptr), &stopped);
  ASSERT_TRUE(given.problem.has_value());
  EXPECT_EQ(given.problem->kind, Kind::Stopped);
}

TEST(BrowserSignIn, OnlyATokenOfTheTokensFormSignsTheSessionIn) {
  auto session = std::make_shared<netdisk::Session>(netdisk::Settings{"pan.example", ""});
  // The malformed token is refused, and the session's token is left as it was, empty.
  const SignIn refused = SignInWithBrowserPage(session, "not-a-token", "甲");
  ASSERT_TRUE(refused.problem.has_value());
  EXPECT_EQ(refused.problem->kind, SignInProblem::Kind::TokenMalformed);
  EXPECT_EQ(session->Bdstoken(), "");
  // A 32-character lowercase hex string is the one accepted form shown here.
  const SignIn signIn = SignInWithBrowserPage(session, "0123456789abcdef0123456789abcdef", "甲");
  ASSERT_TRUE(signIn);
  // The sign-in hands back the very session passed in, now carrying the token and the account.
  EXPECT_EQ(signIn.session, session);
  EXPECT_EQ(session->Account(), "甲");
}

// --- The data folder ---------------------------------------------------------------------------

class DataFolderTest : public ::testing::Test {
 protected:
  corvina::testing::TempFolder dir_{"corvina-data-folder"};
  // The "data" folder does not exist yet; TryClaim creates it, with mode 0700.
  const std::filesystem::path storeFile_ = dir_.path() / "data" / "corvina.db";
};

TEST_F(DataFolderTest, OneHolderAtATimeAndTheClaimEndsWithItsHolder) {
  {
    DataFolder first(storeFile_);
    EXPECT_EQ(first.TryClaim(), DataFolder::Claim::Ours);
    // A second claim by the same holder stays Ours.
    EXPECT_EQ(first.TryClaim(), DataFolder::Claim::Ours);
    EXPECT_EQ(ModeOf(storeFile_.parent_path()), 0700u);
    DataFolder second(storeFile_);
    // The first holder is still alive here, so the claim is held elsewhere.
    EXPECT_EQ(second.TryClaim(), DataFolder::Claim::Elsewhere);
    EXPECT_FALSE(second.Claimed());
  }
  // `first` and `second` have been destroyed at the end of the block, so the claim is free again.
  DataFolder later(storeFile_);
  EXPECT_EQ(later.TryClaim(), DataFolder::Claim::Ours);
  // No folder to claim at all.
  EXPECT_EQ(DataFolder(std::filesystem::path()).TryClaim(), DataFolder::Claim::Failed);
}

TEST_F(DataFolderTest, ALinkPlantedAtTheLockIsNotFollowed) {
  std::filesystem::create_directories(storeFile_.parent_path());
  const std::filesystem::path target = dir_.path() / "elsewhere";
  // The link's target does not exist. The claim must fail, and following the link would have
  // created the target.
  std::filesystem::create_symlink(target, storeFile_.parent_path() / "corvina.lock");
  DataFolder folder(storeFile_);
  EXPECT_EQ(folder.TryClaim(), DataFolder::Claim::Failed);
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(DataFolderTest, EveryOptionComesBackAsKeptAndTheFileIsTheUsersAlone) {
  DataFolder folder(storeFile_);
  queue::ShareOptionValues kept;
  // Keeping options needs the claim, so this fails before TryClaim.
  EXPECT_FALSE(folder.KeepOptions(kept)) << "kept without the claim";
  ASSERT_EQ(folder.TryClaim(), DataFolder::Claim::Ours);
  // A newly claimed folder has no options file, so nothing comes back.
  EXPECT_FALSE(folder.KeptOptions().has_value());
  kept.onlyFailed = false;
  kept.customCode = false;
  kept.codeText = "ab 1";  // kept as typed, even when a run would refuse it
  kept.randomWait = true;
  kept.waitText = "9";
  kept.waitLowerText = "3";
  kept.waitUpperText = "5";
  kept.validity = netdisk::Validity::ThirtyDays;
  kept.timedMinutesText = "15";
  kept.timedCountText = "4";
  kept.sizeLimitText = "2.5";
  kept.skipShared = true;
  kept.accountName = "甲";
  ASSERT_TRUE(folder.KeepOptions(kept));
  // The options file sits beside the store file and is readable by the user only.
  EXPECT_EQ(ModeOf(storeFile_.parent_path() / "share-options.json"), 0600u);

  // Reading goes through a new DataFolder that never claimed, so reading needs no claim.
  const std::optional<queue::ShareOptionValues> back = DataFolder(storeFile_).KeptOptions();
  ASSERT_TRUE(back.has_value());
  queue::ShareOptionValues expected = kept;
  expected.accountName.clear();  // the account is the session's, never kept
  EXPECT_EQ(back->onlyFailed, expected.onlyFailed);
  EXPECT_EQ(back->customCode, expected.customCode);
  EXPECT_EQ(back->codeText, expected.codeText);
  EXPECT_EQ(back->randomWait, expected.randomWait);
  EXPECT_EQ(back->waitText, expected.waitText);
  EXPECT_EQ(back->waitLowerText, expected.waitLowerText);
  EXPECT_EQ(back->waitUpperText, expected.waitUpperText);
  EXPECT_EQ(back->validity, expected.validity);
  EXPECT_EQ(back->timedMinutesText, expected.timedMinutesText);
  EXPECT_EQ(back->timedCountText, expected.timedCountText);
  EXPECT_EQ(back->sizeLimitText, expected.sizeLimitText);
  EXPECT_EQ(back->skipShared, expected.skipShared);
  EXPECT_EQ(back->accountName, "");
}

TEST_F(DataFolderTest, AKeptFileThatIsNotOptionsGivesTheDefaultsForWhatItLacks) {
  const std::filesystem::path file = storeFile_.parent_path() / "share-options.json";
  std::filesystem::create_directories(file.parent_path());
  const queue::ShareOptionValues defaults;
  struct Case {
    const char* what;
    std::string text;
    bool read;
  };
  // The first three texts give no options at all. The fourth is an object, so it is read, and each
  // mistyped or unknown field falls back to its default. A validity of 3 days has no choice (see
  // ValidityOfDays below), and the wait text "8" is kept.
  const Case cases[] = {
      {"not JSON", "{\"code\": ", false},
      {"not an object", "[1, 2]", false},
      {"too long to be options", "{\"code\": \"" + std::string(70'000, 'a') + "\"}", false},
      {"wrong kinds and a period no link has", R"({"code": 12, "skipShared": "yes",
        "validityDays": 3, "wait": "8"})",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Truncating keeps one case's text from mixing into the next.
    std::ofstream(file, std::ios::trunc) << c.text;
    const std::optional<queue::ShareOptionValues> back = DataFolder(storeFile_).KeptOptions();
    ASSERT_EQ(back.has_value(), c.read);
    if (!back) continue;
    EXPECT_EQ(back->codeText, defaults.codeText);
    EXPECT_EQ(back->skipShared, defaults.skipShared);
    EXPECT_EQ(back->validity, defaults.validity);
    EXPECT_EQ(back->waitText, "8");
  }
}

// --- The workspace on a data folder, and before a run -------------------------------------------

netdisk::ListingRow File(const std::string& fid) {
  // The fid names both the path and the file. Every row is 10 bytes.
  netdisk::ListingRow row;
  row.fsId = fid;
  row.path = "/" + fid + ".txt";
  row.name = fid + ".txt";
  row.sizeBytes = 10;
  return row;
}

// A workspace on the scripted netdisk with no store and no listener; runs are awaited with Join.
class DoorTest : public ::testing::Test {
 protected:
  DoorTest() { api_->account = "甲"; }
  std::unique_ptr<Workspace> Make() {
    auto ws = std::make_unique<Workspace>(api_, nullptr, &clock_);
    // A zero wait, so a run on the auto-advancing clock ends at once.
    ws->UpdateOptions([](queue::ShareOptionValues& o) { o.waitText = "0"; });
    return ws;
  }
  // Shares every queued row once, the rows of `lost` with their answer lost.
  void ShareWithLostAnswers(Workspace& ws, std::set<std::string> lost) {
    api_->shareFailure = [lost](const std::string& fid, int) -> std::optional<netdisk::Failure> {
      // A Timeout whose third field is true leaves the row's result Unknown, as the later test
      // checks on row 12.
      if (lost.count(fid)) return netdisk::Failure{netdisk::Failure::Kind::Timeout, 0, true, {}};
      return std::nullopt;
    };
    ASSERT_TRUE(ws.StartBatch());
    ws.Join();
    // Cleared so that later runs share every row normally.
    api_->shareFailure = nullptr;
  }
  std::size_t RecordsAsked() const {
    std::size_t n = 0;
    // Each ListShares call is one read of a page of the share records.
    for (const corvina::testing::RecordedCall& call : api_->Calls()) n += call.name == "ListShares";
    return n;
  }
  void RecordsFail() {
    // Every records page fails with HTTP 502, so the records cannot be read.
    api_->recordsPage = [](int) {
      return netdisk::Reply::Failed({netdisk::Failure::Kind::HttpStatus, 502, false, {}});
    };
  }

  corvina::testing::TempFolder dir_{"corvina-door"};
  queue::FakeClock clock_{std::chrono::system_clock::now(), /*autoAdvance=*/true};
  std::shared_ptr<ScriptedNetdisk> api_ = std::make_shared<ScriptedNetdisk>(clock_);
};

TEST_F(DoorTest, AFolderHeldElsewhereOpensNothingAndTheKeptOptionsFollowTheWindowOnly) {
  DataFolder held(dir_.path() / "corvina.db");
  ASSERT_EQ(held.TryClaim(), DataFolder::Claim::Ours);
  {
    DataFolder second(dir_.path() / "corvina.db");
    // The folder is held by `held`, so this attachment is Elsewhere, is not kept, and creates no
    // store file.
    const StoreAttachment attached = Make()->OpenDataFolder(second);
    EXPECT_TRUE(attached.elsewhere);
    EXPECT_FALSE(attached.kept);
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "corvina.db"));
  }
  {
    auto ws = Make();
    // Attaching the holding folder keeps the options. The changes below are written when this
    // workspace is destroyed.
    ASSERT_TRUE(ws->OpenDataFolder(held).kept);
    ws->UpdateOptions([](queue::ShareOptionValues& o) {
      o.skipShared = true;
      o.validity = netdisk::Validity::SevenDays;
    });
  }  // kept as the workspace goes
  {
    auto ws = Make();
    ws->OpenDataFolder(held);
    EXPECT_TRUE(ws->Options().skipShared);
    EXPECT_EQ(ws->Options().validity, netdisk::Validity::SevenDays);
    // The account comes from the session, never from the kept options.
    EXPECT_EQ(ws->Options().accountName, "甲");
  }
  // The command line neither takes nor keeps them.
  auto ws = Make();
  // Leave neither applies the kept options on opening nor writes them back when the workspace
  // goes.
  ws->OpenDataFolder(held, KeptOptions::Leave);
  EXPECT_FALSE(ws->Options().skipShared);
  ws->UpdateOptions([](queue::ShareOptionValues& o) { o.codeText = "zz99"; });
  ws.reset();
  // The kept code is still the one written earlier, not "zz99".
  EXPECT_EQ(held.KeptOptions()->codeText, "4821");
  EXPECT_TRUE(held.KeptOptions()->skipShared);
}

TEST_F(DoorTest, BeforeARunEachStateOfTheRecordsLeavesItsOwnDecision) {
  using Next = BeforeRun::Next;
  struct Case {
    const char* what;
    bool unknownRow;
    bool skipShared;
    bool recordsFail;
    Next next;
    bool looked;
  };
  // The records are read only when there are unknown rows or skip-shared is on. If they cannot be
  // read, skip-shared gives CannotSkipShared, even with unknown rows too. Unknown rows alone ask
  // the user.
  const Case cases[] = {
      {"nothing to settle", false, false, false, Next::Start, false},
      {"unknown rows settled", true, false, false, Next::Start, true},
      {"unknown rows, records unreadable", true, false, true, Next::AskAboutUnknownRows, true},
      {"skip shared, records unreadable", false, true, true, Next::CannotSkipShared, true},
      {"both, records unreadable", true, true, true, Next::CannotSkipShared, true},
      {"skip shared, records read", false, true, false, Next::Start, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new netdisk per case clears the earlier case's calls and failure scripts. Make picks up
    // api_ when it is called.
    api_ = std::make_shared<ScriptedNetdisk>(clock_);
    auto ws = Make();
    ws->ImportFiles({File("11"), File("12")});
    // Row 12's answer is lost, which leaves exactly one unknown row.
    if (c.unknownRow) ShareWithLostAnswers(*ws, {"12"});
    ws->UpdateOptions([&](queue::ShareOptionValues& o) { o.skipShared = c.skipShared; });
    if (c.recordsFail) RecordsFail();
    const std::size_t recordsAsked = RecordsAsked();
    const BeforeRun before = ws->PrepareShareRun();
    EXPECT_EQ(before.next, c.next);
    EXPECT_EQ(before.check.looked, c.looked);
    // `looked` must match whether any records page was actually requested.
    EXPECT_EQ(RecordsAsked() > recordsAsked, c.looked);
    if (c.next == Next::AskAboutUnknownRows) {
      EXPECT_EQ(before.check.unknownRows, 1);
    }
  }

  // A reading given up says so and decides nothing.
  RecordsFail();
  // Replaces the 502 from RecordsFail with a cancelled reply. The cancel flag is already set, so
  // the preparation stops instead of deciding.
  api_->recordsPage = [](int) {
    return netdisk::Reply::Failed({netdisk::Failure::Kind::Cancelled, 0, false, {}});
  };
  auto ws = Make();
  ws->ImportFiles({File("11")});
  ws->UpdateOptions([](queue::ShareOptionValues& o) { o.skipShared = true; });
  const std::atomic<bool> cancel{true};
  EXPECT_EQ(ws->PrepareShareRun(&cancel).next, Next::Stopped);
}

TEST_F(DoorTest, TheAnswersAboutUnknownRowsAndTheRowsARunWouldShare) {
  // Skip passes over unknown rows, ShareAgain shares them, and Cancel gives no answer, so no run
  // starts.
  EXPECT_EQ(PassOverUnknownFor(UnknownRowsAnswer::Skip), true);
  EXPECT_EQ(PassOverUnknownFor(UnknownRowsAnswer::ShareAgain), false);
  EXPECT_EQ(PassOverUnknownFor(UnknownRowsAnswer::Cancel), std::nullopt);
  EXPECT_EQ(kUnknownRowsDefault, UnknownRowsAnswer::Skip);

  auto ws = Make();
  ws->ImportFiles({File("11"), File("12"), File("13"), File("14")});
  api_->shareFailure = [](const std::string& fid, int) -> std::optional<netdisk::Failure> {
    if (fid == "12") return netdisk::Failure{netdisk::Failure::Kind::Timeout, 0, true, {}};
    if (fid == "14") return netdisk::Failure{netdisk::Failure::Kind::Connect, 0, false, {}};
    return std::nullopt;
  };
  ASSERT_TRUE(ws->StartBatch());
  ws->Join();
  // 11 and 13 shared, 12 unknown, 14 failed.
  ASSERT_EQ(ws->Queue().Result(1)->kind, RowResult::Kind::Unknown);
  ASSERT_EQ(ws->Tally().shared, 2);
  // With the options as Make leaves them, only 12 and 14, which are not shared, count. Passing
  // over unknown rows drops 12.
  EXPECT_EQ(ws->RowsToShare(), 2);
  EXPECT_EQ(ws->RowsToShare(true), 1);
  // With onlyFailed off, all four rows count, and three when unknown row 12 is passed over.
  ws->UpdateOptions([](queue::ShareOptionValues& o) { o.onlyFailed = false; });
  EXPECT_EQ(ws->RowsToShare(), 4);
  EXPECT_EQ(ws->RowsToShare(true), 3);
}

TEST(ValidityChoices, DaysAndValiditiesMapBothWaysInTheWindowsOrder) {
  // The order is the order the window lists the validity choices in.
  EXPECT_THAT(kValidityChoices,
              ElementsAre(netdisk::Validity::Permanent, netdisk::Validity::SevenDays,
                          netdisk::Validity::OneDay, netdisk::Validity::ThirtyDays));
  for (const netdisk::Validity v : kValidityChoices) {
    // Each choice turned into days and back gives the same choice.
    EXPECT_EQ(ValidityOfDays(ValidityDays(v)), v);
  }
  // 0 days stands for a permanent link.
  EXPECT_EQ(ValidityOfDays(0), netdisk::Validity::Permanent);
  EXPECT_EQ(ValidityOfDays(30), netdisk::Validity::ThirtyDays);
  // Day counts outside the choices, negative ones included, give no validity.
  for (const long long days : {-1LL, 2LL, 3LL, 365LL})
    EXPECT_EQ(ValidityOfDays(days), std::nullopt);
}

}  // namespace
}  // namespace corvina::workspace
