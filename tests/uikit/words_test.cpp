/*
 * Checks the functions that turn failures, run results, store faults and other outcomes into the
 * sentences the program shows, comparing each against the exact expected text. One failure's words
 * are reused by the result column, the listing message, the run counts and the end headline, so
 * the first test checks all of these together. The other tests cover row outcomes, end-of-run
 * messages, file writes and store faults, tree imports, share records, cancelling, sign-in
 * problems, store notices and the question asked before a run. Expected times are built with
 * DateTimeText, so no test depends on the date format.
 */
#include "uikit/words.h"

#include <gtest/gtest.h>

#include <QString>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "text/date_time.h"

namespace corvina::uikit {
namespace {

using Kind = netdisk::Failure::Kind;
using queue::RowResult;
using queue::RunEnd;

// A fixed moment given as seconds since the clock's epoch; the records test passes the same count
// as a plain number.
const queue::WallTime kAt{std::chrono::seconds(1'765'000'000)};

// toStdString gives UTF-8, so the expected Chinese text compares byte for byte.
std::string Text(const QString& words) { return words.toStdString(); }

// One failure reads the same wherever it is shown: alone, in the 结果 column, in the
// listing's message, as the most frequent failure of a run's counts and as the failure that
// ended a run.
TEST(Words, EachFailureHasOneWordingEverywhere) {
  struct Case {
    netdisk::Failure failure;
    std::string words;
  };
  // Each failure kind appears once, and so does each service errno with words of its own. An
  // unlisted errno, 777 here, falls back to a generic wording that still carries its number.
  const std::vector<Case> cases = {
      {{Kind::Connect, 0, false, {}}, "无法连接到服务器"},
      {{Kind::Certificate, 0, false, {}}, "服务器证书不被信任"},
      {{Kind::Timeout, 0, true, {}}, "等待回答超时"},
      {{Kind::BrokenOff, 0, true, {}}, "连接中断"},
      {{Kind::HttpStatus, 502, true, {}}, "HTTP 状态 502"},
      {{Kind::TooLarge, 0, true, {}}, "回答过长"},
      {{Kind::NotJson, 0, false, {}}, "返回的是网页或空白而不是数据"},
      // The service's own message is never shown: it may hold anything.
      {{Kind::ServiceErrno, -6, false, "secret message"}, "登录已失效，请重新登录（errno -6）"},
      {{Kind::ServiceErrno, 3, false, {}}, "未登录或帐号无效（errno 3）"},
      {{Kind::ServiceErrno, -9, false, {}}, "文件不存在或提取码不被接受（errno -9）"},
      {{Kind::ServiceErrno, 110, false, {}}, "分享次数已达上限（errno 110）"},
      {{Kind::ServiceErrno, 115, false, {}}, "该文件禁止分享（errno 115）"},
      {{Kind::ServiceErrno, 9300, false, {}}, "帐号已被冻结（errno 9300）"},
      {{Kind::ServiceErrno, 9500, false, {}}, "帐号需要验证（errno 9500）"},
      {{Kind::ServiceErrno, 777, false, {}}, "未知错误（errno 777）"},
      {{Kind::ServiceErrno, 132, false, {}},
       "需要安全验证：请先在网页或手机上完成验证（errno 132）"},
      {{Kind::OffOrigin, 0, true, {}}, "服务转到了其他地址"},
      {{Kind::BadLink, 0, true, {}}, "链接格式不对"},
      {{Kind::BadTaskId, 0, false, {}}, "容量任务编号格式不对"},
      {{Kind::BadItem, 0, false, {}}, "fid 无效，未发送"},
      {{Kind::Cancelled, 0, false, {}}, "已取消"},
      {{Kind::PagingIgnored, 0, false, {}}, "分页无效"},
      {{Kind::Other, 0, false, {}}, "请求无法发出"},
  };
  const std::string time = DateTimeText(kAt);
  for (const Case& c : cases) {
    const std::string& w = c.words;
    EXPECT_EQ(Text(FailureWords(c.failure)), w);
    // ResultUnknown picks the column's form: either the unknown-result sentence that points the
    // user to the net disk, or the plain failed form; both start with the time.
    EXPECT_EQ(Text(ResultWords(RowResult::FromFailure(kAt, c.failure))),
              queue::ResultUnknown(c.failure)
                  ? time + " 结果未知：" + w + "，服务可能已创建链接，请到网盘查看"
                  : time + " 失败：" + w);
    EXPECT_EQ(Text(ListingIncompleteWords(c.failure)), "文件列表不完整：" + w);

    RunEnd end;
    // With total 3, failed 2 and nothing shared or unknown, the untried count works out as 3 - 0 -
    // 2 - 0 = 1.
    end.counts.total = 3;
    end.counts.failed = 2;
    // The one entry in failures is also the most frequent, so its words follow the most-failures
    // label.
    end.counts.failures[queue::FailureKey::Of(c.failure)] = 2;
    EXPECT_EQ(Text(CountsWords(end.counts)),
              "已分享 0 条，失败 2 条（最多：" + w + "），结果未知 0 条，未尝试 1 条");
    end.kind = RunEnd::Kind::SessionEnded;
    end.failure = c.failure;
    // Only the failure's words and the full stop after them are checked, because the advice that
    // follows differs by failure.
    EXPECT_NE(Text(RunEndHeadline(end)).find("分享已中止：" + w + "。"), std::string::npos)
        << Text(RunEndHeadline(end));
  }
}

// Where a redirect pointed comes from the answer: it is named, with whatever in it would act
// on the text around it made visible.
TEST(Words, ARedirectAwayNamesWhereItPointed) {
  // The fourth field supplies where the answer pointed, and it is added after a colon.
  EXPECT_EQ(Text(FailureWords({Kind::OffOrigin, 0, true, "evil.test:8443"})),
            "服务转到了其他地址：evil.test:8443");
  EXPECT_EQ(Text(FailureWords({Kind::OffOrigin, 0, true, "evil\u202e.test\r\n"})),
            "服务转到了其他地址：evil\\u202E.test␍␊");
}

TEST(Words, AnUnreadableSessionSaysSo) {
  // A fixed sentence that names the field on the page and asks for a refresh.
  EXPECT_EQ(Text(SessionUnreadableWords()),
            "无法读取登录会话：页面上的 bdstoken 格式不对，请刷新页面后重试");
}

TEST(Words, AFailureKeptFromAnOlderResultShowsWhatWasKnown) {
  const netdisk::Failure kept{Kind::Other, 0, false, "服务器开小差了"};
  // With Kind::Other, the kept message stands in for the kind's own words, unlike the ServiceErrno
  // message above, which is never shown.
  EXPECT_EQ(Text(FailureWords(kept)), "服务器开小差了");
  EXPECT_EQ(Text(ResultWords(RowResult::FromFailure(kAt, kept))),
            DateTimeText(kAt) + " 失败：服务器开小差了");
  // A sentence that could not be read back shows exactly as it was kept.
  EXPECT_EQ(Text(ResultWords(RowResult::AsStored("ok: 6 %1"))), "ok: 6 %1");
}

// The 结果 column is the attempt's time and what it came to; the command line's lines say
// the latter alone, and "未尝试" for a row no attempt reached.
TEST(Words, ResultColumnAndOutcomeForEachKindOfResult) {
  const std::string time = DateTimeText(kAt);
  const netdisk::Failure refused{Kind::ServiceErrno, 115, false, {}};
  const netdisk::Failure lost{Kind::Timeout, 0, true, {}};
  struct Case {
    std::optional<RowResult> result;
    std::string column, outcome;
  };
  // No result means an empty column and the not-tried outcome.
  const std::vector<Case> cases = {
      {std::nullopt, "", "未尝试"},
      {RowResult::Shared(kAt, "https://pan.example/s/1", "ab12"), time + " 成功", "成功"},
      {RowResult::Skipped(kAt), time + " 已分享，跳过", "已分享，跳过"},
      {RowResult::FromFailure(kAt, refused), time + " 失败：该文件禁止分享（errno 115）",
       "失败：该文件禁止分享（errno 115）"},
      {RowResult::FromFailure(kAt, lost),
       time + " 结果未知：等待回答超时，服务可能已创建链接，请到网盘查看",
       "结果未知：等待回答超时，服务可能已创建链接，请到网盘查看"},
      {RowResult::AsStored("2019 旧的文字"), "2019 旧的文字", "2019 旧的文字"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(ResultWords(c.result)), c.column);
    // The outcome is the column without its leading time and space; stored text is the same in
    // both.
    EXPECT_EQ(Text(OutcomeWords(c.result)), c.outcome);
  }
}

// The end messages read as they always have; only the failure's words come from the one table.
TEST(Words, EndMessagesSayHowTheRunEndedAndCountIt) {
  // When any row failed, failed - 1 of them go to HTTP 502 and one to errno 2. With 8 failed, 502
  // has 7 and is named as the most frequent; with 1 failed, 502 has 0 and errno 2 is named.
  auto end = [](RunEnd::Kind kind, int total, int shared, int failed, int unknown,
                std::optional<netdisk::Failure> failure = std::nullopt) {
    RunEnd e;
    e.kind = kind;
    e.counts.total = total;
    e.counts.shared = shared;
    e.counts.failed = failed;
    e.counts.unknown = unknown;
    if (failed > 0) {
      e.counts.failures[{Kind::HttpStatus, 502}] = failed - 1;
      e.counts.failures[{Kind::ServiceErrno, 2}] = 1;
    }
    e.failure = std::move(failure);
    return e;
  };
  const netdisk::Failure signedOut{Kind::ServiceErrno, -6, false, {}};
  const netdisk::Failure frozen{Kind::ServiceErrno, 9100, false, {}};
  const netdisk::Failure limited{Kind::ServiceErrno, 110, false, {}};
  const netdisk::Failure checkWanted{Kind::ServiceErrno, 132, false, {}};
  struct Case {
    RunEnd end;
    bool troubled;
    std::string message;
  };
  // Untried is total minus shared, failed and unknown: 11 - 1 - 8 - 2 = 0, and for the signed-out
  // run 5 - 0 - 1 - 0 = 4.
  const std::vector<Case> cases = {
      {end(RunEnd::Kind::Done, 2, 2, 0, 0), false,
       "分享完成\n已分享 2 条，失败 0 条，结果未知 0 条，未尝试 0 条"},
      {end(RunEnd::Kind::Done, 0, 0, 0, 0), false,
       "没有需要分享的行\n已分享 0 条，失败 0 条，结果未知 0 条，未尝试 0 条"},
      {end(RunEnd::Kind::Done, 11, 1, 8, 2), true,
       "分享结束，有未成功的行\n已分享 1 条，失败 8 条（最多：HTTP 状态 502），结果未知 2 "
       "条，未尝试 0 条"},
      {end(RunEnd::Kind::Done, 3, 2, 0, 1), true,
       "分享结束，有未成功的行\n已分享 2 条，失败 0 条，结果未知 1 条，未尝试 0 条"},
      {end(RunEnd::Kind::RateLimited, 5, 2, 0, 0, limited), true,
       "分享已经被百度限制，明天再试\n已分享 2 条，失败 0 条，结果未知 0 条，未尝试 3 条"},
      {end(RunEnd::Kind::SessionEnded, 5, 0, 1, 0, signedOut), true,
       "分享已中止：登录已失效，请重新登录（errno -6）。请重新登录后再分享。\n"
       "已分享 0 条，失败 1 条（最多：参数错误（errno 2）），结果未知 0 条，未尝试 4 条"},
      {end(RunEnd::Kind::SessionEnded, 4, 1, 0, 0, frozen), true,
       "分享已中止：帐号已被冻结（errno 9100）。此帐号现在不能分享，请到网盘网站查看帐号状态。\n"
       "已分享 1 条，失败 0 条，结果未知 0 条，未尝试 3 条"},
      // The security check's own words say what to do.
      {end(RunEnd::Kind::SessionEnded, 4, 1, 0, 0, checkWanted), true,
       "分享已中止：需要安全验证：请先在网页或手机上完成验证（errno 132）。\n"
       "已分享 1 条，失败 0 条，结果未知 0 条，未尝试 3 条"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(RunEndMessage(c.end)), c.message);
    // Troubled is true in every case except the two Done runs that have neither failures nor
    // unknowns. A Done run with only unknown rows is troubled.
    EXPECT_EQ(c.end.Troubled(), c.troubled) << c.message;
  }
  // The same words head the rate-limited end message above.
  EXPECT_EQ(Text(RateLimitWords()), "分享已经被百度限制，明天再试");
}

// A failed write names the whole path and the cause in the user's words; a cause without
// words of its own still says what the system said, by number.
TEST(Words, AFailedWriteNamesTheFileAndTheCause) {
  struct Case {
    std::error_code cause;
    std::string words;
  };
  // Known conditions map to their own words. Any other, EDQUOT here, falls back to its number and
  // strerror's text, so that expected text is built from the same calls.
  const Case cases[] = {
      {std::make_error_code(std::errc::no_space_on_device), "磁盘空间不足"},
      {std::make_error_code(std::errc::permission_denied), "没有写入权限"},
      {std::make_error_code(std::errc::read_only_file_system), "磁盘是只读的"},
      {std::make_error_code(std::errc::is_a_directory), "已有同名的文件夹"},
      {std::make_error_code(std::errc::no_such_file_or_directory), "文件夹不存在"},
      {std::error_code(EDQUOT, std::generic_category()),
       "系统错误 " + std::to_string(EDQUOT) + "（" + std::strerror(EDQUOT) + "）"},
  };
  for (const Case& c : cases) {
    // The path must appear whole after the fixed prefix, non-ASCII letters and brackets included.
    EXPECT_EQ(Text(FileWriteWords({"/home/甲/文档/【表格】x.csv", c.cause})),
              "无法写入文件 /home/甲/文档/【表格】x.csv：" + c.words);
  }
}

// A store fault says what it comes to, then what the store was doing with which file and
// the codes behind it that its words do not already say; the sentences around it tell
// whether the store opened, and what will not be kept.
TEST(Words, AStoreFaultSaysTheCauseWhatTheStoreWasDoingAndTheFile) {
  using Doing = queue::SaveFault::Doing;
  using Cause = queue::SaveFault::Cause;
  const std::string db = "/home/甲/.local/share/corvina/corvina.db";
  // An empty file argument means the database path, so most rows name db, while the CreateFolder
  // row passes its folder.
  auto fault = [&](Doing doing, Cause cause, int sqliteCode = 0, int systemError = 0,
                   std::string file = {}) {
    queue::SaveFault f;
    f.doing = doing;
    f.cause = cause;
    f.sqliteCode = sqliteCode;
    f.systemError = systemError;
    f.file = file.empty() ? db : file;
    return f;
  };
  queue::SaveFault newer = fault(Doing::Open, Cause::NewerLayout);
  // The layout number appears in the words, and no codes are shown because none are set.
  newer.layout = 7;
  queue::SaveFault nowhere = fault(Doing::FindPlace, Cause::NoPlace);
  // Without a file, the words name the two environment variables instead of a path.
  nowhere.file.clear();
  // Inside the parentheses come the doing, then the file, then the SQLite code and the system
  // error, each only when it is nonzero.
  const struct {
    queue::SaveFault fault;
    std::string words;
  } cases[] = {
      {fault(Doing::Write, Cause::DiskFull, 13), "磁盘已满（写入 " + db + "，SQLite 代码 13）"},
      {fault(Doing::Commit, Cause::IoError, 10, EIO),
       "磁盘读写错误（提交写入 " + db + "，SQLite 代码 10，系统错误 5）"},
      {fault(Doing::CreateFolder, Cause::ReadOnly, 0, EACCES, "/home/甲/.local/share/corvina"),
       "没有权限，或磁盘是只读的（创建文件夹 /home/甲/.local/share/corvina，系统错误 13）"},
      // The system's own words for a cause of no kind of the store's, said once.
      {fault(Doing::CreateFile, Cause::Other, 0, ENOTDIR), "文件夹不存在（创建文件 " + db + "）"},
      {fault(Doing::Open, Cause::Other, 21), "数据库出错（打开 " + db + "，SQLite 代码 21）"},
      {fault(Doing::Read, Cause::FileGone), "数据文件已被删除或替换（读取 " + db + "）"},
      {fault(Doing::Open, Cause::FileGone, 14, ENOENT),
       "文件或文件夹不存在（打开 " + db + "，SQLite 代码 14，系统错误 2）"},
      {fault(Doing::CheckFile, Cause::SymbolicLink),
       "这是一个符号链接，不会经由它打开（检查文件 " + db + "）"},
      {fault(Doing::CheckFile, Cause::NotOwnFile),
       "不是本用户自己的普通文件（检查文件 " + db + "）"},
      {fault(Doing::Open, Cause::Damaged, 11), "文件已损坏（打开 " + db + "，SQLite 代码 11）"},
      {fault(Doing::Write, Cause::Busy, 5),
       "文件正被另一个程序使用（写入 " + db + "，SQLite 代码 5）"},
      {fault(Doing::SetAside, Cause::ReadOnly, 0, EACCES),
       "没有权限，或磁盘是只读的（改名保留损坏的文件 " + db + "，系统错误 13）"},
      {fault(Doing::OldLog, Cause::IoError, 0, EIO),
       "磁盘读写错误（导入旧版本的分享日志 " + db + "，系统错误 5）"},
      {fault(Doing::Upgrade, Cause::Other, 1), "数据库出错（升级 " + db + "，SQLite 代码 1）"},
      {newer, "由更新版本的 Corvina 写入（格式 7），未作改动（打开 " + db + "）"},
      {nowhere, "没有存放的位置：XDG_DATA_HOME 和 HOME 都未设置"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(SaveFaultWords(c.fault)), c.words);

  const queue::SaveFault full = fault(Doing::Write, Cause::DiskFull, 13);
  const std::string fullWords = "磁盘已满（写入 " + db + "，SQLite 代码 13）";
  // The prefix and the closing sentence depend on the cause: a full disk reads as unable to write
  // and mentions share results, while a newer layout reads as unable to open and names the list
  // only.
  EXPECT_EQ(Text(StoreNotOpenedWords(full)),
            "无法写入列表存储：" + fullWords + "。本次的列表和分享结果不会保存到磁盘。");
  EXPECT_EQ(Text(StoreNotOpenedWords(newer)),
            "无法打开列表存储：由更新版本的 Corvina 写入（格式 7），未作改动（打开 " + db +
                "）。本次的列表不会保存到磁盘。");
  // The second argument is 0 here, and the sentence ends by saying sharing stopped.
  EXPECT_EQ(Text(NotSavedWords(full, 0)), "无法保存分享结果：" + fullWords + "。分享已停止。");
  EXPECT_EQ(Text(ChangeNotSavedWords(full)), "无法保存列表的更改：" + fullWords + "。");
  EXPECT_EQ(Text(StoredQueueUnreadableWords(fault(Doing::Read, Cause::IoError, 10))),
            "上次的列表无法读出：磁盘读写错误（读取 " + db + "，SQLite 代码 10）");
}

// The end of a tree import: one line per thing to say, the failed folders counted in full
// and the first three named with their reasons.
TEST(Words, TreeImportEndNamesTheFirstFailedFoldersAndEachLimit) {
  const netdisk::Failure refused{Kind::ServiceErrno, -9, false, {}};
  const netdisk::Failure badGateway{Kind::HttpStatus, 502, true, {}};
  netdisk::TreeListing tree;
  // With nothing failed and no limit reached, only the count line appears; each other line appears
  // only when its condition holds.
  EXPECT_EQ(Text(TreeImportEndWords(tree, {}, 12, 0)), "已导入 12 个文件");

  tree.fileLimitReached = true;
  tree.foldersTooDeep = 7;
  tree.failedFolders = {{"/a", refused}, {"/b", badGateway}, {"/c", refused}, {"/d", refused}};
  // Four folders failed, so the count says 4, but only the first three are named, each with its
  // failure words, and an ellipsis stands for the rest. {500, 4} supplies the file limit and the
  // depth in the limit lines, and 20 is the duplicate count.
  EXPECT_EQ(Text(TreeImportEndWords(tree, {500, 4}, 500, 20)),
            "已导入 500 个文件\n"
            "有 20 项已在列表中（fid 相同），没有重复添加\n"
            "文件数已达上限 500 个，其余的文件没有导入\n"
            "有 7 个文件夹超过 4 层，没有读取\n"
            "有 4 个文件夹未能读取：/a（文件不存在或提取码不被接受（errno -9））；"
            "/b（HTTP 状态 502）；/c（文件不存在或提取码不被接受（errno -9））；…");
}

// The records window's columns: every state and validity the records can hold, the time of a
// link that ends at a moment of its own in the one date-time form.
TEST(Words, RecordStatesAndValiditiesReadAsTheWindowShowsThem) {
  using netdisk::ShareState;
  EXPECT_EQ(Text(ShareStateWords(ShareState::Valid, 0)), "有效");
  EXPECT_EQ(Text(ShareStateWords(ShareState::Expired, 2)), "已过期");
  EXPECT_EQ(Text(ShareStateWords(ShareState::Expired, 0)), "已过期");  // by its expiry time
  EXPECT_EQ(Text(ShareStateWords(ShareState::Cancelled, 1)), "已取消");
  // Expired reads the same whatever the second number, while Unavailable shows it in parentheses.
  EXPECT_EQ(Text(ShareStateWords(ShareState::Unavailable, 9)), "不可用（状态 9）");

  using VKind = netdisk::RecordValidity::Kind;
  EXPECT_EQ(Text(RecordValidityWords({VKind::Permanent, 0, 0})), "永久");
  EXPECT_EQ(Text(RecordValidityWords({VKind::Days, 7, 0})), "7天");
  EXPECT_EQ(Text(RecordValidityWords({VKind::Days, 30, 0})), "30天");
  // Until takes its third field as seconds, here the same moment as kAt.
  EXPECT_EQ(Text(RecordValidityWords({VKind::Until, 0, 1'765'000'000})), "至 " + DateTimeText(kAt));
}

// A reading says how it ended: everything, or why it stopped and how much came.
TEST(Words, RecordsEndSaysWhyAReadingStoppedAndWhatCame) {
  auto read = [](netdisk::RecordsEnd end, std::size_t records, int pages, std::size_t bad = 0,
                 std::optional<netdisk::Failure> failure = std::nullopt) {
    netdisk::ShareRecords r;
    r.records.resize(records);
    r.pagesRead = pages;
    r.badEntries = bad;
    r.end = end;
    r.failure = std::move(failure);
    return r;
  };
  using End = netdisk::RecordsEnd;
  struct Case {
    netdisk::ShareRecords read;
    std::string words;
  };
  // Complete gives the total, plus a note when some entries could not be read. Any other end says
  // incomplete and then gives the reason, the pages read and the records shown. Failed takes its
  // reason from the failure's words; the other ends have fixed reasons.
  const std::vector<Case> cases = {
      {read(End::Complete, 0, 1), "共 0 条分享记录"},
      {read(End::Complete, 2500, 25, 2), "共 2500 条分享记录（另有 2 条记录无法识别，未显示）"},
      {read(End::Failed, 200, 2, 0, netdisk::Failure{Kind::HttpStatus, 502, true, {}}),
       "分享记录不完整：HTTP 状态 502。已读 2 页，显示已读到的 200 条"},
      {read(End::Failed, 0, 0, 0, netdisk::Failure{Kind::ServiceErrno, -6, false, {}}),
       "分享记录不完整：登录已失效，请重新登录（errno -6）。已读 0 页，显示已读到的 0 条"},
      {read(End::Cancelled, 100, 1), "分享记录不完整：已停止读取。已读 1 页，显示已读到的 100 条"},
      {read(End::PageRepeated, 100, 2),
       "分享记录不完整：服务重复返回了同一页。已读 2 页，显示已读到的 100 条"},
      {read(End::PageLimit, 300, 3),
       "分享记录不完整：页数已达上限。已读 3 页，显示已读到的 300 条"},
  };
  for (const Case& c : cases) {
    // The shown count is passed apart from the records, and here it is always their size.
    EXPECT_EQ(Text(RecordsEndWords(c.read, c.read.records.size())), c.words);
  }
}

// A cancel names how many went and, when some did not, each different reason once.
TEST(Words, CancelEndNamesEachFailureOnceAndWhatAStopLeftOut) {
  const netdisk::Failure busy{Kind::ServiceErrno, 2, false, {}};
  const netdisk::Failure cut{Kind::BrokenOff, 0, true, {}};
  EXPECT_EQ(Text(CancelEndWords(250, 0, 0, {})), "已取消 250 个分享链接");
  // The arguments are done, not cancelled and unsent, followed by the failures seen.
  EXPECT_EQ(Text(CancelEndWords(150, 100, 0, {busy})),
            "已取消 150 个，100 个未能取消：参数错误（errno 2）");
  // Repeated failures are named once, in the order first seen, joined by a Chinese semicolon.
  EXPECT_EQ(Text(CancelEndWords(50, 200, 0, {busy, cut, busy})),
            "已取消 50 个，200 个未能取消：参数错误（errno 2）；连接中断");
  // An unsent count adds a clause saying the run was stopped.
  EXPECT_EQ(Text(CancelEndWords(100, 0, 150, {})), "已取消 100 个分享链接；已停止，150 个未发送");
  EXPECT_EQ(Text(CancelFailedWords(busy)), "取消失败：参数错误（errno 2）");
  EXPECT_EQ(Text(CancelStoppedWords()), "未取消（已停止）");
  EXPECT_EQ(Text(CancelQuestionWords(3)),
            "确定取消选中的 3 个分享链接？取消后这些链接将无法打开。");
}

// A cookie source that gives no session says why in words that never hold a cookie, and the
// store's notices come in the order both front ends show them, the warnings marked.
TEST(Words, SignInProblemsNameTheFileOrTheHostAndNothingSecret) {
  using Kind = workspace::SignInProblem::Kind;
  using Problem = CookieFileRead::Problem;
  struct Case {
    workspace::SignInProblem problem;
    std::string words;
  };
  // Only the Malformed problem uses the line number; the others keep the default 0.
  const auto cookieFile = [](Problem p, int line = 0) {
    workspace::SignInProblem problem;
    problem.kind = Kind::CookieFile;
    problem.cookieFile = p;
    problem.cookieFileLine = line;
    return problem;
  };
  workspace::SignInProblem page;
  page.kind = Kind::HomePageUnreadable;
  page.failure = netdisk::Failure{netdisk::Failure::Kind::HttpStatus, 502, false, {}};
  workspace::SignInProblem noCookies, notSignedIn, malformed;
  noCookies.kind = Kind::NoCookiesForHost;
  notSignedIn.kind = Kind::NotSignedIn;
  malformed.kind = Kind::TokenMalformed;
  const std::vector<Case> cases = {
      {cookieFile(Problem::NotPrivate),
       "Cookie 文件 c.txt 其他用户也能访问，不会读取（它含有登录信息）；请先执行 chmod 600 c.txt"},
      {cookieFile(Problem::Malformed, 4), "Cookie 文件 c.txt 第 4 行不是 Netscape 格式的 Cookie"},
      {cookieFile(Problem::NotOwned),
       "Cookie 文件 c.txt 不属于当前用户，不会读取（它含有登录信息）"},
      {noCookies, "Cookie 文件 c.txt 中没有 pan.example 的有效 Cookie"},
      {page, "无法读取网盘首页：HTTP 状态 502"},
      {notSignedIn,
       "这些 Cookie 没有登录 pan.example（首页上没有登录信息），请在浏览器中登录后重新导出 Cookie"},
      {malformed, Text(SessionUnreadableWords())},
  };
  for (const Case& c : cases) {
    // The file name and host come from the call, never from the problem, and no row carries cookie
    // contents.
    EXPECT_EQ(Text(SignInProblemWords(c.problem, "c.txt", "pan.example")), c.words);
  }
}

TEST(Words, StoreNoticesWarnOfWhatIsNotKeptAndTellOfWhatCameBack) {
  workspace::StoreAttachment restored;
  restored.kept = true;
  restored.restoredRows = 3;
  restored.restoredShared = 1;
  // A kept store with restored rows gives one plain notice that counts the rows and the shared
  // ones.
  std::vector<Notice> notices = StoreNotices(restored);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_FALSE(notices[0].warning);
  EXPECT_EQ(Text(notices[0].text), "已恢复上次的列表：3 行，其中 1 行已分享");

  workspace::StoreAttachment setAside = restored;
  setAside.setAside = "/d/corvina.db.damaged-1";
  queue::SaveFault unreadable;
  unreadable.doing = queue::SaveFault::Doing::Read;
  unreadable.cause = queue::SaveFault::Cause::Damaged;
  setAside.unreadable = unreadable;
  notices = StoreNotices(setAside);
  ASSERT_EQ(notices.size(), 2u);
  // A set-aside file and an unreadable list give two warnings: first the one naming where the
  // damaged file went, then the unreadable-list words.
  EXPECT_TRUE(notices[0].warning && notices[1].warning);
  EXPECT_NE(Text(notices[0].text).find("/d/corvina.db.damaged-1"), std::string::npos);
  EXPECT_EQ(Text(notices[1].text), Text(StoredQueueUnreadableWords(unreadable)));

  workspace::StoreAttachment full;
  full.notOpened.cause = queue::SaveFault::Cause::DiskFull;
  notices = StoreNotices(full);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].warning);
  // With only a cause set on notOpened, the single warning is StoreNotOpenedWords of that fault.
  EXPECT_EQ(Text(notices[0].text), Text(StoreNotOpenedWords(full.notOpened)));

  workspace::StoreAttachment elsewhere;
  elsewhere.elsewhere = true;
  // A store used elsewhere, or a kept one with nothing restored, gives no notices.
  EXPECT_TRUE(StoreNotices(elsewhere).empty());
  workspace::StoreAttachment nothingStored;
  nothingStored.kept = true;
  EXPECT_TRUE(StoreNotices(nothingStored).empty());
}

TEST(Words, TheDecisionsBeforeARunSayWhyTheRecordsWereNeeded) {
  workspace::RecordsCheck check;
  check.looked = true;
  check.end = netdisk::RecordsEnd::Failed;
  check.failure = netdisk::Failure{netdisk::Failure::Kind::HttpStatus, 502, false, {}};
  check.unknownRows = 2;
  // The failure's words come first, then the count of unknown rows and the question.
  EXPECT_EQ(Text(UnknownRowsQuestion(check)),
            "无法读取分享记录：HTTP 状态 502\n有 2 行结果未知，无法确定链接是否已创建。"
            "本次分享如何处理这些行？");
  // Three answers are offered, the first being to skip those rows.
  ASSERT_EQ(UnknownRowsAnswers().size(), 3);
  EXPECT_EQ(Text(UnknownRowsAnswers()[0]), "跳过这些行");
  // The refusal reuses the same first line and says that no row was shared.
  EXPECT_EQ(Text(CannotSkipSharedWords(check)),
            "无法读取分享记录：HTTP 状态 502\n无法确定哪些文件已有分享链接，没有分享任何行。");
}

}  // namespace
}  // namespace corvina::uikit
