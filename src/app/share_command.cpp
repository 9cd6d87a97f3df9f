/*
 * Runs the command-line "share" mode. It parses options, signs in with a cookie file, loads the
 * account's stored queue and adds a netdisk folder's files to it. It then shares the rows not yet
 * shared and prints one tab-separated line per row to `out`, with messages to `err`. The main
 * thread blocks only in Waiter, which watches SIGINT and SIGTERM through a signalfd and an eventfd
 * that other threads bump. Blocking steps run on a helper thread through RunStoppable, and the
 * share run's results queue in RunReports, which the main thread drains after each wake.
 */
#include "app/share_command.h"
#include "app/single_instance.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "http/cookie_file.h"
#include "netdisk/sign_in.h"
#include "queue/run_checks.h"
#include "store/store.h"
#include "uikit/words.h"
#include "workspace/workspace.h"

namespace corvina::app {
namespace {

constexpr const char* kContext = "ShareCommand";

// Translates under the "ShareCommand" context, matching the QT_TRANSLATE_NOOP marks below.
QString Tr(const char* source) { return QCoreApplication::translate(kContext, source); }

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

// One line of stdout holds one row: tabs and line breaks inside a field become blanks.
std::string OneLine(std::string text) {
  // Example: "a\tb\nc" becomes "a b c", so a field can't split the row or add a column.
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// The main thread's one place of waiting: for the stop signals, read through a signalfd (they
// are blocked in every thread), and for the other threads' news, an eventfd they write.
class Waiter {
 public:
  Waiter() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // The signalfd only sees these signals if they are blocked; SFD_CLOEXEC and EFD_CLOEXEC keep
    // both descriptors out of child processes.
    signals_ = ::signalfd(-1, &stops, SFD_CLOEXEC);
    news_ = ::eventfd(0, EFD_CLOEXEC);
  }
  ~Waiter() {
    if (signals_ >= 0) ::close(signals_);
    if (news_ >= 0) ::close(news_);
  }
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  // When either descriptor failed to open, Run reports it and exits with 2.
  bool Ready() const { return signals_ >= 0 && news_ >= 0; }
  // From any thread: there is news.
  void Wake() {
    const std::uint64_t one = 1;
    // Each write adds 1 to the eventfd counter, so several wakes before a Wait merge into one.
    while (::write(news_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
  // Blocks until there is news or a stop signal; true when a stop signal came.
  bool Wait() {
    // Signals are checked first. When both are ready, the stop is returned and the news stays
    // pending, so the next Wait returns at once.
    pollfd fds[2] = {{signals_, POLLIN, 0}, {news_, POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0) {
      if (errno != EINTR) return true;  // nothing can be waited on any more: stop
    }
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info;
      [[maybe_unused]] const ssize_t n = ::read(signals_, &info, sizeof info);
      return true;
    }
    std::uint64_t count = 0;
    // Reading the eventfd resets its counter to zero, so the next Wait blocks until a fresh Wake.
    [[maybe_unused]] const ssize_t n = ::read(news_, &count, sizeof count);
    return false;
  }

 private:
  int signals_ = -1;
  int news_ = -1;
};

// Runs a blocking step (a page read, a listing) on a thread of its own while the main thread
// waits, so that a stop signal can give it up; nothing when a stop signal came.
template <typename Result>
std::optional<Result> RunStoppable(Waiter& waiter,
                                   const std::function<Result(const std::atomic<bool>&)>& step) {
  // The worker writes result, done and cancel through references to these locals, so the join
  // below must come before they go out of scope.
  std::atomic<bool> cancel{false};
  std::atomic<bool> done{false};
  std::optional<Result> result;
  std::thread worker([&] {
    result = step(cancel);
    done = true;
    waiter.Wake();
  });
  bool stopped = false;
  // After a stop signal the loop keeps waiting: the step is only told to cancel and must return
  // before the join. The worker's Wake ends the last Wait.
  while (!done) {
    if (waiter.Wait()) {
      stopped = true;
      cancel = true;
    }
  }
  worker.join();
  if (stopped) return std::nullopt;
  return result;
}

// What the share run reports, kept for the main thread, which prints it.
class RunReports final : public workspace::Listener {
 public:
  // Either a finished row (ended false) or the run's end (ended true), pushed in the order the run
  // reports them.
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
  // Hands over all pending reports at once and leaves the queue empty.
  std::deque<Report> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(reports_, {});
  }

 private:
  // The lock is released before Wake, so the main thread, on waking, never waits on the mutex held
  // by the pusher.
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

// Turns a cookie read problem into a message. Problem::None gives an empty string.
QString CookieFileProblem(const CookieFileRead& read, const QString& file) {
  using Problem = CookieFileRead::Problem;
  switch (read.problem) {
    case Problem::Unreadable:
      return Tr(QT_TRANSLATE_NOOP("ShareCommand", "无法读取 Cookie 文件 %1：%2"))
          .arg(file, QString::fromLocal8Bit(std::strerror(read.error)));
    case Problem::NotRegularFile:
      return Tr(QT_TRANSLATE_NOOP("ShareCommand", "Cookie 文件 %1 不是普通文件")).arg(file);
    case Problem::NotOwned:
      return Tr(QT_TRANSLATE_NOOP("ShareCommand",
                                  "Cookie 文件 %1 不属于当前用户，不会读取（它含有登录信息）"))
          .arg(file);
    case Problem::NotPrivate:
      return Tr(QT_TRANSLATE_NOOP("ShareCommand",
                                  "Cookie 文件 %1 其他用户也能访问，不会读取（它含有登录信息）；"
                                  "请先执行 chmod 600 %1"))
          .arg(file);
    case Problem::TooLarge:
      return Tr(QT_TRANSLATE_NOOP("ShareCommand", "Cookie 文件 %1 过大，不像是 Cookie 文件"))
          .arg(file);
    case Problem::Malformed:
      return Tr(QT_TRANSLATE_NOOP("ShareCommand",
                                  "Cookie 文件 %1 第 %2 行不是 Netscape 格式的 Cookie"))
          .arg(file)
          .arg(read.line);
    case Problem::None: break;
  }
  return {};
}

// Matches the exact text only, so "07" or " 7" is rejected.
std::optional<netdisk::Validity> PeriodOf(const QString& text) {
  if (text == "0") return netdisk::Validity::Permanent;
  if (text == "1") return netdisk::Validity::OneDay;
  if (text == "7") return netdisk::Validity::SevenDays;
  if (text == "30") return netdisk::Validity::ThirtyDays;
  return std::nullopt;
}

bool AllDigits(const QString& text) {
  // One to nine ASCII digits; the largest, 999999999, fits in a 32-bit int. "", "-1" and "1.5" are
  // rejected.
  if (text.isEmpty() || text.size() > 9) return false;
  for (QChar c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The folder as the listing takes it: "/a/b" and "a/b" name the same folder; "/" the top.
std::string ListingPath(const std::string& folder) {
  // Only leading slashes are removed: "///a/b" gives "a/b", and "/" or "" gives "", the top
  // folder.
  const std::size_t first = folder.find_first_not_of('/');
  return first == std::string::npos ? std::string() : folder.substr(first);
}

}  // namespace

bool ShareCommand::Named(int argc, char** argv) {
  return argc > 1 && std::strcmp(argv[1], "share") == 0;
}

QString ShareCommand::Usage() {
  return Tr(QT_TRANSLATE_NOOP(
      "ShareCommand",
      "用法：corvina share --cookies 文件 --folder 路径 [--code XXXX | --random-code]\n"
      "                    [--period 0|1|7|30] [--wait 秒数] [--skip-shared]\n"
      "把网盘文件夹中的文件加入该帐号的分享列表，并分享列表中尚未分享的行。\n"
      "  --cookies 文件   Netscape 格式的 Cookie 文件（浏览器导出的），只能由你自己读取\n"
      "  --folder 路径    网盘中的文件夹，例如 /资料\n"
      "  --code XXXX      提取码，4 位小写字母或数字（默认 4821）\n"
      "  --random-code    每行一个随机提取码\n"
      "  --period 天数    链接有效期：0 永久（默认）、1、7 或 30 天\n"
      "  --wait 秒数      两次分享之间等待的秒数（默认 6）\n"
      "  --skip-shared    跳过已有有效分享链接的文件（先读取帐号的分享记录）\n"
      "分享前先用帐号的分享记录核对结果未知的行；无法读取分享记录时本次跳过这些行。\n"
      "退出码：0 全部分享成功，1 有未分享的行，2 用法错误或登录无法使用。"));
}

// Takes both "--name value" and "--name=value" forms. A flag given with "=" is rejected, a
// repeated option overrides the earlier one, and the code is checked once at the end. Example:
// "--wait=5" splits into name "--wait" and value "5".
std::optional<ShareCommandOptions> ShareCommand::Parse(const QStringList& arguments,
                                                       QString* problem) {
  ShareCommandOptions options;
  bool haveCookies = false, haveFolder = false, fixedCode = false;
  for (int i = 0; i < arguments.size(); ++i) {
    QString name = arguments[i];
    QString value;
    bool inlineValue = false;
    // Only arguments starting with "--" are split, at the first '=', so a value may itself contain
    // '='.
    if (const qsizetype eq = name.indexOf('='); name.startsWith("--") && eq > 0) {
      value = name.mid(eq + 1);
      name = name.left(eq);
      inlineValue = true;
    }
    const bool takesValue = name == "--cookies" || name == "--folder" || name == "--code" ||
                            name == "--period" || name == "--wait";
    const bool flag = name == "--random-code" || name == "--skip-shared";
    if (!takesValue && !flag) {
      *problem = Tr(QT_TRANSLATE_NOOP("ShareCommand", "不认识的参数：%1")).arg(arguments[i]);
      return std::nullopt;
    }
    if (takesValue && !inlineValue) {
      if (i + 1 >= arguments.size()) {
        *problem = Tr(QT_TRANSLATE_NOOP("ShareCommand", "参数 %1 后面缺少值")).arg(name);
        return std::nullopt;
      }
      // The next argument is taken as the value even when it starts with "--".
      value = arguments[++i];
    }
    if (flag && inlineValue) {
      *problem = Tr(QT_TRANSLATE_NOOP("ShareCommand", "不认识的参数：%1")).arg(arguments[i]);
      return std::nullopt;
    }
    if (name == "--cookies") {
      // Kept in the local 8-bit file name encoding so the path reaches the file system unchanged.
      options.cookieFile = QFile::encodeName(value).toStdString();
      haveCookies = !value.isEmpty();
    } else if (name == "--folder") {
      options.folder = value.toStdString();
      haveFolder = !value.isEmpty();
    } else if (name == "--code") {
      options.code = value.toStdString();
      fixedCode = true;
    } else if (name == "--random-code") {
      options.randomCode = true;
    } else if (name == "--skip-shared") {
      options.skipShared = true;
    } else if (name == "--period") {
      const auto period = PeriodOf(value);
      if (!period) {
        *problem = Tr(QT_TRANSLATE_NOOP("ShareCommand", "--period 只能是 0、1、7 或 30"));
        return std::nullopt;
      }
      options.validity = *period;
    } else if (name == "--wait") {
      if (!AllDigits(value)) {
        *problem = Tr(QT_TRANSLATE_NOOP("ShareCommand", "--wait 必须是不小于 0 的整数秒数"));
        return std::nullopt;
      }
      options.waitSeconds = value.toStdString();
    }
  }
  if (!haveCookies || !haveFolder) {
    *problem = Tr(QT_TRANSLATE_NOOP("ShareCommand", "--cookies 和 --folder 都必须给出"));
    return std::nullopt;
  }
  if (fixedCode && options.randomCode) {
    *problem = Tr(QT_TRANSLATE_NOOP("ShareCommand", "--code 和 --random-code 只能选一个"));
    return std::nullopt;
  }
  // Told before anything is read or sent; the run checks it again as the window's does.
  if (!options.randomCode && !queue::ValidCustomCode(options.code)) {
    *problem = uikit::ProblemWords(queue::RunProblem::BadCustomCode);
    return std::nullopt;
  }
  return options;
}

// Exit codes: 0 when every row ends shared, 1 when some are not or the run was interrupted, 2 for
// usage errors, unusable cookies or sign-in, another running copy, or a run ending as SessionEnded
// or NotSaved.
int ShareCommand::Run(const QStringList& arguments, std::FILE* out, std::FILE* err) {
  // Every message line goes to err with a "corvina: " prefix, so multi-line texts stay marked line
  // by line.
  auto say = [err](const QString& text) {
    for (const QString& line : text.split('\n')) {
      std::fprintf(err, "corvina: %s\n", line.toUtf8().constData());
    }
    std::fflush(err);
  };

  if (arguments.contains("--help") || arguments.contains("-h")) {
    std::fprintf(out, "%s\n", Usage().toUtf8().constData());
    std::fflush(out);
    return 0;
  }
  QString problem;
  const std::optional<ShareCommandOptions> options = Parse(arguments, &problem);
  if (!options) {
    say(problem);
    std::fprintf(err, "%s\n", Usage().toUtf8().constData());
    return 2;
  }
  Waiter waiter;
  if (!waiter.Ready()) {
    say(Tr(QT_TRANSLATE_NOOP("ShareCommand", "无法等待停止信号：%1"))
            .arg(QString::fromLocal8Bit(std::strerror(errno))));
    return 2;
  }

  // The session: the file's cookies for the netdisk host, signed in from the home page.
  const QString cookieFile = QFile::decodeName(QByteArray::fromStdString(options->cookieFile));
  // The current time is passed to the cookie reader together with the file.
  const CookieFileRead cookies = ReadCookieFile(options->cookieFile, std::time(nullptr));
  if (cookies.problem != CookieFileRead::Problem::None) {
    say(CookieFileProblem(cookies, cookieFile));
    return 2;
  }
  auto session = std::make_shared<netdisk::Session>(netdisk::Settings::FromEnvironment());
  const QString host = FromUtf8(session->settings().host);
  int taken = 0;
  // Counts only the cookies the session accepts; zero of them ends with code 2 before any request
  // is sent.
  for (const Cookie& cookie : cookies.cookies) taken += session->cookies().Set(cookie) ? 1 : 0;
  if (taken == 0) {
    say(Tr(QT_TRANSLATE_NOOP("ShareCommand", "Cookie 文件 %1 中没有 %2 的有效 Cookie"))
            .arg(cookieFile, host));
    return 2;
  }
  const std::optional<netdisk::HomePageSignIn> signIn =
      RunStoppable<netdisk::HomePageSignIn>(waiter, [&session](const std::atomic<bool>& cancel) {
        return netdisk::SignInFromHomePage(*session, &cancel);
      });
  // No result means a stop signal came during sign-in: exit code 1.
  if (!signIn) {
    say(Tr(QT_TRANSLATE_NOOP("ShareCommand", "已中断，没有分享任何行")));
    return 1;
  }
  if (signIn->failure) {
    say(Tr(QT_TRANSLATE_NOOP("ShareCommand", "无法读取网盘首页：%1"))
            .arg(uikit::FailureWords(*signIn->failure)));
    return 2;
  }
  if (signIn->tokenMalformed) {
    say(uikit::SessionUnreadableWords());
    return 2;
  }
  if (!signIn->SignedIn()) {
    say(Tr(QT_TRANSLATE_NOOP("ShareCommand",
                             "这些 Cookie 没有登录 %1（首页上没有登录信息），"
                             "请在浏览器中登录后重新导出 Cookie"))
            .arg(host));
    return 2;
  }
  say(Tr(QT_TRANSLATE_NOOP("ShareCommand", "已登录 %1，帐号：%2"))
          .arg(host, FromUtf8(signIn->account)));

  // One program per data folder: with another copy on it, the store is not touched.
  const std::filesystem::path storePath = store::DefaultStorePath();
  // The instance object lives until Run returns. The claim is skipped when the store path is
  // empty.
  SingleInstance instance(QString::fromStdString(storePath.parent_path().string()));
  if (!storePath.empty() && instance.TryClaim() == SingleInstance::Claim::Elsewhere) {
    say(uikit::AlreadyRunningWords(storePath.parent_path().string()));
    return 2;
  }

  // The account's workspace, with its stored queue, as the main window has it.
  RunReports reports(waiter);
  workspace::Workspace workspace(session, &reports);
  const workspace::StoreAttachment store =
      workspace.UseStore(store::Store::Open(store::DefaultStorePath()));
  // Problems with the store are only reported; the run goes on with the queue it has.
  if (!store.kept) {
    say(uikit::StoreNotOpenedWords(store.notOpened));
  } else if (!store.setAside.empty()) {
    say(uikit::StoreSetAsideWords(store.setAside.string()));
  }
  if (store.unreadable) {
    say(uikit::StoredQueueUnreadableWords(*store.unreadable));
  } else if (store.restoredRows > 0) {
    say(uikit::QueueRestoredWords(store.restoredRows, store.restoredShared));
  }

  // The folder's files, every page of them, into the queue.
  const QString folder = FromUtf8(options->folder);
  const std::string path = ListingPath(options->folder);
  const std::optional<netdisk::Listing> listing =
      RunStoppable<netdisk::Listing>(waiter, [&workspace, &path](const std::atomic<bool>& cancel) {
        return workspace.ListFolder(path, &cancel);
      });
  if (!listing) {
    say(Tr(QT_TRANSLATE_NOOP("ShareCommand", "已中断，没有分享任何行")));
    return 1;
  }
  if (listing->failure) {
    say(Tr(QT_TRANSLATE_NOOP("ShareCommand", "无法列出 %1：%2"))
            .arg(folder, uikit::FailureWords(*listing->failure)));
    return 2;
  }
  // The count of new rows comes from AddFiles; files already in the queue are not added again.
  const int added = workspace.AddFiles(listing->files);
  say(Tr(QT_TRANSLATE_NOOP("ShareCommand", "%1：%2 个文件，新加入列表 %3 行，列表共 %4 行"))
          .arg(folder)
          .arg(listing->files.size())
          .arg(added)
          .arg(workspace.Queue().RowCount()));

  // The rows not yet shared, with the options given.
  workspace.UpdateOptions([&options](queue::ShareOptionValues& o) {
    o.onlyFailed = true;
    o.customCode = !options->randomCode;
    o.codeText = options->code;
    o.validity = options->validity;
    o.randomWait = false;
    o.waitText = options->waitSeconds;
  });
  // The rows whose answer was lost, and with --skip-shared the files already shared, are
  // settled by the account's share records before anything is shared.
  bool passOverUnknown = false;
  // The records are read only when --skip-shared is given or rows with a lost answer exist.
  if (options->skipShared || workspace.UnknownRows() > 0) {
    const bool skipShared = options->skipShared;
    const std::optional<workspace::RecordsCheck> check = RunStoppable<workspace::RecordsCheck>(
        waiter, [&workspace, skipShared](const std::atomic<bool>& cancel) {
          return workspace.CheckAgainstShareRecords(skipShared, &cancel);
        });
    if (!check) {
      say(Tr(QT_TRANSLATE_NOOP("ShareCommand", "已中断，没有分享任何行")));
      return 1;
    }
    // When the records were looked at but could not be read, --skip-shared stops everything with
    // code 2. Without it, only the unknown rows are passed over.
    if (check->looked && !check->RecordsRead()) {
      say(uikit::RecordsUnreadableWords(check->end, check->failure));
      if (skipShared) {
        say(Tr(QT_TRANSLATE_NOOP("ShareCommand",
                                 "无法确定哪些文件已有分享链接（--skip-shared），没有分享任何行")));
        return 2;
      }
      say(Tr(QT_TRANSLATE_NOOP("ShareCommand", "本次跳过结果未知的 %1 行"))
              .arg(check->unknownRows));
      passOverUnknown = true;
    } else if (check->looked) {
      say(uikit::RecordsCheckWords(check->unknownRows, check->linkFound, check->noLink,
                                   check->hasLink));
    }
  }
  int toShare = 0;
  for (const queue::QueueEntry& entry : workspace.Queue().SnapshotWithIds()) {
    const std::optional<queue::RowResult> result = workspace.Queue().ResultOf(entry.id);
    const bool unknown = result && result->kind == queue::RowResult::Kind::Unknown;
    // Counts the rows this run will try, the denominator of "[n/total]". Example: 10 rows with 3
    // shared and 2 unknown, when unknown rows are passed over, gives 5.
    toShare += IsShared(entry.cells) || (passOverUnknown && unknown) ? 0 : 1;
  }
  const workspace::RunStart start = workspace.StartBatch(passOverUnknown);
  if (start.problem) {
    say(uikit::ProblemWords(*start.problem));
    return 2;
  }
  if (!start) return 2;  // a fresh workspace has no run going; nothing else refuses one

  std::optional<queue::RunEnd> end;
  int attempts = 0;
  bool stopped = false;
  // Each wake drains all reports. Skipped rows are not printed or counted. A stop signal ends the
  // loop even before the run's end report arrives.
  while (!end && !stopped) {
    stopped = waiter.Wait();
    for (RunReports::Report& report : reports.Take()) {
      if (report.ended) {
        end = report.end;
        continue;
      }
      if (report.result.kind == queue::RowResult::Kind::Skipped) continue;
      const std::optional<QueueRow> row = workspace.Queue().RowOf(report.row);
      const std::string rowPath = row ? (*row)[kPath] : std::string();
      say(Tr(QT_TRANSLATE_NOOP("ShareCommand", "[%1/%2] %3 %4"))
              .arg(++attempts)
              .arg(toShare)
              .arg(FromUtf8(rowPath), uikit::OutcomeWords(report.result)));
    }
  }
  if (stopped) {
    // A stop asks the run to halt and prints the counts it had reached, or zero counts when it
    // gives none.
    const std::optional<queue::RunProgress> last = workspace.StopBatch();
    say(Tr(QT_TRANSLATE_NOOP("ShareCommand", "已停止：%1"))
            .arg(uikit::CountsWords(last ? last->counts : queue::RunCounts{})));
  } else {
    say(uikit::RunEndMessage(*end));
  }
  // The queue is read below only after the run's thread has finished.
  workspace.Join();

  // One line per row of the account's queue.
  bool allShared = true;
  for (const queue::QueueEntry& entry : workspace.Queue().SnapshotWithIds()) {
    const QueueRow& cells = entry.cells;
    // The name stands in when the path cell is empty. A shared row prints path, link and code; any
    // other row prints path and outcome.
    const std::string rowPath = OneLine(cells[kPath].empty() ? cells[kName] : cells[kPath]);
    std::string line;
    if (IsShared(cells)) {
      line = rowPath + '\t' + OneLine(cells[kLink]) + '\t' + OneLine(cells[kCode]);
    } else {
      allShared = false;
      const std::optional<queue::RowResult> result = workspace.Queue().ResultOf(entry.id);
      line = rowPath + '\t' + OneLine(uikit::OutcomeWords(result).toStdString());
      // A link the store could not keep is given with it, so that it is not lost.
      if (result && result->unsaved) {
        line += '\t' + OneLine(cells[kLink]) + '\t' + OneLine(cells[kCode]);
      }
    }
    std::fprintf(out, "%s\n", line.c_str());
  }
  std::fflush(out);

  // A failed final flush is reported but does not change the exit code.
  if (store::Store* kept = workspace.DiskStore(); kept && !kept->Flush()) {
    say(Tr(QT_TRANSLATE_NOOP("ShareCommand", "列表存储写入失败：%1"))
            .arg(uikit::SaveFaultWords(kept->LastFault().value_or(queue::SaveFault{}))));
  }
  // These two ends give 2 even when every row is shared. After a stop, `end` is empty and the code
  // follows allShared.
  if (end && (end->kind == queue::RunEnd::Kind::SessionEnded ||
              end->kind == queue::RunEnd::Kind::NotSaved)) {
    return 2;
  }
  return allShared ? 0 : 1;
}

}  // namespace corvina::app
