// share: shares a folder's files without a window, through the same workspace, store and rules
// as the main window, so the window shows the result after its next sign-in.
//
// The account's stored queue is restored, the folder's files not queued yet are added, and the
// rows not yet shared are shared. Rows whose earlier answer was lost are settled by the
// account's share records first; when those cannot be read, --unknown-rows says what to do with
// them (skip them by default). With --skip-shared, files that already have a working link take
// it instead of being shared again. One data line per queue row:
//   tsv:  <path> TAB <link> TAB <code>   a shared row
//         <path> TAB <what came of it>   any other (and the link, when one was made but could
//                                        not be kept)
//   json: {"path", "shared", "link", "code", "outcome"}
#include <QCoreApplication>
#include <deque>
#include <mutex>
#include <utility>

#include "cli/session.h"
#include "cli/stop_signals.h"
#include "cli/verbs.h"
#include "queue/run_checks.h"
#include "uikit/words.h"
#include "workspace/choices.h"
#include "workspace/workspace.h"

namespace corvina::cli {
namespace {

constexpr const char* kContext = "ShareCommand";

QString Tr(const char* source) { return QCoreApplication::translate(kContext, source); }

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

// What the share run reports, kept for the main thread, which prints it.
class RunReports final : public workspace::Listener {
 public:
  struct Report {
    bool ended = false;
    queue::RowId row = queue::kNoRow;
    queue::RowResult result;
    queue::RunEnd end;
  };
  explicit RunReports(Waiter& waiter) : waiter_(waiter) {}

  void RowDone(workspace::ShareRun, queue::RowId row, const queue::RowResult& result) override {
    Push({false, row, result, {}});
  }
  void RunEnded(workspace::ShareRun, const queue::RunEnd& end) override {
    Push({true, queue::kNoRow, {}, end});
  }
  std::deque<Report> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(reports_, {});
  }

 private:
  void Push(Report report) {
    {
      std::lock_guard lock(mutex_);
      reports_.push_back(std::move(report));
    }
    waiter_.Wake();
  }
  Waiter& waiter_;
  std::mutex mutex_;
  std::deque<Report> reports_;
};

bool AllDigits(const std::string& text) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The folder as the listing takes it: "/a/b" and "a/b" name the same folder; "/" the top.
std::string ListingPath(const std::string& folder) {
  const std::size_t first = folder.find_first_not_of('/');
  return first == std::string::npos ? std::string() : folder.substr(first);
}

// The run's options, or why they cannot be used.
struct ShareOptions {
  queue::ShareOptionValues values;
  std::string folder;
  workspace::UnknownRowsAnswer unknownRows = workspace::kUnknownRowsDefault;
  Format format = Format::Tsv;
};

std::optional<ShareOptions> Read(const Options& options, QString* problem) {
  ShareOptions out;
  if (options.Value("--cookies").empty() || options.Value("--folder").empty()) {
    *problem = Tr(QT_TRANSLATE_NOOP("ShareCommand", "--cookies 和 --folder 都必须给出"));
    return std::nullopt;
  }
  out.folder = options.Value("--folder");
  queue::ShareOptionValues& o = out.values;
  o.onlyFailed = true;
  o.randomWait = false;
  if (options.Has("--code") && options.Has("--random-code")) {
    *problem = Tr(QT_TRANSLATE_NOOP("ShareCommand", "--code 和 --random-code 只能选一个"));
    return std::nullopt;
  }
  o.customCode = !options.Has("--random-code");
  if (options.Has("--code")) o.codeText = options.Value("--code");
  if (options.Has("--period")) {
    const std::string days = options.Value("--period");
    const std::optional<netdisk::Validity> period =
        AllDigits(days) ? workspace::ValidityOfDays(std::stoll(days)) : std::nullopt;
    if (!period) {
      *problem = Tr(QT_TRANSLATE_NOOP("ShareCommand", "--period 只能是 0、1、7 或 30"));
      return std::nullopt;
    }
    o.validity = *period;
  }
  if (options.Has("--wait")) {
    if (!AllDigits(options.Value("--wait"))) {
      *problem = Tr(QT_TRANSLATE_NOOP("ShareCommand", "--wait 必须是不小于 0 的整数秒数"));
      return std::nullopt;
    }
    o.waitText = options.Value("--wait");
  }
  o.skipShared = options.Has("--skip-shared");
  if (options.Has("--unknown-rows")) {
    const std::string answer = options.Value("--unknown-rows");
    if (answer == "skip") {
      out.unknownRows = workspace::UnknownRowsAnswer::Skip;
    } else if (answer == "share-again") {
      out.unknownRows = workspace::UnknownRowsAnswer::ShareAgain;
    } else if (answer == "cancel") {
      out.unknownRows = workspace::UnknownRowsAnswer::Cancel;
    } else {
      *problem = Tr(
          QT_TRANSLATE_NOOP("ShareCommand", "--unknown-rows 只能是 skip、share-again 或 cancel"));
      return std::nullopt;
    }
  }
  const std::optional<Format> format = FormatOf(options, problem);
  if (!format) return std::nullopt;
  out.format = *format;
  // Told before anything is read or sent; the run checks it again as the window's does.
  if (o.customCode && !queue::ValidCustomCode(o.codeText)) {
    *problem = uikit::ProblemWords(queue::RunProblem::BadCustomCode);
    return std::nullopt;
  }
  return out;
}

class ShareCommand final : public Command {
 public:
  const char* Name() const override { return "share"; }
  QString Summary() const override {
    return Tr(QT_TRANSLATE_NOOP("ShareCommand", "把文件夹中的文件加入分享列表并分享尚未分享的行"));
  }
  QString Usage(const QString& program) const override {
    return Tr(QT_TRANSLATE_NOOP(
                  "ShareCommand",
                  "用法：%1 share --cookies 文件 --folder 路径 [--code XXXX | --random-code]\n"
                  "       [--period 0|1|7|30] [--wait 秒数] [--skip-shared]\n"
                  "       [--unknown-rows skip|share-again|cancel] [--format tsv|json]\n"
                  "把网盘文件夹中的文件加入该帐号的分享列表，并分享列表中尚未分享的行。\n"
                  "  --cookies 文件   Netscape 格式的 Cookie "
                  "文件（浏览器导出的），只能由你自己读取\n"
                  "  --folder 路径    网盘中的文件夹，例如 /资料\n"
                  "  --code XXXX      提取码，4 位小写字母或数字（默认 4821）\n"
                  "  --random-code    每行一个随机提取码\n"
                  "  --period 天数    链接有效期：0 永久（默认）、1、7 或 30 天\n"
                  "  --wait 秒数      两次分享之间等待的秒数（默认 6）\n"
                  "  --skip-shared    跳过已有有效分享链接的文件（先读取帐号的分享记录）\n"
                  "  --unknown-rows   无法读取分享记录时，结果未知的行：skip 本次跳过（默认）、\n"
                  "                   share-again 仍然重新分享、cancel 不分享\n"
                  "  --format         标准输出每行一个列表行：tsv（默认）或 json（每行一个 JSON "
                  "对象）\n"
                  "分享前先用帐号的分享记录核对结果未知的行。Ctrl-C "
                  "立即停止，已完成的分享会保留。\n"
                  "退出码：0 全部分享成功，1 有未分享的行，2 用法错误或登录无法使用。"))
        .arg(program);
  }
  std::vector<OptionSpec> Specs() const override {
    return {kCookiesOption,    {"--folder", true},       {"--code", true},
            {"--random-code"}, {"--period", true},       {"--wait", true},
            {"--skip-shared"}, {"--unknown-rows", true}, {"--format", true}};
  }

  int Run(const Options& options, const Context& context) override {
    QString problem;
    const std::optional<ShareOptions> given = Read(options, &problem);
    if (!given) {
      context.Say(problem);
      std::fprintf(context.err, "%s\n", Usage(context.program).toUtf8().constData());
      return kBadUse;
    }
    int status = kBadUse;
    const std::shared_ptr<netdisk::Session> session = SignIn(options, context, &status);
    if (!session) return status;

    Waiter& waiter = *context.waiter;
    RunReports reports(waiter);
    workspace::Workspace workspace(session, &reports);
    workspace::DataFolder dataFolder;
    if (!OpenDataFolder(workspace, dataFolder, context)) return kBadUse;

    // The folder's files, every page of them, into the queue.
    const QString folder = FromUtf8(given->folder);
    const std::string path = ListingPath(given->folder);
    const Stoppable<netdisk::Listing> listing = RunStoppable<netdisk::Listing>(
        waiter, [&workspace, &path](const std::atomic<bool>& cancel) {
          return workspace.ListFolder(path, &cancel);
        });
    if (listing.stopped) {
      context.Say(Tr(QT_TRANSLATE_NOOP("ShareCommand", "已中断，没有分享任何行")));
      return kSomeFailed;
    }
    if (listing.result.failure) {
      context.Say(Tr(QT_TRANSLATE_NOOP("ShareCommand", "无法列出 %1：%2"))
                      .arg(folder, uikit::FailureWords(*listing.result.failure)));
      return kBadUse;
    }
    const int added = workspace.AddFiles(listing.result.files);
    context.Say(
        Tr(QT_TRANSLATE_NOOP("ShareCommand", "%1：%2 个文件，新加入列表 %3 行，列表共 %4 行"))
            .arg(folder)
            .arg(listing.result.files.size())
            .arg(added)
            .arg(workspace.Queue().RowCount()));

    // The rows not yet shared, with the options given.
    workspace.SetOptions(given->values);
    // The rows whose answer was lost, and with --skip-shared the files already shared, are
    // settled by the account's share records before anything is shared.
    const Stoppable<workspace::BeforeRun> before =
        RunStoppable<workspace::BeforeRun>(waiter, [&workspace](const std::atomic<bool>& cancel) {
          return workspace.PrepareShareRun(&cancel);
        });
    if (before.stopped || before.result.next == workspace::BeforeRun::Next::Stopped) {
      context.Say(Tr(QT_TRANSLATE_NOOP("ShareCommand", "已中断，没有分享任何行")));
      return kSomeFailed;
    }
    const workspace::RecordsCheck& check = before.result.check;
    bool passOverUnknown = false;
    switch (before.result.next) {
      case workspace::BeforeRun::Next::CannotSkipShared:
        context.Say(uikit::CannotSkipSharedWords(check));
        return kBadUse;
      case workspace::BeforeRun::Next::AskAboutUnknownRows: {
        context.Say(uikit::RecordsUnreadableWords(check.end, check.failure));
        const std::optional<bool> passOver = workspace::PassOverUnknownFor(given->unknownRows);
        if (!passOver) {
          context.Say(
              Tr(QT_TRANSLATE_NOOP("ShareCommand",
                                   "有 %1 行结果未知（--unknown-rows cancel），没有分享任何行"))
                  .arg(check.unknownRows));
          return kSomeFailed;
        }
        passOverUnknown = *passOver;
        context.Say((passOverUnknown
                         ? Tr(QT_TRANSLATE_NOOP("ShareCommand", "本次跳过结果未知的 %1 行"))
                         : Tr(QT_TRANSLATE_NOOP("ShareCommand", "结果未知的 %1 行仍然重新分享")))
                        .arg(check.unknownRows));
        break;
      }
      case workspace::BeforeRun::Next::Start:
        if (check.looked) {
          context.Say(uikit::RecordsCheckWords(check.unknownRows, check.linkFound, check.noLink,
                                               check.hasLink));
        }
        break;
      case workspace::BeforeRun::Next::Stopped: break;
    }
    const int toShare = workspace.RowsToShare(passOverUnknown);
    const workspace::RunStart start = workspace.StartBatch(passOverUnknown);
    if (start.problem) {
      context.Say(uikit::ProblemWords(*start.problem));
      return kBadUse;
    }
    if (!start) return kBadUse;  // a fresh workspace has no run going; nothing else refuses one

    std::optional<queue::RunEnd> end;
    int attempts = 0;
    bool stopped = false;
    while (!end && !stopped) {
      stopped = waiter.Wait();
      for (RunReports::Report& report : reports.Take()) {
        if (report.ended) {
          end = report.end;
          continue;
        }
        if (report.result.kind == queue::RowResult::Kind::Skipped) continue;
        const std::optional<QueueRow> row = workspace.Queue().RowOf(report.row);
        context.Say(Tr(QT_TRANSLATE_NOOP("ShareCommand", "[%1/%2] %3 %4"))
                        .arg(++attempts)
                        .arg(toShare)
                        .arg(FromUtf8(row ? (*row)[kPath] : std::string()),
                             uikit::OutcomeWords(report.result)));
      }
    }
    if (stopped) {
      const std::optional<queue::RunProgress> last = workspace.StopBatch();
      context.Say(Tr(QT_TRANSLATE_NOOP("ShareCommand", "已停止：%1"))
                      .arg(uikit::CountsWords(last ? last->counts : queue::RunCounts{})));
    } else {
      context.Say(uikit::RunEndMessage(*end));
    }
    workspace.Join();

    // One line per row of the account's queue.
    bool allShared = true;
    for (const queue::QueueEntry& entry : workspace.Queue().SnapshotWithIds()) {
      const QueueRow& cells = entry.cells;
      const std::string rowPath = cells[kPath].empty() ? cells[kName] : cells[kPath];
      const bool shared = IsShared(cells);
      const std::optional<queue::RowResult> result = workspace.Queue().ResultOf(entry.id);
      // A link the store could not keep is given with it, so that it is not lost.
      const bool linkMade = shared || (result && result->unsaved);
      allShared = allShared && shared;
      if (given->format == Format::Json) {
        WriteLine(context.out, Format::Json,
                  {{"path", rowPath},
                   {"shared", shared},
                   {"link", linkMade ? cells[kLink] : std::string()},
                   {"code", linkMade ? cells[kCode] : std::string()},
                   {"outcome", uikit::OutcomeWords(result).toStdString()}});
      } else if (shared) {
        WriteLine(context.out, Format::Tsv,
                  {{"path", rowPath}, {"link", cells[kLink]}, {"code", cells[kCode]}});
      } else if (linkMade) {
        WriteLine(context.out, Format::Tsv,
                  {{"path", rowPath},
                   {"outcome", uikit::OutcomeWords(result).toStdString()},
                   {"link", cells[kLink]},
                   {"code", cells[kCode]}});
      } else {
        WriteLine(context.out, Format::Tsv,
                  {{"path", rowPath}, {"outcome", uikit::OutcomeWords(result).toStdString()}});
      }
    }
    std::fflush(context.out);

    if (const std::optional<queue::SaveFault> fault = workspace.SaveNow()) {
      context.Say(uikit::ChangeNotSavedWords(*fault));
    }
    if (end && (end->kind == queue::RunEnd::Kind::SessionEnded ||
                end->kind == queue::RunEnd::Kind::NotSaved)) {
      return kBadUse;
    }
    return allShared ? kDone : kSomeFailed;
  }
};

}  // namespace

std::unique_ptr<Command> MakeShareCommand() { return std::make_unique<ShareCommand>(); }

}  // namespace corvina::cli
