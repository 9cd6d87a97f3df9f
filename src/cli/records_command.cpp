// records: the account's share records as the service keeps them, newest first, the links made
// elsewhere too. One data line per record:
//   tsv:  <link> TAB <code> TAB <state> TAB <created> TAB <validity> TAB <path>
//   json: {"link", "code", "state", "created", "validity", "path", "shareId", "status"}
// <state> is valid, expired, cancelled or unavailable (with the service's status number);
// times are local ISO 8601 ("2026-01-02T11:04:05+0800"); <validity> is permanent, "<N>d", or
// the time it ends. A reading that breaks off prints what came and ends with 1.
#include <QCoreApplication>
#include <ctime>

#include "cli/session.h"
#include "cli/stop_signals.h"
#include "cli/verbs.h"
#include "netdisk/share_records.h"
#include "queue/results.h"
#include "uikit/words.h"
#include "workspace/workspace.h"

namespace corvina::cli {
namespace {

QString Tr(const char* source) { return QCoreApplication::translate("RecordsCommand", source); }

const char* StateName(netdisk::ShareState state) {
  switch (state) {
    case netdisk::ShareState::Valid: return "valid";
    case netdisk::ShareState::Expired: return "expired";
    case netdisk::ShareState::Cancelled: return "cancelled";
    case netdisk::ShareState::Unavailable: break;
  }
  return "unavailable";
}

std::string IsoTime(std::int64_t seconds) {
  if (seconds <= 0) return {};
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&time, &local);
  char text[40];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  return std::string(text, n);
}

std::string ValidityText(const netdisk::ShareRecord& record) {
  const netdisk::RecordValidity v = netdisk::RecordValidityOf(record);
  switch (v.kind) {
    case netdisk::RecordValidity::Kind::Permanent: return "permanent";
    case netdisk::RecordValidity::Kind::Days: return std::to_string(v.days) + "d";
    case netdisk::RecordValidity::Kind::Until: break;
  }
  return IsoTime(v.until);
}

class RecordsCommand final : public Command {
 public:
  const char* Name() const override { return "records"; }
  QString Summary() const override {
    return Tr(QT_TRANSLATE_NOOP("RecordsCommand", "列出帐号的分享记录（在别处创建的链接也在内）"));
  }
  QString Usage(const QString& program) const override {
    return Tr(QT_TRANSLATE_NOOP(
                  "RecordsCommand",
                  "用法：%1 records --cookies 文件 [--status valid|expired|cancelled]\n"
                  "       [--format tsv|json]\n"
                  "列出帐号的全部分享记录，最新的在前，每行一条：\n"
                  "  链接、提取码、状态、创建时间、有效期、路径（tsv，以制表符分隔），\n"
                  "  或每行一个 JSON 对象（--format json）。\n"
                  "  --cookies 文件   Netscape 格式的 Cookie "
                  "文件（浏览器导出的），只能由你自己读取\n"
                  "  --status 状态    只列出此状态的记录：valid 有效、expired 已过期、cancelled "
                  "已取消\n"
                  "读取中断时列出已读到的记录。Ctrl-C 停止读取。\n"
                  "退出码：0 全部读完，1 读取不完整，2 用法错误或登录无法使用。"))
        .arg(program);
  }
  std::vector<OptionSpec> Specs() const override {
    return {kCookiesOption, {"--status", true}, {"--format", true}};
  }

  int Run(const Options& options, const Context& context) override {
    QString problem;
    const std::optional<Format> format = FormatOf(options, &problem);
    std::optional<netdisk::ShareState> only;
    if (format && options.Has("--status")) {
      const std::string status = options.Value("--status");
      for (const auto state : {netdisk::ShareState::Valid, netdisk::ShareState::Expired,
                               netdisk::ShareState::Cancelled}) {
        if (status == StateName(state)) only = state;
      }
      if (!only) {
        problem =
            Tr(QT_TRANSLATE_NOOP("RecordsCommand", "--status 只能是 valid、expired 或 cancelled"));
      }
    }
    if (format && options.Value(kCookiesOption.name).empty()) {
      problem = Tr(QT_TRANSLATE_NOOP("RecordsCommand", "--cookies 必须给出"));
    }
    if (!problem.isEmpty()) {
      context.Say(problem);
      std::fprintf(context.err, "%s\n", Usage(context.program).toUtf8().constData());
      return kBadUse;
    }
    int status = kBadUse;
    const std::shared_ptr<netdisk::Session> session = SignIn(options, context, &status);
    if (!session) return status;
    // The records are read through the workspace, as the windows read them; no store is
    // needed for that, so a window may be open on the same data folder meanwhile.
    workspace::Workspace workspace(session);
    const Stoppable<netdisk::ShareRecords> read =
        RunStoppable<netdisk::ShareRecords>(*context.waiter, [&](const std::atomic<bool>& cancel) {
          return workspace.ReadShareRecords(&cancel, [&](int pages, std::size_t records) {
            context.Say(Tr(QT_TRANSLATE_NOOP("RecordsCommand", "已读取 %1 页，%2 条"))
                            .arg(pages)
                            .arg(records));
          });
        });
    const netdisk::ShareRecords& records = read.result;
    std::size_t shown = 0;
    for (const netdisk::ShareRecord& record : records.records) {
      if (only && record.state != *only) continue;
      ++shown;
      std::vector<Field> fields = {{"link", record.link},
                                   {"code", record.code},
                                   {"state", StateName(record.state)},
                                   {"created", IsoTime(record.created)},
                                   {"validity", ValidityText(record)},
                                   {"path", record.path}};
      if (*format == Format::Json) {
        fields.push_back({"shareId", std::to_string(record.shareId)});
        fields.push_back({"status", record.status});
      }
      WriteLine(context.out, *format, fields);
    }
    std::fflush(context.out);
    context.Say(uikit::RecordsEndWords(records, records.records.size()));
    if (only) {
      context.Say(Tr(QT_TRANSLATE_NOOP("RecordsCommand", "其中 %1 条符合 --status")).arg(shown));
    }
    if (records.complete()) return kDone;
    // A session the service no longer takes is no session at all.
    if (records.failure && queue::SignInLost(*records.failure)) return kBadUse;
    return kSomeFailed;
  }
};

}  // namespace

std::unique_ptr<Command> MakeRecordsCommand() { return std::make_unique<RecordsCommand>(); }

}  // namespace corvina::cli
