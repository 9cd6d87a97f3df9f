// cancel: cancels share links of the account, given by their links (--link, --from a file of
// links, one a line) or as every expired one (--expired). The account's records are read first
// (a link the service does not list cannot be cancelled); the user confirms unless --yes; the
// calls name at most 100 shares each, with the share wait between them, as the windows make
// them, and the ledger notes the links it made that were cancelled. One data line per link:
//   tsv:  <link> TAB <result> TAB <why>
//   json: {"link", "result", "why"}
// <result> is cancelled, failed, not-sent (stopped before its call), not-found (not among the
// records) or already-cancelled.
#include <QCoreApplication>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "cli/session.h"
#include "cli/stop_signals.h"
#include "cli/verbs.h"
#include "netdisk/share_records.h"
#include "queue/results.h"
#include "queue/run_control.h"
#include "uikit/words.h"
#include "workspace/workspace.h"

namespace corvina::cli {
namespace {

QString Tr(const char* source) { return QCoreApplication::translate("CancelCommand", source); }

// A list of links is a few hundred kilobytes at most; a file past this is not one.
constexpr std::size_t kMaxLinkFileBytes = std::size_t{4} << 20;

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// The links of a file, one a line; blank lines and lines starting with "#" are skipped.
std::optional<std::vector<std::string>> ReadLinkFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (!file) return std::nullopt;
  std::vector<std::string> links;
  std::string line;
  std::size_t total = 0;
  bool tooLong = false;
  for (int c; (c = std::fgetc(file)) != EOF;) {
    if (++total > kMaxLinkFileBytes) {
      tooLong = true;
      break;
    }
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    if (const std::string link = Trimmed(line); !link.empty() && link[0] != '#') {
      links.push_back(link);
    }
    line.clear();
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed || tooLong) return std::nullopt;
  if (const std::string link = Trimmed(line); !link.empty() && link[0] != '#') {
    links.push_back(link);
  }
  return links;
}

// A yes from the user on `in`, or no (a stop signal, the end of the input) .
bool Confirmed(const Context& context, const QString& question) {
  std::fprintf(context.err, "%s [y/N] ", question.toUtf8().constData());
  std::fflush(context.err);
  if (context.waiter->WaitReadable(fileno(context.in))) {
    std::fputc('\n', context.err);
    return false;
  }
  char answer[64] = {};
  if (!std::fgets(answer, sizeof answer, context.in)) return false;
  const std::string given = Trimmed(answer);
  return given == "y" || given == "Y" || given == "yes" || given == "是";
}

class CancelCommand final : public Command {
 public:
  const char* Name() const override { return "cancel"; }
  QString Summary() const override {
    return Tr(
        QT_TRANSLATE_NOOP("CancelCommand", "取消分享链接（指定的、文件中列出的或全部已过期的）"));
  }
  QString Usage(const QString& program) const override {
    return Tr(QT_TRANSLATE_NOOP(
                  "CancelCommand",
                  "用法：%1 cancel --cookies 文件 (--link 链接... | --expired | --from 文件)\n"
                  "       [--yes] [--wait 秒数] [--format tsv|json]\n"
                  "取消帐号的分享链接：先读取帐号的分享记录，确认后每次最多取消 100 个，\n"
                  "两次之间等待分享间隔。每个链接一行：链接、结果、原因。\n"
                  "  --cookies 文件   Netscape 格式的 Cookie "
                  "文件（浏览器导出的），只能由你自己读取\n"
                  "  --link 链接      要取消的分享链接，可以多次给出\n"
                  "  --expired        取消全部已过期的链接\n"
                  "  --from 文件      取消文件中列出的链接，每行一个（空行和 # 开头的行除外）\n"
                  "  --yes            不询问，直接取消\n"
                  "  --wait 秒数      两次取消之间等待的秒数（默认 6）\n"
                  "Ctrl-C 停止，已取消的保持取消。\n"
                  "退出码：0 全部取消，1 有未取消的链接，2 用法错误或登录无法使用。"))
        .arg(program);
  }
  std::vector<OptionSpec> Specs() const override {
    return {kCookiesOption, {"--link", true, true}, {"--expired"},     {"--from", true},
            {"--yes"},      {"--wait", true},       {"--format", true}};
  }

  int Run(const Options& options, const Context& context) override {
    QString problem;
    const std::optional<Format> format = FormatOf(options, &problem);
    const int sources = options.Has("--link") + options.Has("--expired") + options.Has("--from");
    if (format && sources != 1) {
      problem =
          Tr(QT_TRANSLATE_NOOP("CancelCommand", "--link、--expired 和 --from 必须给出其中一个"));
    }
    const std::string wait = options.Has("--wait") ? options.Value("--wait") : "6";
    if (problem.isEmpty() && (wait.empty() || wait.size() > 9 ||
                              wait.find_first_not_of("0123456789") != std::string::npos)) {
      problem = Tr(QT_TRANSLATE_NOOP("CancelCommand", "--wait 必须是不小于 0 的整数秒数"));
    }
    if (problem.isEmpty() && options.Value(kCookiesOption.name).empty()) {
      problem = Tr(QT_TRANSLATE_NOOP("CancelCommand", "--cookies 必须给出"));
    }
    std::vector<std::string> links = options.Values("--link");
    if (problem.isEmpty() && options.Has("--from")) {
      const std::optional<std::vector<std::string>> listed = ReadLinkFile(options.Value("--from"));
      if (!listed) {
        problem = Tr(QT_TRANSLATE_NOOP("CancelCommand", "无法读取链接文件 %1"))
                      .arg(QString::fromStdString(options.Value("--from")));
      } else {
        links = *listed;
      }
    }
    if (!problem.isEmpty()) {
      context.Say(problem);
      std::fprintf(context.err, "%s\n", Usage(context.program).toUtf8().constData());
      return kBadUse;
    }

    int status = kBadUse;
    const std::shared_ptr<netdisk::Session> session = SignIn(options, context, &status);
    if (!session) return status;
    workspace::Workspace workspace(session);
    workspace::DataFolder dataFolder;
    if (!OpenDataFolder(workspace, dataFolder, context)) return kBadUse;
    workspace.UpdateOptions([&wait](queue::ShareOptionValues& o) {
      o.randomWait = false;
      o.waitText = wait;
    });

    const Stoppable<netdisk::ShareRecords> read = RunStoppable<netdisk::ShareRecords>(
        *context.waiter,
        [&](const std::atomic<bool>& cancel) { return workspace.ReadShareRecords(&cancel); });
    if (read.stopped) {
      context.Say(Tr(QT_TRANSLATE_NOOP("CancelCommand", "已中断，没有取消任何链接")));
      return kSomeFailed;
    }
    const netdisk::ShareRecords& records = read.result;
    if (!records.complete()) {
      context.Say(uikit::RecordsEndWords(records, records.records.size()));
      if (records.failure && queue::SignInLost(*records.failure)) return kBadUse;
    }

    // What to cancel, and what each given link came to before any call.
    std::vector<netdisk::ShareRecord> targets;
    std::vector<std::pair<std::string, std::string>> before;  // link, result
    std::set<std::uint64_t> chosen;
    if (options.Has("--expired")) {
      for (const netdisk::ShareRecord& record : records.records) {
        if (record.state == netdisk::ShareState::Expired) targets.push_back(record);
      }
    } else {
      for (const std::string& link : links) {
        const netdisk::ShareRecord* found = nullptr;
        for (const netdisk::ShareRecord& record : records.records) {
          if (record.link == link) found = &record;
        }
        if (!found) {
          before.push_back({link, "not-found"});
        } else if (found->state == netdisk::ShareState::Cancelled) {
          before.push_back({link, "already-cancelled"});
        } else if (chosen.insert(found->shareId).second) {
          targets.push_back(*found);
        }
      }
    }

    std::vector<netdisk::CancelOutcome> outcomes;
    bool declined = false;
    if (!targets.empty()) {
      const QString question =
          Tr(QT_TRANSLATE_NOOP("CancelCommand",
                               "确定取消 %1 个分享链接？取消后这些链接将无法打开。"))
              .arg(targets.size());
      declined = !options.Has("--yes") && !Confirmed(context, question);
      if (!declined) {
        queue::RunControl control(workspace.Clock());
        outcomes = RunStoppable<std::vector<netdisk::CancelOutcome>>(
                       *context.waiter,
                       [&](const std::atomic<bool>&) {
                         return workspace.CancelShares(targets, control, [&](int made, int calls) {
                           if (made < calls) {
                             context.Say(Tr(QT_TRANSLATE_NOOP("CancelCommand", "取消：第 %1/%2 次"))
                                             .arg(made + 1)
                                             .arg(calls));
                           }
                         });
                       },
                       [&control] { control.Stop(); })
                       .result;
      }
    }

    // Each share's result, then one line per link.
    std::map<std::uint64_t, std::pair<std::string, std::string>> results;  // result, why
    for (const netdisk::CancelOutcome& outcome : outcomes) {
      for (const std::uint64_t id : outcome.shareIds) {
        if (!outcome.failure) {
          results[id] = {"cancelled", ""};
        } else if (outcome.sent) {
          results[id] = {"failed", uikit::FailureWords(*outcome.failure).toStdString()};
        } else {
          results[id] = {"not-sent", uikit::CancelStoppedWords().toStdString()};
        }
      }
    }
    bool allDone = !declined;
    for (const auto& [link, result] : before) {
      WriteLine(context.out, *format, {{"link", link}, {"result", result}, {"why", ""}});
      allDone = allDone && result == "already-cancelled";
    }
    for (const netdisk::ShareRecord& target : targets) {
      const auto it = results.find(target.shareId);
      const std::pair<std::string, std::string> result =
          it != results.end() ? it->second : std::pair<std::string, std::string>{"not-sent", ""};
      WriteLine(context.out, *format,
                {{"link", target.link}, {"result", result.first}, {"why", result.second}});
      allDone = allDone && result.first == "cancelled";
    }
    std::fflush(context.out);

    if (declined) {
      context.Say(Tr(QT_TRANSLATE_NOOP("CancelCommand", "没有取消任何链接")));
    } else if (targets.empty()) {
      context.Say(Tr(QT_TRANSLATE_NOOP("CancelCommand", "没有需要取消的链接")));
    } else {
      const workspace::CancelCount count = workspace::CountCancels(outcomes);
      context.Say(
          uikit::CancelEndWords(count.cancelled, count.failed, count.notSent, count.failures));
      for (const netdisk::Failure& failure : count.failures) {
        if (queue::SignInLost(failure)) return kBadUse;
      }
    }
    // Every expired link is known only from records read whole; given links speak for
    // themselves.
    const bool everyOneSeen = !options.Has("--expired") || records.complete();
    return allDone && everyOneSeen ? kDone : kSomeFailed;
  }
};

}  // namespace

std::unique_ptr<Command> MakeCancelCommand() { return std::make_unique<CancelCommand>(); }

}  // namespace corvina::cli
