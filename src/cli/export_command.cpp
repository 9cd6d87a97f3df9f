// export: writes the queue kept for an account, or the ledger of every link made for it, into
// a file of any of the export window's formats, without a window or, with --account, without
// signing in. The file is written whole or not at all (a stop during the write leaves the old
// file, or none).
#include <QCoreApplication>
#include <QFile>

#include "cli/session.h"
#include "cli/stop_signals.h"
#include "cli/verbs.h"
#include "exchange/export_file.h"
#include "uikit/words.h"
#include "workspace/kept_rows.h"

namespace corvina::cli {
namespace {

// Translates under the ExportCommand context, so the texts marked with QT_TRANSLATE_NOOP below are
// found at run time.
QString Tr(const char* source) { return QCoreApplication::translate("ExportCommand", source); }

// Maps the --format value to an export format. Any other name, including the empty value of an
// absent --format, gives nothing, and Run reports that as bad use.
std::optional<exchange::ExportFormat> FormatNamed(const std::string& name) {
  if (name == "txt") return exchange::ExportFormat::Text;
  if (name == "xls") return exchange::ExportFormat::Xls;
  if (name == "xlsx") return exchange::ExportFormat::Xlsx;
  if (name == "csv") return exchange::ExportFormat::Csv;
  if (name == "package") return exchange::ExportFormat::Package;
  return std::nullopt;
}

class ExportCommand final : public Command {
 public:
  const char* Name() const override { return "export"; }
  QString Summary() const override {
    return Tr(QT_TRANSLATE_NOOP("ExportCommand", "导出保存的分享列表或全部分享记录"));
  }
  QString Usage(const QString& program) const override {
    return Tr(QT_TRANSLATE_NOOP(
                  "ExportCommand",
                  "用法：%1 export --format txt|xls|xlsx|csv|package [--ledger] --output 文件\n"
                  "       (--cookies 文件 | --account 帐号) [--separator 分隔符]\n"
                  "把保存的该帐号的分享列表（或用 "
                  "--ledger：程序创建过的全部分享链接）导出为文件。\n"
                  "  --format 格式    txt 文本、xls 或 xlsx 表格、csv、package 数据包\n"
                  "  --ledger         导出全部分享记录，而不是分享列表\n"
                  "  --output 文件    写入的文件（已有的同名文件会被替换）\n"
                  "  --cookies 文件   用 Cookie 文件登录，以确定帐号\n"
                  "  --account 帐号   直接指定帐号名，不登录\n"
                  "  --separator 分隔符  txt 的字段分隔符（默认 |）\n"
                  "退出码：0 已导出，1 没有导出或只导出了一部分，2 "
                  "用法错误、无法登录或无法打开存储。"))
        .arg(program);
  }
  // None of these is repeatable, so ParseOptions refuses a second --format or --output before Run
  // sees it.
  std::vector<OptionSpec> Specs() const override {
    return {kCookiesOption, {"--account", true}, {"--format", true},
            {"--ledger"},   {"--output", true},  {"--separator", true}};
  }

  int Run(const Options& options, const Context& context) override {
    QString problem;
    const std::optional<exchange::ExportFormat> format = FormatNamed(options.Value("--format"));
    // Only the first failing check is reported. The format check comes first because the
    // --separator check dereferences the format.
    if (!format) {
      problem =
          Tr(QT_TRANSLATE_NOOP("ExportCommand", "--format 必须是 txt、xls、xlsx、csv 或 package"));
    } else if (options.Value("--output").empty()) {
      problem = Tr(QT_TRANSLATE_NOOP("ExportCommand", "--output 必须给出"));
    } else if (options.Value("--cookies").empty() == options.Value("--account").empty()) {
      problem = Tr(QT_TRANSLATE_NOOP("ExportCommand", "--cookies 和 --account 必须给出其中一个"));
    } else if (options.Has("--separator") && *format != exchange::ExportFormat::Text) {
      problem = Tr(QT_TRANSLATE_NOOP("ExportCommand", "--separator 只用于 txt"));
    }
    // A usage mistake prints the problem and then the whole usage to stderr, and exits 2 before
    // any sign-in or store read.
    if (!problem.isEmpty()) {
      context.Say(problem);
      std::fprintf(context.err, "%s\n", Usage(context.program).toUtf8().constData());
      return kBadUse;
    }
    std::string account = options.Value("--account");
    // Without --account, the account comes from signing in. SignIn has already said why it failed
    // and set the status to 2, or to 1 when stopped.
    if (account.empty()) {
      int status = kBadUse;
      const std::shared_ptr<netdisk::Session> session = SignIn(options, context, &status);
      if (!session) return status;
      account = session->Account();
    }
    // From here nothing needs stopping: a stop ends the program, and a file is written whole
    // or not at all.
    UnblockStopSignals();

    const bool ledger = options.Has("--ledger");
    workspace::DataFolder dataFolder;
    // Reads the rows kept for this account only: the ledger of links made with --ledger, otherwise
    // the queue.
    const workspace::KeptRows kept = workspace::ReadKeptRows(
        dataFolder, account, ledger ? workspace::KeptList::Ledger : workspace::KeptList::Queue);
    // Another program holding the data folder, or a store that could not be read, ends with status
    // 2.
    if (kept.elsewhere) {
      context.Say(uikit::AlreadyRunningWords(dataFolder.Folder().string()));
      return kBadUse;
    }
    if (!kept.read) {
      context.Say(uikit::StoreNotOpenedWords(kept.fault));
      return kBadUse;
    }

    const std::string output = options.Value("--output");
    const QString shownOutput = QFile::decodeName(QByteArray::fromStdString(output));
    // The bar is used only when --separator is absent. A given value, even an empty one from
    // --separator=, is passed on as it is.
    const std::string separator = options.Has("--separator") ? options.Value("--separator") : "|";
    const exchange::ExportFileResult result =
        exchange::ExportFile(*format, kept.rows, output, separator);
    using Outcome = exchange::ExportFileResult::Outcome;
    switch (result.outcome) {
      case Outcome::Done:
        context.Say(Tr(QT_TRANSLATE_NOOP("ExportCommand", "已导出 %1 行：%2"))
                        .arg(result.rowsWritten)
                        .arg(shownOutput));
        // Cut cells are reported after a successful export but do not change the exit status.
        if (result.cellsCut > 0) {
          context.Say(
              Tr(QT_TRANSLATE_NOOP("ExportCommand", "%1 个单元格超过表格单元格的长度，已截断"))
                  .arg(result.cellsCut));
        }
        return kDone;
      // An empty queue or ledger writes nothing and exits 1.
      case Outcome::Empty:
        context.Say(ledger
                        ? Tr(QT_TRANSLATE_NOOP("ExportCommand", "帐号 %1 没有分享记录，没有导出"))
                              .arg(QString::fromStdString(account))
                        : Tr(QT_TRANSLATE_NOOP("ExportCommand", "帐号 %1 的列表是空的，没有导出"))
                              .arg(QString::fromStdString(account)));
        return kSomeFailed;
      // A known write error is worded by the shared helper; otherwise the message just names the
      // output file.
      case Outcome::CannotWrite:
        context.Say(result.writeError
                        ? uikit::FileWriteWords(*result.writeError)
                        : Tr(QT_TRANSLATE_NOOP("ExportCommand", "无法写入 %1")).arg(shownOutput));
        return kSomeFailed;
      // Some rows were written before the sheet filled up; the rest were left out, so this exits
      // 1.
      case Outcome::RowsLeftOut:
        context.Say(
            Tr(QT_TRANSLATE_NOOP("ExportCommand", "已导出 %1 行：%2；表格已满，其余 %3 行没有导出"))
                .arg(result.rowsWritten)
                .arg(shownOutput)
                .arg(result.rowsLeftOut));
        return kSomeFailed;
      case Outcome::TooManyRows:
        context.Say(
            Tr(QT_TRANSLATE_NOOP("ExportCommand", "%1 行超过 xlsx 表格的行数上限，没有导出"))
                .arg(result.rowsLeftOut));
        return kSomeFailed;
    }
    // Reached only if the outcome matches none of the cases above.
    return kSomeFailed;
  }
};

}  // namespace

// Each call makes a new instance of the verb.
std::unique_ptr<Command> MakeExportCommand() { return std::make_unique<ExportCommand>(); }

}  // namespace corvina::cli
