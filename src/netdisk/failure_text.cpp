#include "netdisk/failure_text.h"

namespace corvina::netdisk {

std::string FailureText(const Failure& failure) {
  switch (failure.kind) {
    case Failure::Kind::Connect: return "无法连接";
    case Failure::Kind::Certificate: return "证书不受信任";
    case Failure::Kind::Timeout: return "等待回答超时";
    case Failure::Kind::BrokenOff: return "连接中断";
    case Failure::Kind::HttpStatus: return "HTTP " + std::to_string(failure.number);
    case Failure::Kind::TooLarge: return "回答过长";
    case Failure::Kind::NotJson: return "回答不是数据";
    case Failure::Kind::ServiceErrno: return "errno " + std::to_string(failure.number);
    case Failure::Kind::BadItem: return "项目编号无效";
    case Failure::Kind::Cancelled: return "已取消";
    case Failure::Kind::Other: break;
  }
  // A failure found by the program itself says what it is; only the service's own
  // messages (with an errno) are not shown here, as they may hold anything.
  return failure.message.empty() ? "请求无法发出" : failure.message;
}

}  // namespace corvina::netdisk
