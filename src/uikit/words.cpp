/*
 * Turns the core's values (network failures, row results, store faults, run ends, sign-in
 * problems, readings of the share records) into sentences for the user. Each text is a literal
 * marked with QT_TRANSLATE_NOOP, which only marks it for extraction, and is translated by Tr when
 * a function runs, so tables of marked literals are translated at the point of use. FailureWords
 * sits at the centre: most other messages embed its words, so one failure reads alike everywhere.
 * Store faults are told by StoreCauseWords and StoreDoingWords, and WriteCauseWords serves both
 * store faults and file-write errors. The functions keep no state between calls, and their text
 * follows whatever translator is installed when they are called.
 */
#include "uikit/words.h"

#include <QCoreApplication>
#include <QStringList>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>

#include "text/date_time.h"
#include "text/visible_text.h"

namespace corvina::uikit {
namespace {

// Must equal the context string in every QT_TRANSLATE_NOOP below, or the lookup finds no
// translation and the Chinese source text is shown.
constexpr const char* kContext = "Words";

// Translates at call time; with no translator installed, or no entry for `source`, Qt returns the
// source text unchanged.
QString Tr(const char* source) { return QCoreApplication::translate(kContext, source); }

using Kind = netdisk::Failure::Kind;

// The errno values the service is known to answer with, and what each means for the user.
struct ErrnoWords {
  // The value the service sends; it is compared exactly, with no ranges.
  long number;
  // A marked source text, translated only when ErrnoText hands it to Tr.
  const char* words;
};
// Each number appears once. Because ErrnoText's loop does not stop at the first match, a repeated
// number would take its later entry's words.
constexpr ErrnoWords kErrnoWords[] = {
    {2, QT_TRANSLATE_NOOP("Words", "参数错误")},
    {3, QT_TRANSLATE_NOOP("Words", "未登录或帐号无效")},
    {-6, QT_TRANSLATE_NOOP("Words", "登录已失效，请重新登录")},
    {-3, QT_TRANSLATE_NOOP("Words", "文件不存在")},
    {-9, QT_TRANSLATE_NOOP("Words", "文件不存在或提取码不被接受")},
    {105, QT_TRANSLATE_NOOP("Words", "无法创建链接")},
    {108, QT_TRANSLATE_NOOP("Words", "文件名含有敏感词")},
    {110, QT_TRANSLATE_NOOP("Words", "分享次数已达上限")},
    {112, QT_TRANSLATE_NOOP("Words", "页面已过期")},
    {115, QT_TRANSLATE_NOOP("Words", "该文件禁止分享")},
    {132, QT_TRANSLATE_NOOP("Words", "需要安全验证：请先在网页或手机上完成验证")},
    {-1, QT_TRANSLATE_NOOP("Words", "此帐号已被禁止分享")},
    {9100, QT_TRANSLATE_NOOP("Words", "帐号已被冻结")},
    {9200, QT_TRANSLATE_NOOP("Words", "帐号已被冻结")},
    {9300, QT_TRANSLATE_NOOP("Words", "帐号已被冻结")},
    {9400, QT_TRANSLATE_NOOP("Words", "帐号需要验证")},
    {9500, QT_TRANSLATE_NOOP("Words", "帐号需要验证")},
};

// Scans the whole table and falls back to the unknown-error words, so the errno is always shown.
// For example, -6 gives "登录已失效，请重新登录（errno -6）", and 7, which is not in the table, gives
// "未知错误（errno 7）".
QString ErrnoText(long number) {
  const char* words = QT_TRANSLATE_NOOP("Words", "未知错误");
  for (const ErrnoWords& known : kErrnoWords) {
    if (known.number == number) words = known.words;
  }
  // The format is translated as well, so a language can move the number or the brackets. The
  // two-argument arg fills %1 and %2 in one pass, so a '%' inside the words is never read as a
  // marker.
  return Tr(QT_TRANSLATE_NOOP("Words", "%1（errno %2）")).arg(Tr(words), QString::number(number));
}

// DateTimeText returns a std::string, which fromStdString reads as UTF-8.
QString Time(queue::WallTime at) { return QString::fromStdString(DateTimeText(at)); }

}  // namespace

// Each named kind returns its own words. Kind::Other, and any value outside the enumerators, falls
// out of the switch to the message fallback below.
QString FailureWords(const netdisk::Failure& failure) {
  switch (failure.kind) {
    case Kind::Connect: return Tr(QT_TRANSLATE_NOOP("Words", "无法连接到服务器"));
    case Kind::Certificate: return Tr(QT_TRANSLATE_NOOP("Words", "服务器证书不被信任"));
    case Kind::Timeout: return Tr(QT_TRANSLATE_NOOP("Words", "等待回答超时"));
    case Kind::BrokenOff: return Tr(QT_TRANSLATE_NOOP("Words", "连接中断"));
    case Kind::HttpStatus:
      // The number carries the HTTP status for this kind, e.g. 502 gives "HTTP 状态 502".
      return Tr(QT_TRANSLATE_NOOP("Words", "HTTP 状态 %1")).arg(failure.number);
    case Kind::TooLarge: return Tr(QT_TRANSLATE_NOOP("Words", "回答过长"));
    case Kind::NotJson: return Tr(QT_TRANSLATE_NOOP("Words", "返回的是网页或空白而不是数据"));
    case Kind::ServiceErrno: return ErrnoText(failure.number);
    case Kind::BadItem: return Tr(QT_TRANSLATE_NOOP("Words", "fid 无效，未发送"));
    case Kind::Cancelled: return Tr(QT_TRANSLATE_NOOP("Words", "已取消"));
    case Kind::PagingIgnored: return Tr(QT_TRANSLATE_NOOP("Words", "分页无效"));
    case Kind::OffOrigin:
      // The host comes from the service's answer: shown with its hidden characters visible.
      if (failure.message.empty()) return Tr(QT_TRANSLATE_NOOP("Words", "服务转到了其他地址"));
      return Tr(QT_TRANSLATE_NOOP("Words", "服务转到了其他地址：%1"))
          .arg(QString::fromStdString(VisibleText(failure.message)));
    case Kind::BadLink: return Tr(QT_TRANSLATE_NOOP("Words", "链接格式不对"));
    case Kind::BadTaskId: return Tr(QT_TRANSLATE_NOOP("Words", "容量任务编号格式不对"));
    case Kind::Interrupted: return Tr(QT_TRANSLATE_NOOP("Words", "程序在分享此行时停止"));
    case Kind::Other: break;
  }
  // What is known of a cause found by the program itself (or kept from an older result);
  // the service's own messages (with an errno) are not shown, as they may hold anything.
  if (!failure.message.empty()) return QString::fromStdString(failure.message);
  // Reached only when the message is empty.
  return Tr(QT_TRANSLATE_NOOP("Words", "请求无法发出"));
}

// The checks run in order, and the first that matches gives the words. For a Shared row, the
// unsaved flag wins over any records check, so a link that could not be saved always says so.
QString OutcomeWords(const std::optional<queue::RowResult>& result) {
  if (!result) return Tr(QT_TRANSLATE_NOOP("Words", "未尝试"));
  using ResultKind = queue::RowResult::Kind;
  switch (result->kind) {
    case ResultKind::Shared:
      if (result->unsaved) return Tr(QT_TRANSLATE_NOOP("Words", "链接已创建，但未能保存"));
      if (result->checked == queue::RowResult::Checked::LinkFound) {
        // One matching record gives the plain checked words; three give "…有 3 条匹配，取最新一条".
        if (result->matchingRecords > 1) {
          return Tr(QT_TRANSLATE_NOOP("Words", "成功（已核对分享记录：有 %1 条匹配，取最新一条）"))
              .arg(result->matchingRecords);
        }
        return Tr(QT_TRANSLATE_NOOP("Words", "成功（已核对分享记录）"));
      }
      return Tr(QT_TRANSLATE_NOOP("Words", "成功"));
    case ResultKind::Failed:
      // A Failed row that the records check confirmed as never created shows that confirmation in
      // place of its failure.
      if (result->checked == queue::RowResult::Checked::NoLink) {
        return Tr(QT_TRANSLATE_NOOP("Words", "未创建（已核对分享记录）"));
      }
      return Tr(QT_TRANSLATE_NOOP("Words", "失败：%1")).arg(FailureWords(result->failure));
    case ResultKind::Unknown:
      return Tr(QT_TRANSLATE_NOOP("Words", "结果未知：%1，服务可能已创建链接，请到网盘查看"))
          .arg(FailureWords(result->failure));
    case ResultKind::Skipped:
      // A skipped row names the link it already has only when the records check found one;
      // otherwise it gets the generic skip words.
      if (result->checked == queue::RowResult::Checked::HasLink) {
        return Tr(QT_TRANSLATE_NOOP("Words", "跳过：已有分享链接 %1"))
            .arg(QString::fromStdString(result->link));
      }
      return Tr(QT_TRANSLATE_NOOP("Words", "已分享，跳过"));
    case ResultKind::AsStored: break;
  }
  // An AsStored result, and any kind outside the enumerators, shows the kept sentence verbatim,
  // untranslated.
  return QString::fromStdString(result->storedText);
}

// unknownRows only decides whether the first line appears; the line itself shows linkFound and
// noLink. For example, (3, 2, 1, 0) gives "结果未知的行：2 行已核对为成功，1 行未创建", (0, 0, 0, 3) gives only the
// has-link line, and (0, 0, 0, 0) gives only "没有结果未知的行".
QString RecordsCheckWords(int unknownRows, int linkFound, int noLink, int hasLink) {
  QStringList lines;
  if (unknownRows > 0) {
    lines << Tr(QT_TRANSLATE_NOOP("Words", "结果未知的行：%1 行已核对为成功，%2 行未创建"))
                 .arg(linkFound)
                 .arg(noLink);
  } else if (hasLink == 0) {
    lines << Tr(QT_TRANSLATE_NOOP("Words", "没有结果未知的行"));
  }
  if (hasLink > 0) {
    lines << Tr(QT_TRANSLATE_NOOP("Words", "已有分享链接、本次跳过的文件：%1 个")).arg(hasLink);
  }
  return lines.join('\n');
}

QString RecordsUnreadableWords(netdisk::RecordsEnd end,
                               const std::optional<netdisk::Failure>& failure) {
  QString why;
  // PageRepeated, PageLimit and Cancelled have fixed reasons. Failed and Complete both take the
  // failure's words when one is given, else the unknown-error words.
  switch (end) {
    case netdisk::RecordsEnd::PageRepeated: why = Tr(QT_TRANSLATE_NOOP("Words", "分页无效")); break;
    case netdisk::RecordsEnd::PageLimit:
      why = Tr(QT_TRANSLATE_NOOP("Words", "页数超过上限"));
      break;
    case netdisk::RecordsEnd::Cancelled: why = Tr(QT_TRANSLATE_NOOP("Words", "已取消")); break;
    case netdisk::RecordsEnd::Failed:
    case netdisk::RecordsEnd::Complete:
      why = failure ? FailureWords(*failure) : Tr(QT_TRANSLATE_NOOP("Words", "未知错误"));
      break;
  }
  return Tr(QT_TRANSLATE_NOOP("Words", "无法读取分享记录：%1")).arg(why);
}

// Empty when there has been no attempt. A time prefix is added for every kind except AsStored,
// whose kept sentence is shown as it was.
QString ResultWords(const std::optional<queue::RowResult>& result) {
  if (!result) return {};
  if (result->kind == queue::RowResult::Kind::AsStored) return OutcomeWords(result);
  return Time(result->at) + ' ' + OutcomeWords(result);
}

QString CountsWords(const queue::RunCounts& counts) {
  // Chained single-argument arg calls each fill the lowest-numbered marker still left, so shared
  // fills %1 and failed fills %2.
  QString text = Tr(QT_TRANSLATE_NOOP("Words", "已分享 %1 条，失败 %2 条"))
                     .arg(counts.shared)
                     .arg(counts.failed);
  // The bracketed most-frequent failure appears only when MostFrequentFailure returns a value.
  if (const auto most = counts.MostFrequentFailure()) {
    text += Tr(QT_TRANSLATE_NOOP("Words", "（最多：%1）")).arg(FailureWords(most->AsFailure()));
  }
  text += Tr(QT_TRANSLATE_NOOP("Words", "，结果未知 %1 条，未尝试 %2 条"))
              .arg(counts.unknown)
              .arg(counts.NotAttempted());
  return text;
}

QString RateLimitWords() { return Tr(QT_TRANSLATE_NOOP("Words", "分享已经被百度限制，明天再试")); }

namespace {

// Declared here because StoreCauseWords needs it, while its definition sits in the later anonymous
// block. Both blocks are the same unnamed namespace of this file, so this is the same function.
QString WriteCauseWords(const std::error_code& cause);

// What the store was doing, as the parenthesis after a store fault names it.
QString StoreDoingWords(queue::SaveFault::Doing doing) {
  using Doing = queue::SaveFault::Doing;
  // FindPlace gives no words. SaveFaultWords returns before asking for them in that case, so the
  // empty text is never shown there.
  switch (doing) {
    case Doing::FindPlace: break;
    case Doing::CreateFolder: return Tr(QT_TRANSLATE_NOOP("Words", "创建文件夹"));
    case Doing::CreateFile: return Tr(QT_TRANSLATE_NOOP("Words", "创建文件"));
    case Doing::CheckFile: return Tr(QT_TRANSLATE_NOOP("Words", "检查文件"));
    case Doing::Open: return Tr(QT_TRANSLATE_NOOP("Words", "打开"));
    case Doing::Upgrade: return Tr(QT_TRANSLATE_NOOP("Words", "升级"));
    case Doing::SetAside: return Tr(QT_TRANSLATE_NOOP("Words", "改名保留损坏的文件"));
    case Doing::OldLog: return Tr(QT_TRANSLATE_NOOP("Words", "导入旧版本的分享日志"));
    case Doing::Read: return Tr(QT_TRANSLATE_NOOP("Words", "读取"));
    case Doing::Write: return Tr(QT_TRANSLATE_NOOP("Words", "写入"));
    case Doing::Commit: return Tr(QT_TRANSLATE_NOOP("Words", "提交写入"));
  }
  // Reached only for a value outside the enumerators.
  return {};
}

// What a store fault comes to, in a few words.
QString StoreCauseWords(const queue::SaveFault& fault) {
  using Cause = queue::SaveFault::Cause;
  using Doing = queue::SaveFault::Doing;
  // Each specific cause has fixed words. Other, and any unknown value, is told from the system
  // error first, then the SQLite code, then the generic write-failure words.
  switch (fault.cause) {
    case Cause::DiskFull: return Tr(QT_TRANSLATE_NOOP("Words", "磁盘已满"));
    case Cause::ReadOnly: return Tr(QT_TRANSLATE_NOOP("Words", "没有权限，或磁盘是只读的"));
    case Cause::FileGone:
      // Gone while in use, or not there to begin with.
      if (fault.doing == Doing::Read || fault.doing == Doing::Write ||
          fault.doing == Doing::Commit) {
        return Tr(QT_TRANSLATE_NOOP("Words", "数据文件已被删除或替换"));
      }
      return Tr(QT_TRANSLATE_NOOP("Words", "文件或文件夹不存在"));
    case Cause::IoError: return Tr(QT_TRANSLATE_NOOP("Words", "磁盘读写错误"));
    case Cause::Damaged: return Tr(QT_TRANSLATE_NOOP("Words", "文件已损坏"));
    case Cause::Busy: return Tr(QT_TRANSLATE_NOOP("Words", "文件正被另一个程序使用"));
    case Cause::SymbolicLink:
      return Tr(QT_TRANSLATE_NOOP("Words", "这是一个符号链接，不会经由它打开"));
    case Cause::NotOwnFile: return Tr(QT_TRANSLATE_NOOP("Words", "不是本用户自己的普通文件"));
    case Cause::NewerLayout:
      return Tr(QT_TRANSLATE_NOOP("Words", "由更新版本的 Corvina 写入（格式 %1），未作改动"))
          .arg(fault.layout);
    case Cause::NoPlace:
      return Tr(QT_TRANSLATE_NOOP("Words", "没有存放的位置：XDG_DATA_HOME 和 HOME 都未设置"));
    case Cause::Other: break;
  }
  if (fault.systemError != 0) {
    // Built in generic_category so that the comparisons with std::errc in WriteCauseWords match
    // the raw errno value.
    return WriteCauseWords(std::error_code(fault.systemError, std::generic_category()));
  }
  if (fault.sqliteCode != 0) return Tr(QT_TRANSLATE_NOOP("Words", "数据库出错"));
  return Tr(QT_TRANSLATE_NOOP("Words", "写入失败"));
}

}  // namespace

// Gives the cause words, then in brackets the step, the file and the codes. For example, a full
// disk while writing "/d/corvina.db" with SQLite code 13 gives "磁盘已满（写入 /d/corvina.db，SQLite 代码
// 13）".
QString SaveFaultWords(const queue::SaveFault& fault) {
  QString text = StoreCauseWords(fault);
  // Finding a place has no file or step to name, so only the cause is shown.
  if (fault.doing == queue::SaveFault::Doing::FindPlace) return text;
  // What the store was doing, the file, and the codes the cause's words do not already say.
  const bool otherErrno = fault.cause == queue::SaveFault::Cause::Other && fault.systemError != 0;
  QString detail = StoreDoingWords(fault.doing);
  if (!fault.file.empty()) detail += ' ' + QString::fromStdString(fault.file);
  if (fault.sqliteCode != 0) {
    detail += Tr(QT_TRANSLATE_NOOP("Words", "，SQLite 代码 %1")).arg(fault.sqliteCode);
  }
  if (fault.systemError != 0 && !otherErrno) {
    detail += Tr(QT_TRANSLATE_NOOP("Words", "，系统错误 %1")).arg(fault.systemError);
  }
  return Tr(QT_TRANSLATE_NOOP("Words", "%1（%2）")).arg(text, detail);
}

QString NotSavedWords(const queue::SaveFault& fault, int unsavedLinks) {
  QString text = Tr(QT_TRANSLATE_NOOP("Words", "无法保存分享结果：%1。分享已停止。"))
                     .arg(SaveFaultWords(fault));
  // The urgent export advice is added only when some created links are held in memory alone.
  if (unsavedLinks > 0) {
    text +=
        Tr(QT_TRANSLATE_NOOP(
               "Words", "有 %1 个链接已创建但未能保存，仍在列表中，请立即导出到其他文件夹或磁盘。"))
            .arg(unsavedLinks);
  }
  return text;
}

QString ChangeNotSavedWords(const queue::SaveFault& fault) {
  return Tr(QT_TRANSLATE_NOOP("Words", "无法保存列表的更改：%1。")).arg(SaveFaultWords(fault));
}

QString RunEndHeadline(const queue::RunEnd& end) {
  using EndKind = queue::RunEnd::Kind;
  if (end.kind == EndKind::NotSaved) {
    // A run end with no fault attached still gets a message, built from a default-constructed
    // SaveFault.
    return NotSavedWords(end.saveFault.value_or(queue::SaveFault{}), end.counts.unsaved);
  }
  if (end.kind == EndKind::RateLimited) return RateLimitWords();
  // A SessionEnded end without a failure falls through to the count-based headlines. The security
  // check is tested before lost sign-in, and any other session-ending failure gets the
  // account-status advice.
  if (end.kind == EndKind::SessionEnded && end.failure) {
    const QString failure = FailureWords(*end.failure);
    // The failure's own words say what to do.
    if (queue::SecurityCheckWanted(*end.failure)) {
      return Tr(QT_TRANSLATE_NOOP("Words", "分享已中止：%1。")).arg(failure);
    }
    if (queue::SignInLost(*end.failure)) {
      return Tr(QT_TRANSLATE_NOOP("Words", "分享已中止：%1。请重新登录后再分享。")).arg(failure);
    }
    return Tr(QT_TRANSLATE_NOOP("Words",
                                "分享已中止：%1。此帐号现在不能分享，请到网盘网站查看帐号状态。"))
        .arg(failure);
  }
  const queue::RunCounts& c = end.counts;
  // Any failed or unknown row outweighs successes. For example, shared 3, failed 0, unknown 1
  // gives "分享结束，有未成功的行". All zero means there was nothing to share.
  if (c.failed > 0 || c.unknown > 0)
    return Tr(QT_TRANSLATE_NOOP("Words", "分享结束，有未成功的行"));
  if (c.shared > 0) return Tr(QT_TRANSLATE_NOOP("Words", "分享完成"));
  return Tr(QT_TRANSLATE_NOOP("Words", "没有需要分享的行"));
}

QString RunEndMessage(const queue::RunEnd& end) {
  return RunEndHeadline(end) + "\n" + CountsWords(end.counts);
}

QString ProblemWords(queue::RunProblem problem) {
  switch (problem) {
    case queue::RunProblem::BadCustomCode:
      return Tr(QT_TRANSLATE_NOOP("Words", "自定义密码必须是4位小写字母或数字，请改正后再分享"));
    case queue::RunProblem::BadCycleRows:
      return Tr(QT_TRANSLATE_NOOP("Words", "定时“分享 M 条”必须是不小于1的整数，请改正后再开始"));
    case queue::RunProblem::BadCycleMinutes:
      return Tr(QT_TRANSLATE_NOOP("Words", "定时“每 N 分”必须是不小于1的整数，请改正后再开始"));
  }
  // Reached only for a value outside the enumerators.
  return {};
}

QString ListingIncompleteWords(const netdisk::Failure& failure) {
  return Tr(QT_TRANSLATE_NOOP("Words", "文件列表不完整：%1")).arg(FailureWords(failure));
}

QString ImportPartOfListingQuestion(std::size_t read) {
  // The cast picks an arg overload that takes the full size_t value on every platform.
  return Tr(QT_TRANSLATE_NOOP("Words", "文件列表不完整（已读 %1 个），只导入已读的部分？"))
      .arg(static_cast<qulonglong>(read));
}

QString StoreNotOpenedWords(const queue::SaveFault& fault) {
  // Opened, but the write made to try it failed.
  if (fault.doing == queue::SaveFault::Doing::Write) {
    return Tr(QT_TRANSLATE_NOOP("Words",
                                "无法写入列表存储：%1。本次的列表和分享结果不会保存到磁盘。"))
        .arg(SaveFaultWords(fault));
  }
  return Tr(QT_TRANSLATE_NOOP("Words", "无法打开列表存储：%1。本次的列表不会保存到磁盘。"))
      .arg(SaveFaultWords(fault));
}

QString AlreadyRunningWords(const std::string& dataFolder) {
  return Tr(QT_TRANSLATE_NOOP("Words", "Corvina 已在运行（数据文件夹 %1），本次没有打开列表存储。"))
      .arg(QString::fromStdString(dataFolder));
}

QString StoreSetAsideWords(const std::string& fileName) {
  return Tr(QT_TRANSLATE_NOOP("Words", "列表存储文件已损坏，已改名保留为 %1，并新建了存储。"))
      .arg(QString::fromStdString(fileName));
}

QString StoredQueueUnreadableWords(const queue::SaveFault& fault) {
  return Tr(QT_TRANSLATE_NOOP("Words", "上次的列表无法读出：%1")).arg(SaveFaultWords(fault));
}

QString QueueRestoredWords(int rows, int shared) {
  return Tr(QT_TRANSLATE_NOOP("Words", "已恢复上次的列表：%1 行，其中 %2 行已分享"))
      .arg(rows)
      .arg(shared);
}

QString ImportModeQuestion() {
  return Tr(
      QT_TRANSLATE_NOOP("Words", "列表中已有内容。要替换当前列表，还是把导入的内容追加到末尾？"));
}

QStringList ImportModeAnswers(int rows, int shared) {
  return {Tr(QT_TRANSLATE_NOOP("Words", "替换当前列表（%1 行，其中 %2 行已分享）"))
              .arg(rows)
              .arg(shared),
          Tr(QT_TRANSLATE_NOOP("Words", "追加到末尾")), Tr(QT_TRANSLATE_NOOP("Words", "取消"))};
}

QString AppendSkippedWords(int skipped) {
  return Tr(QT_TRANSLATE_NOOP("Words", "有 %1 项已在列表中（fid 相同），没有重复添加"))
      .arg(skipped);
}

QString ClearSharedQuestion(int rows, int shared) {
  return Tr(QT_TRANSLATE_NOOP("Words", "列表的 %1 行中有 %2 行已分享，确定清空？"))
      .arg(rows)
      .arg(shared);
}

QString TreeProgressWords(std::size_t folders, std::size_t files) {
  return Tr(QT_TRANSLATE_NOOP("Words", "已读取 %1 个文件夹，找到 %2 个文件"))
      .arg(static_cast<qulonglong>(folders))
      .arg(static_cast<qulonglong>(files));
}

QString TreeImportEndWords(const netdisk::TreeListing& tree, const netdisk::TreeLimits& limits,
                           int added, int skipped) {
  // The folders that failed are named up to this many; the count says how many there are.
  constexpr std::size_t kFoldersNamed = 3;
  QStringList lines;
  // Lines come in a fixed order: imported, skipped, file limit, depth limit, failed folders. Each
  // line after the first appears only when its count is above zero or its flag is set.
  lines << Tr(QT_TRANSLATE_NOOP("Words", "已导入 %1 个文件")).arg(added);
  if (skipped > 0) lines << AppendSkippedWords(skipped);
  if (tree.fileLimitReached) {
    lines << Tr(QT_TRANSLATE_NOOP("Words", "文件数已达上限 %1 个，其余的文件没有导入"))
                 .arg(static_cast<qulonglong>(limits.maxFiles));
  }
  if (tree.foldersTooDeep > 0) {
    lines << Tr(QT_TRANSLATE_NOOP("Words", "有 %1 个文件夹超过 %2 层，没有读取"))
                 .arg(static_cast<qulonglong>(tree.foldersTooDeep))
                 .arg(limits.maxDepth);
  }
  if (!tree.failedFolders.empty()) {
    QStringList named;
    for (std::size_t i = 0; i < tree.failedFolders.size() && i < kFoldersNamed; ++i) {
      const netdisk::FolderFailure& failed = tree.failedFolders[i];
      named << Tr(QT_TRANSLATE_NOOP("Words", "%1（%2）"))
                   .arg(QString::fromStdString(failed.path), FailureWords(failed.failure));
    }
    // With five failed folders, three are named and joined with "；" followed by "…", while the
    // count still reads 5.
    if (tree.failedFolders.size() > kFoldersNamed) named << QStringLiteral("…");
    lines << Tr(QT_TRANSLATE_NOOP("Words", "有 %1 个文件夹未能读取：%2"))
                 .arg(static_cast<qulonglong>(tree.failedFolders.size()))
                 .arg(named.join(Tr(QT_TRANSLATE_NOOP("Words", "；"))));
  }
  return lines.join('\n');
}

// Idle, and any unknown state, shows the start caption.
QString BatchButtonCaption(queue::BatchState state) {
  switch (state) {
    case queue::BatchState::Running: return Tr(QT_TRANSLATE_NOOP("Words", "暂停"));
    case queue::BatchState::Paused: return Tr(QT_TRANSLATE_NOOP("Words", "继续"));
    case queue::BatchState::Idle: break;
  }
  return Tr(QT_TRANSLATE_NOOP("Words", "创建链接"));
}

namespace {

// A cause matches an entry when the error_code compares equal to that std::errc, and two codes may
// share the same words. Any other cause, such as too_many_files_open, is shown with its number and
// the system's text, read from the local 8-bit encoding.
QString WriteCauseWords(const std::error_code& cause) {
  struct CauseWords {
    std::errc cause;
    const char* words;
  };
  static constexpr CauseWords kCauses[] = {
      {std::errc::no_space_on_device, QT_TRANSLATE_NOOP("Words", "磁盘空间不足")},
      {std::errc::permission_denied, QT_TRANSLATE_NOOP("Words", "没有写入权限")},
      {std::errc::operation_not_permitted, QT_TRANSLATE_NOOP("Words", "没有写入权限")},
      {std::errc::read_only_file_system, QT_TRANSLATE_NOOP("Words", "磁盘是只读的")},
      {std::errc::is_a_directory, QT_TRANSLATE_NOOP("Words", "已有同名的文件夹")},
      {std::errc::no_such_file_or_directory, QT_TRANSLATE_NOOP("Words", "文件夹不存在")},
      {std::errc::not_a_directory, QT_TRANSLATE_NOOP("Words", "文件夹不存在")},
      {std::errc::filename_too_long, QT_TRANSLATE_NOOP("Words", "文件名太长")},
      {std::errc::file_too_large, QT_TRANSLATE_NOOP("Words", "文件太大")},
      {std::errc::io_error, QT_TRANSLATE_NOOP("Words", "读写出错")},
  };
  for (const CauseWords& known : kCauses) {
    if (cause == known.cause) return Tr(known.words);
  }
  // A cause without words of its own: the system's name for it and its number.
  return Tr(QT_TRANSLATE_NOOP("Words", "系统错误 %1（%2）"))
      .arg(cause.value())
      .arg(QString::fromLocal8Bit(std::strerror(cause.value())));
}

}  // namespace

// The two-argument arg keeps a '%' in the path from being read as a marker.
QString FileWriteWords(const exchange::FileWriteError& error) {
  return Tr(QT_TRANSLATE_NOOP("Words", "无法写入文件 %1：%2"))
      .arg(QString::fromStdString(error.path), WriteCauseWords(error.cause));
}

QString SizeRunDoneWords(int failedFolders) {
  // Zero failed folders gives the short words; any other count also says how many folders show
  // "跳过".
  if (failedFolders == 0) return Tr(QT_TRANSLATE_NOOP("Words", "容量获取完毕"));
  return Tr(QT_TRANSLATE_NOOP("Words", "容量获取完毕，%1 个文件夹无法获取容量（显示“跳过”）"))
      .arg(failedFolders);
}

QString FolderSizeFailedWords(const QString& name, const netdisk::Failure& failure) {
  return Tr(QT_TRANSLATE_NOOP("Words", "无法获取“%1”的容量：%2")).arg(name, FailureWords(failure));
}

QString SessionUnreadableWords() {
  return Tr(
      QT_TRANSLATE_NOOP("Words", "无法读取登录会话：页面上的 bdstoken 格式不对，请刷新页面后重试"));
}

namespace {

// Problem::None, and any value outside the enumerators, falls back to the generic unreadable-file
// words, which have no reason.
QString CookieFileWords(const workspace::SignInProblem& problem, const QString& file) {
  using Problem = CookieFileRead::Problem;
  switch (problem.cookieFile) {
    case Problem::Unreadable:
      return Tr(QT_TRANSLATE_NOOP("Words", "无法读取 Cookie 文件 %1：%2"))
          .arg(file, QString::fromLocal8Bit(std::strerror(problem.cookieFileError)));
    case Problem::NotRegularFile:
      return Tr(QT_TRANSLATE_NOOP("Words", "Cookie 文件 %1 不是普通文件")).arg(file);
    case Problem::NotOwned:
      return Tr(QT_TRANSLATE_NOOP("Words",
                                  "Cookie 文件 %1 不属于当前用户，不会读取（它含有登录信息）"))
          .arg(file);
    case Problem::NotPrivate:
      // A single arg replaces every %1, so the path appears both in the reason and in the chmod
      // command.
      return Tr(QT_TRANSLATE_NOOP("Words",
                                  "Cookie 文件 %1 其他用户也能访问，不会读取（它含有登录信息）；"
                                  "请先执行 chmod 600 %1"))
          .arg(file);
    case Problem::TooLarge:
      return Tr(QT_TRANSLATE_NOOP("Words", "Cookie 文件 %1 过大，不像是 Cookie 文件")).arg(file);
    case Problem::Malformed:
      // File first, then the line number, in marker order.
      return Tr(QT_TRANSLATE_NOOP("Words", "Cookie 文件 %1 第 %2 行不是 Netscape 格式的 Cookie"))
          .arg(file)
          .arg(problem.cookieFileLine);
    case Problem::None: break;
  }
  return Tr(QT_TRANSLATE_NOOP("Words", "无法读取 Cookie 文件 %1")).arg(file);
}

}  // namespace

QString SignInProblemWords(const workspace::SignInProblem& problem, const QString& cookieFile,
                           const QString& host) {
  using Kind = workspace::SignInProblem::Kind;
  // Each kind draws on the file name, the host or the failure only. Nothing from the cookies
  // themselves is passed in, so no cookie name or value can appear.
  switch (problem.kind) {
    case Kind::CookieFile: return CookieFileWords(problem, cookieFile);
    case Kind::NoCookiesForHost:
      return Tr(QT_TRANSLATE_NOOP("Words", "Cookie 文件 %1 中没有 %2 的有效 Cookie"))
          .arg(cookieFile, host);
    case Kind::HomePageUnreadable:
      return Tr(QT_TRANSLATE_NOOP("Words", "无法读取网盘首页：%1"))
          .arg(problem.failure ? FailureWords(*problem.failure)
                               : Tr(QT_TRANSLATE_NOOP("Words", "未知错误")));
    case Kind::TokenMalformed: return SessionUnreadableWords();
    case Kind::NotSignedIn:
      return Tr(QT_TRANSLATE_NOOP("Words",
                                  "这些 Cookie 没有登录 %1（首页上没有登录信息），"
                                  "请在浏览器中登录后重新导出 Cookie"))
          .arg(host);
    case Kind::Stopped: return Tr(QT_TRANSLATE_NOOP("Words", "登录已中断"));
  }
  return {};
}

QString SignedInWords(const QString& host, const QString& account) {
  return Tr(QT_TRANSLATE_NOOP("Words", "已登录 %1，帐号：%2")).arg(host, account);
}

// No notices at all when the store belongs elsewhere. If the store was not kept, the single
// not-opened warning is the only notice. Otherwise a set-aside warning may come first, and then
// either the unreadable warning or, only when rows came back, the restored news: at most two
// notices.
std::vector<Notice> StoreNotices(const workspace::StoreAttachment& attachment) {
  std::vector<Notice> out;
  if (attachment.elsewhere) return out;
  if (!attachment.kept) {
    out.push_back({StoreNotOpenedWords(attachment.notOpened), true});
    return out;
  }
  if (!attachment.setAside.empty()) {
    out.push_back({StoreSetAsideWords(attachment.setAside.string()), true});
  }
  if (attachment.unreadable) {
    out.push_back({StoredQueueUnreadableWords(*attachment.unreadable), true});
  } else if (attachment.restoredRows > 0) {
    // Restoring a list is news, not a warning.
    out.push_back({QueueRestoredWords(attachment.restoredRows, attachment.restoredShared), false});
  }
  return out;
}

QString UnknownRowsQuestion(const workspace::RecordsCheck& check) {
  // %1 is the whole records-unreadable sentence, then a line break; %2 is the number of unknown
  // rows.
  return Tr(QT_TRANSLATE_NOOP(
                "Words", "%1\n有 %2 行结果未知，无法确定链接是否已创建。本次分享如何处理这些行？"))
      .arg(RecordsUnreadableWords(check.end, check.failure))
      .arg(check.unknownRows);
}

QStringList UnknownRowsAnswers() {
  return {Tr(QT_TRANSLATE_NOOP("Words", "跳过这些行")),
          Tr(QT_TRANSLATE_NOOP("Words", "仍然重新分享")), Tr(QT_TRANSLATE_NOOP("Words", "取消"))};
}

QString CannotSkipSharedWords(const workspace::RecordsCheck& check) {
  return Tr(QT_TRANSLATE_NOOP("Words", "%1\n无法确定哪些文件已有分享链接，没有分享任何行。"))
      .arg(RecordsUnreadableWords(check.end, check.failure));
}

}  // namespace corvina::uikit

namespace corvina::uikit {

// The status number is shown only for Unavailable, or a state outside the enumerators.
QString ShareStateWords(netdisk::ShareState state, long status) {
  switch (state) {
    case netdisk::ShareState::Valid: return Tr(QT_TRANSLATE_NOOP("Words", "有效"));
    case netdisk::ShareState::Expired: return Tr(QT_TRANSLATE_NOOP("Words", "已过期"));
    case netdisk::ShareState::Cancelled: return Tr(QT_TRANSLATE_NOOP("Words", "已取消"));
    case netdisk::ShareState::Unavailable: break;
  }
  return Tr(QT_TRANSLATE_NOOP("Words", "不可用（状态 %1）")).arg(status);
}

QString RecordValidityWords(const netdisk::RecordValidity& validity) {
  using VKind = netdisk::RecordValidity::Kind;
  // Days gives e.g. "7天". Until reads validity.until as a count of seconds for a WallTime and
  // shows its date-time text.
  switch (validity.kind) {
    case VKind::Permanent: return Tr(QT_TRANSLATE_NOOP("Words", "永久"));
    case VKind::Days: return Tr(QT_TRANSLATE_NOOP("Words", "%1天")).arg(validity.days);
    case VKind::Until: break;
  }
  return Tr(QT_TRANSLATE_NOOP("Words", "至 %1"))
      .arg(Time(queue::WallTime(std::chrono::seconds(validity.until))));
}

QString RecordsEndWords(const netdisk::ShareRecords& read, std::size_t records) {
  const auto shown = static_cast<qulonglong>(records);
  QString text;
  // A complete reading gives the record count alone. Otherwise the reason, the pages read and the
  // count shown are given.
  if (read.complete()) {
    text = Tr(QT_TRANSLATE_NOOP("Words", "共 %1 条分享记录")).arg(shown);
  } else {
    QString why;
    switch (read.end) {
      case netdisk::RecordsEnd::Failed:
        // A Failed end without a stored failure is told from a default-constructed Failure.
        why = read.failure ? FailureWords(*read.failure) : FailureWords({});
        break;
      case netdisk::RecordsEnd::Cancelled:
        why = Tr(QT_TRANSLATE_NOOP("Words", "已停止读取"));
        break;
      case netdisk::RecordsEnd::PageRepeated:
        why = Tr(QT_TRANSLATE_NOOP("Words", "服务重复返回了同一页"));
        break;
      case netdisk::RecordsEnd::PageLimit:
        why = Tr(QT_TRANSLATE_NOOP("Words", "页数已达上限"));
        break;
      case netdisk::RecordsEnd::Complete: break;
    }
    text = Tr(QT_TRANSLATE_NOOP("Words", "分享记录不完整：%1。已读 %2 页，显示已读到的 %3 条"))
               .arg(why)
               .arg(read.pagesRead)
               .arg(shown);
  }
  // Unrecognised entries are noted after either sentence, whenever there are any.
  if (read.badEntries > 0) {
    text += Tr(QT_TRANSLATE_NOOP("Words", "（另有 %1 条记录无法识别，未显示）"))
                .arg(static_cast<qulonglong>(read.badEntries));
  }
  return text;
}

QString CancelQuestionWords(int count) {
  return Tr(QT_TRANSLATE_NOOP("Words", "确定取消选中的 %1 个分享链接？取消后这些链接将无法打开。"))
      .arg(count);
}

QString CancelFailedWords(const netdisk::Failure& failure) {
  return Tr(QT_TRANSLATE_NOOP("Words", "取消失败：%1")).arg(FailureWords(failure));
}

QString CancelStoppedWords() { return Tr(QT_TRANSLATE_NOOP("Words", "未取消（已停止）")); }

QString CancelEndWords(int cancelled, int failed, int stopped,
                       const std::vector<netdisk::Failure>& failures) {
  QString text;
  // With no failures, only the cancelled count is given and `failures` is not read.
  if (failed == 0) {
    text = Tr(QT_TRANSLATE_NOOP("Words", "已取消 %1 个分享链接")).arg(cancelled);
  } else {
    QStringList reasons;
    // Reasons are merged by their words, in the order first seen, so two failures that read the
    // same appear once. For example, 60 timeouts and 40 connection failures give
    // "等待回答超时；无法连接到服务器".
    for (const netdisk::Failure& failure : failures) {
      const QString words = FailureWords(failure);
      if (!reasons.contains(words)) reasons << words;
    }
    text = Tr(QT_TRANSLATE_NOOP("Words", "已取消 %1 个，%2 个未能取消：%3"))
               .arg(cancelled)
               .arg(failed)
               .arg(reasons.join(Tr(QT_TRANSLATE_NOOP("Words", "；"))));
  }
  // The stop note is appended to either form.
  if (stopped > 0) {
    text += Tr(QT_TRANSLATE_NOOP("Words", "；已停止，%1 个未发送")).arg(stopped);
  }
  return text;
}

}  // namespace corvina::uikit
