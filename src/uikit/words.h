// The one place where the core's values become words for the user: failures, the 结果
// column, the ends of share runs, the checks before a run, the captions that follow a run's
// state. Every text goes through Qt's translation (context "Words"); the Chinese texts are
// the source texts. Windows and the command line take their words from here, so one failure
// reads the same wherever it is shown.
#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "exchange/file_io.h"
#include "netdisk/netdisk.h"
#include "netdisk/share_records.h"
#include "netdisk/tree_listing.h"
#include "queue/results.h"
#include "queue/run_checks.h"
#include "queue/share_workers.h"
#include "workspace/sign_in.h"
#include "workspace/workspace.h"

namespace corvina::uikit {

// A failure, short: "无法连接到服务器", "HTTP 状态 502", "登录已失效，请重新登录（errno -6）",
// "服务转到了其他地址：<host>".
QString FailureWords(const netdisk::Failure& failure);

// What a row's latest attempt came to: "成功", "失败：<failure>",
// "结果未知：<failure>，服务可能已创建链接，请到网盘查看", "已分享，跳过"; "未尝试" before
// any attempt; a result kept as a sentence by an older program as it was.
QString OutcomeWords(const std::optional<queue::RowResult>& result);
// The 结果 column: the attempt's date-time text, then its OutcomeWords; a result kept as a
// sentence by an older program as it was; nothing before any attempt.
QString ResultWords(const std::optional<queue::RowResult>& result);

// "已分享 3 条，失败 2 条（最多：等待回答超时），结果未知 1 条，未尝试 4 条"
QString CountsWords(const queue::RunCounts& counts);
// The first words of a run's end: "分享完成", "分享结束，有未成功的行", "没有需要分享的行", the
// rate limit's words, or "分享已中止：<failure>。" with what to do.
QString RunEndHeadline(const queue::RunEnd& end);
// The headline, a line break and the counts.
QString RunEndMessage(const queue::RunEnd& end);
// What a manual share that met the rate limit says (the same words as a run it ended).
QString RateLimitWords();

// The share records checked: "结果未知的行：2 行已核对为成功，1 行未创建", then
// "已有分享链接、本次跳过的文件：3 个" when any; "没有结果未知的行" when there was nothing.
QString RecordsCheckWords(int unknownRows, int linkFound, int noLink, int hasLink);
// Why the share records could not be read whole: "无法读取分享记录：<failure>", or the
// paging that went wrong.
QString RecordsUnreadableWords(netdisk::RecordsEnd end,
                               const std::optional<netdisk::Failure>& failure);

// Why a run may not start yet, and what to correct.
QString ProblemWords(queue::RunProblem problem);

// A listing that stopped before the folder's end: "文件列表不完整：<failure>".
QString ListingIncompleteWords(const netdisk::Failure& failure);

// Before importing the lists of an incomplete listing:
// "文件列表不完整（已读 1000 个），只导入已读的部分？"
QString ImportPartOfListingQuestion(std::size_t read);
// Why the store failed, then what it was doing, the file and the codes behind it:
// "磁盘已满（写入 /home/甲/.local/share/corvina/corvina.db，SQLite 代码 13）".
QString SaveFaultWords(const queue::SaveFault& fault);
// A run (or an import, deletion, clearing) that stopped because the store could not save:
// "无法保存分享结果：磁盘已满（…）。…", with how many links were made but not saved.
QString NotSavedWords(const queue::SaveFault& fault, int unsavedLinks);
QString ChangeNotSavedWords(const queue::SaveFault& fault);

// The store as the window and the command line tell of it: it could not be opened (the list
// is not kept this time), a damaged file was renamed aside (`fileName`) and a new one made,
// the list stored for the account could not be read, the list came back.
// "无法打开列表存储：…。本次的列表不会保存到磁盘。"; a store that opened but could not be
// written: "无法写入列表存储：磁盘已满（…）。本次的列表和分享结果不会保存到磁盘。"
QString StoreNotOpenedWords(const queue::SaveFault& fault);
// Another copy of the program uses the data folder: this one ends without opening it.
QString AlreadyRunningWords(const std::string& dataFolder);
QString StoreSetAsideWords(const std::string& fileName);
QString StoredQueueUnreadableWords(const queue::SaveFault& fault);
QString QueueRestoredWords(int rows, int shared);

// A file that could not be written, by its full path, and why: "无法写入文件 /x/a.txt：磁盘已满".
QString FileWriteWords(const exchange::FileWriteError& error);
// The question every import asks when the queue holds rows, and its three answers in this
// order: replace ("替换当前列表（N 行，其中 M 行已分享）"), append ("追加到末尾"), cancel.
QString ImportModeQuestion();
QStringList ImportModeAnswers(int rows, int shared);
// An append that left out rows already queued (same fid): how many.
QString AppendSkippedWords(int skipped);
// 清空 over a queue with shared rows asks first.
QString ClearSharedQuestion(int rows, int shared);

// A tree being listed: "已读取 3 个文件夹，找到 120 个文件".
QString TreeProgressWords(std::size_t folders, std::size_t files);
// The end of a tree import, one line each: the files imported (`added`), the rows left out as
// already queued (`skipped`), each limit that was reached, and the folders that could not be
// read ("有 3 个文件夹未能读取：…", the first few named with their reason).
QString TreeImportEndWords(const netdisk::TreeListing& tree, const netdisk::TreeLimits& limits,
                           int added, int skipped);
// The account's share records (the 分享记录 window).
// 状态: "有效", "已过期", "已取消", or "不可用（状态 N）" for a status this program does not
// know, with the number the service sent.
QString ShareStateWords(netdisk::ShareState state, long status);
// 有效期: "永久", "7天", or "至 <date-time>" for a link that ends at a moment of its own.
QString RecordValidityWords(const netdisk::RecordValidity& validity);
// How a reading of the records ended, with `records` the number it read (the caller may have
// taken them out of `read`): "共 120 条分享记录", or for one that stopped early
// "分享记录不完整：<why>。已读 3 页，显示已读到的 250 条"; either followed by the count of
// entries that named no share when there were some.
QString RecordsEndWords(const netdisk::ShareRecords& read, std::size_t records);
// The question before cancelling `count` shares.
QString CancelQuestionWords(int count);
// A record whose cancel call failed: "取消失败：<failure>"; one left out because the user
// stopped: "未取消（已停止）".
QString CancelFailedWords(const netdisk::Failure& failure);
QString CancelStoppedWords();
// The end of a cancel: "已取消 250 个分享链接", or when some were not cancelled
// "已取消 150 个，100 个未能取消：<failure>；<failure>" (each different failure once),
// followed by how many were left out by a stop.
QString CancelEndWords(int cancelled, int failed, int stopped,
                       const std::vector<netdisk::Failure>& failures);

// 按钮20: "创建链接", "暂停", "继续".
QString BatchButtonCaption(queue::BatchState state);
// The end of a size run over many folders, and how many of them could not be measured.
QString SizeRunDoneWords(int failedFolders = 0);
// A folder a size run could not measure (its size reads "跳过"): its name and why.
QString FolderSizeFailedWords(const QString& name, const netdisk::Failure& failure);

// The signed-in page showed a bdstoken that is not one (not 32 hexadecimal digits): the
// session could not be read.
QString SessionUnreadableWords();

// Why no session came from a cookie source: the cookie file `cookieFile` (as given) and what
// is wrong with it, no cookie of `host` in it, the home page unreadable or showing no
// signed-in account, the token malformed (SessionUnreadableWords), the reading given up.
// Never a cookie's name or value.
QString SignInProblemWords(const workspace::SignInProblem& problem, const QString& cookieFile,
                           const QString& host);
// The session is signed in: "已登录 <host>，帐号：<account>".
QString SignedInWords(const QString& host, const QString& account);

// What opening the store came to, as both front ends tell it, in order: it could not be opened
// or written (the list is not kept this time), a damaged file was set aside, the stored list
// could not be read, or the list came back. A warning is shown as one; the rest is news.
struct Notice {
  QString text;
  bool warning = false;
};
std::vector<Notice> StoreNotices(const workspace::StoreAttachment& attachment);

// The records could not be read while the queue holds `unknownRows` 结果未知 rows: the
// question, and its answers in the order of workspace::UnknownRowsAnswer (skip, share again,
// cancel).
QString UnknownRowsQuestion(const workspace::RecordsCheck& check);
QStringList UnknownRowsAnswers();
// The run did not start: files already shared were to be skipped, and the records that say
// which are could not be read.
QString CannotSkipSharedWords(const workspace::RecordsCheck& check);

}  // namespace corvina::uikit
