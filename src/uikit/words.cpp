#include "uikit/words.h"

#include <QCoreApplication>
#include <QStringList>
#include <chrono>

#include "text/date_time.h"
#include "text/visible_text.h"

namespace corvina::uikit {
namespace {

constexpr const char* kContext = "Words";

QString Tr(const char* source) { return QCoreApplication::translate(kContext, source); }

using Kind = netdisk::Failure::Kind;

// The errno values the service is known to answer with, and what each means for the user.
struct ErrnoWords {
  long number;
  const char* words;
};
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

QString ErrnoText(long number) {
  const char* words = QT_TRANSLATE_NOOP("Words", "未知错误");
  for (const ErrnoWords& known : kErrnoWords) {
    if (known.number == number) words = known.words;
  }
  return Tr(QT_TRANSLATE_NOOP("Words", "%1（errno %2）")).arg(Tr(words), QString::number(number));
}

QString Time(queue::WallTime at) { return QString::fromStdString(DateTimeText(at)); }

}  // namespace

QString FailureWords(const netdisk::Failure& failure) {
  switch (failure.kind) {
    case Kind::Connect: return Tr(QT_TRANSLATE_NOOP("Words", "无法连接到服务器"));
    case Kind::Certificate: return Tr(QT_TRANSLATE_NOOP("Words", "服务器证书不被信任"));
    case Kind::Timeout: return Tr(QT_TRANSLATE_NOOP("Words", "等待回答超时"));
    case Kind::BrokenOff: return Tr(QT_TRANSLATE_NOOP("Words", "连接中断"));
    case Kind::HttpStatus:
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
    case Kind::Other: break;
  }
  // What is known of a cause found by the program itself (or kept from an older result);
  // the service's own messages (with an errno) are not shown, as they may hold anything.
  if (!failure.message.empty()) return QString::fromStdString(failure.message);
  return Tr(QT_TRANSLATE_NOOP("Words", "请求无法发出"));
}

QString OutcomeWords(const std::optional<queue::RowResult>& result) {
  if (!result) return Tr(QT_TRANSLATE_NOOP("Words", "未尝试"));
  using ResultKind = queue::RowResult::Kind;
  switch (result->kind) {
    case ResultKind::Shared: return Tr(QT_TRANSLATE_NOOP("Words", "成功"));
    case ResultKind::Failed:
      return Tr(QT_TRANSLATE_NOOP("Words", "失败：%1")).arg(FailureWords(result->failure));
    case ResultKind::Unknown:
      return Tr(QT_TRANSLATE_NOOP("Words", "结果未知：%1，服务可能已创建链接，请到网盘查看"))
          .arg(FailureWords(result->failure));
    case ResultKind::Skipped: return Tr(QT_TRANSLATE_NOOP("Words", "已分享，跳过"));
    case ResultKind::AsStored: break;
  }
  return QString::fromStdString(result->storedText);
}

QString ResultWords(const std::optional<queue::RowResult>& result) {
  if (!result) return {};
  if (result->kind == queue::RowResult::Kind::AsStored) return OutcomeWords(result);
  return Time(result->at) + ' ' + OutcomeWords(result);
}

QString CountsWords(const queue::RunCounts& counts) {
  QString text = Tr(QT_TRANSLATE_NOOP("Words", "已分享 %1 条，失败 %2 条"))
                     .arg(counts.shared)
                     .arg(counts.failed);
  if (const auto most = counts.MostFrequentFailure()) {
    text += Tr(QT_TRANSLATE_NOOP("Words", "（最多：%1）")).arg(FailureWords(most->AsFailure()));
  }
  text += Tr(QT_TRANSLATE_NOOP("Words", "，结果未知 %1 条，未尝试 %2 条"))
              .arg(counts.unknown)
              .arg(counts.NotAttempted());
  return text;
}

QString RateLimitWords() { return Tr(QT_TRANSLATE_NOOP("Words", "分享已经被百度限制，明天再试")); }

QString RunEndHeadline(const queue::RunEnd& end) {
  using EndKind = queue::RunEnd::Kind;
  if (end.kind == EndKind::RateLimited) return RateLimitWords();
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
  if (c.failed > 0 || c.unknown > 0) return Tr(QT_TRANSLATE_NOOP("Words", "分享结束，有未成功的行"));
  if (c.shared > 0) return Tr(QT_TRANSLATE_NOOP("Words", "分享完成"));
  return Tr(QT_TRANSLATE_NOOP("Words", "没有需要分享的行"));
}

QString RunEndMessage(const queue::RunEnd& end) {
  return RunEndHeadline(end) + "\n" + CountsWords(end.counts);
}

QString ProblemWords(queue::RunProblem problem) {
  switch (problem) {
    case queue::RunProblem::BadCustomCode:
      return Tr(QT_TRANSLATE_NOOP("Words", "自定义密码必须是4位字母或数字，请改正后再分享"));
    case queue::RunProblem::BadCycleRows:
      return Tr(QT_TRANSLATE_NOOP("Words", "定时“分享 M 条”必须是不小于1的整数，请改正后再开始"));
    case queue::RunProblem::BadCycleMinutes:
      return Tr(QT_TRANSLATE_NOOP("Words", "定时“每 N 分”必须是不小于1的整数，请改正后再开始"));
  }
  return {};
}

QString ListingIncompleteWords(const netdisk::Failure& failure) {
  return Tr(QT_TRANSLATE_NOOP("Words", "文件列表不完整：%1")).arg(FailureWords(failure));
}

QString StoreNotOpenedWords(const std::string& reason) {
  return Tr(QT_TRANSLATE_NOOP("Words", "无法打开列表存储（%1），本次的列表不会保存到磁盘。"))
      .arg(QString::fromStdString(reason));
}

QString StoreSetAsideWords(const std::string& fileName) {
  return Tr(QT_TRANSLATE_NOOP("Words", "列表存储文件已损坏，已改名保留为 %1，并新建了存储。"))
      .arg(QString::fromStdString(fileName));
}

QString StoredQueueUnreadableWords(const std::string& reason) {
  return Tr(QT_TRANSLATE_NOOP("Words", "上次的列表无法读出：%1")).arg(QString::fromStdString(reason));
}

QString QueueRestoredWords(int rows, int shared) {
  return Tr(QT_TRANSLATE_NOOP("Words", "已恢复上次的列表：%1 行，其中 %2 行已分享"))
      .arg(rows)
      .arg(shared);
}

QString BatchButtonCaption(queue::BatchState state) {
  switch (state) {
    case queue::BatchState::Running: return Tr(QT_TRANSLATE_NOOP("Words", "暂停"));
    case queue::BatchState::Paused: return Tr(QT_TRANSLATE_NOOP("Words", "继续"));
    case queue::BatchState::Idle: break;
  }
  return Tr(QT_TRANSLATE_NOOP("Words", "创建链接"));
}

QString SizeRunDoneWords() { return Tr(QT_TRANSLATE_NOOP("Words", "容量获取完毕")); }

QString SessionUnreadableWords() {
  return Tr(QT_TRANSLATE_NOOP("Words",
                              "无法读取登录会话：页面上的 bdstoken 格式不对，请刷新页面后重试"));
}

}  // namespace corvina::uikit

namespace corvina::uikit {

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
  if (read.complete()) {
    text = Tr(QT_TRANSLATE_NOOP("Words", "共 %1 条分享记录")).arg(shown);
  } else {
    QString why;
    switch (read.end) {
      case netdisk::RecordsEnd::Failed:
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
  if (failed == 0) {
    text = Tr(QT_TRANSLATE_NOOP("Words", "已取消 %1 个分享链接")).arg(cancelled);
  } else {
    QStringList reasons;
    for (const netdisk::Failure& failure : failures) {
      const QString words = FailureWords(failure);
      if (!reasons.contains(words)) reasons << words;
    }
    text = Tr(QT_TRANSLATE_NOOP("Words", "已取消 %1 个，%2 个未能取消：%3"))
               .arg(cancelled)
               .arg(failed)
               .arg(reasons.join(Tr(QT_TRANSLATE_NOOP("Words", "；"))));
  }
  if (stopped > 0) {
    text += Tr(QT_TRANSLATE_NOOP("Words", "；已停止，%1 个未发送")).arg(stopped);
  }
  return text;
}

}  // namespace corvina::uikit
