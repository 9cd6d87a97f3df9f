/*
 * Words netdisk failures in Chinese for the 结果 cell and the end messages. FailureReason picks a
 * text by failure kind, looking up errno words in a table, and ResultCellText puts the attempt's
 * time before "成功", the failure reason or the unknown-result text. RunCounts turns a run's counts
 * into one summary line.
 */
#include "queue/result_text.h"

namespace corvina::queue {

namespace {

using Kind = netdisk::Failure::Kind;

// Example: "文件不存在" and -3 give "文件不存在（errno -3）", with full-width parentheses.
std::string WithErrno(const char* words, long number) {
  return std::string(words) + "（errno " + std::to_string(number) + "）";
}

// The errno values the service is known to answer a share with.
const char* ErrnoWords(long number) {
  // Numbers not listed give nullptr, which FailureReason words as 未知错误.
  switch (number) {
    case 2: return "参数错误";
    case 3: return "未登录或帐号无效";
    case -6: return "登录已失效，请重新登录";
    case -3: return "文件不存在";
    case -9: return "文件不存在或提取码不被接受";
    case 105: return "无法创建链接";
    case 108: return "文件名含有敏感词";
    case 110: return "分享次数已达上限";
    case 112: return "页面已过期";
    case 115: return "该文件禁止分享";
    case -1: return "此帐号已被禁止分享";
    case 9100:
    case 9200:
    case 9300: return "帐号已被冻结";
    case 9400:
    case 9500: return "帐号需要验证";
    default: return nullptr;
  }
}

}  // namespace

std::string FailureReason(const netdisk::Failure& failure) {
  switch (failure.kind) {
    case Kind::ServiceErrno: {
      const char* words = ErrnoWords(failure.number);
      // An unlisted errno still shows its number, e.g. 7 gives "未知错误（errno 7）".
      return words ? WithErrno(words, failure.number) : WithErrno("未知错误", failure.number);
    }
    case Kind::Connect: return "无法连接到服务器";
    case Kind::Certificate: return "服务器证书不被信任";
    case Kind::Timeout: return "连接超时";
    case Kind::BrokenOff: return "连接中断";
    // The status code comes from failure.number, e.g. "HTTP 状态 502".
    case Kind::HttpStatus: return "HTTP 状态 " + std::to_string(failure.number);
    case Kind::TooLarge: return "回答过长";
    case Kind::NotJson: return "返回的是网页或空白而不是数据";
    case Kind::BadItem: return "fid 无效，未发送";
    case Kind::Cancelled: return "已取消";
    case Kind::Other: break;
  }
  // Kind::Other, and any value outside the listed kinds, ends here.
  return "请求无法发出";
}

bool ResultUnknown(const netdisk::Failure& failure) {
  // Only failures after the request went out are unknown; a timeout before sending is a plain
  // failure.
  return failure.requestSent &&
         (failure.kind == Kind::Timeout || failure.kind == Kind::BrokenOff ||
          failure.kind == Kind::Cancelled);
}

bool EndsSession(const netdisk::Failure& failure) {
  if (failure.kind != Kind::ServiceErrno) return false;
  const long n = failure.number;
  return n == 3 || n == -6 || n == -1 || n == 9100 || n == 9200 || n == 9300 || n == 9400 ||
         n == 9500;
}

std::string SessionEndText(const netdisk::Failure& failure) {
  const std::string reason = FailureReason(failure);
  // The number alone is checked; only 3 and -6 get the sign-in advice, every other number the
  // account-state advice.
  if (failure.number == 3 || failure.number == -6) {
    return "分享已中止：" + reason + "。请重新登录后再分享。";
  }
  return "分享已中止：" + reason + "。此帐号现在不能分享，请到网盘网站查看帐号状态。";
}

std::string ResultCellText(WallTime at, const std::optional<netdisk::Failure>& failure) {
  std::string text = DateTimeText(at) + " ";
  if (!failure) return text + kResultSuccess;
  if (ResultUnknown(*failure)) {
    return text + kResultUnknownWords + "：" + FailureReason(*failure) +
           "，服务可能已创建链接，请到网盘查看";
  }
  return text + "失败：" + FailureReason(*failure);
}

std::string RunCounts::MostFrequentReason() const {
  std::string best;
  int most = 0;
  for (const auto& [reason, count] : reasons) {
    // Strict > keeps the first reason in the map's string order on a tie; no reasons give "".
    if (count > most) best = reason, most = count;
  }
  return best;
}

std::string RunCounts::Text() const {
  std::string text = "已分享 " + std::to_string(shared) + " 条，失败 " + std::to_string(failed) + " 条";
  // The most frequent reason is shown only when some row failed.
  if (failed > 0) text += "（最多：" + MostFrequentReason() + "）";
  text += "，结果未知 " + std::to_string(unknown) + " 条，未尝试 " + std::to_string(NotAttempted()) + " 条";
  return text;
}

}  // namespace corvina::queue
