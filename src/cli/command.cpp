/*
 * Runs the command-line verbs. Dispatch answers help and version itself, finds the verb by name in
 * the registry that Commands builds on first use, parses the remaining arguments against that
 * verb's option specs and hands the result to its Run. Options keeps, for each name, every value
 * given, in order. WriteLine turns one record into one output line, either tab-separated or a JSON
 * object. Say and Print flush after writing so messages interleave correctly with data lines.
 */
#include "cli/command.h"

#include <QCoreApplication>

#include "cli/verbs.h"

namespace corvina::cli {
namespace {

QString Tr(const char* source) { return QCoreApplication::translate("CommandLine", source); }

// Tabs and line breaks inside a field would split the line: they become blanks.
std::string OneLine(std::string text) {
  // Only tab, CR and LF are blanked; other control characters pass through unchanged.
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

QString VerbList(const QString& program) {
  QString text = Tr(QT_TRANSLATE_NOOP("CommandLine",
                                      "用法：%1 命令 [选项...]\n"
                                      "不开窗口使用网盘帐号：分享、查看和取消分享链接、导出列表。\n"
                                      "\n"
                                      "命令：\n"))
                     .arg(program);
  for (const std::unique_ptr<Command>& command : Commands()) {
    // A width of -10 pads the name on the right so the summaries line up. A name of ten or more
    // characters would run straight into its summary.
    text += QStringLiteral("  %1%2\n")
                .arg(QString::fromLatin1(command->Name()), -10)
                .arg(command->Summary());
  }
  text += Tr(QT_TRANSLATE_NOOP(
                 "CommandLine",
                 "\n"
                 "%1 命令 --help 查看命令的选项。\n"
                 "退出码：0 全部完成，1 有未完成的项目，2 用法错误、无法登录或无法打开存储。\n"
                 "设置（环境变量）：CORVINA_NETDISK_HOST 网盘网站的主机，"
                 "CORVINA_CA_FILE 额外信任的 PEM 证书。"))
              .arg(program);
  return text;
}

void Print(std::FILE* to, const QString& text) {
  std::fprintf(to, "%s\n", text.toUtf8().constData());
  std::fflush(to);
}

}  // namespace

void Context::Say(const QString& text) const {
  // Each line of a multi-line text gets its own program prefix: "a\nb" prints as two prefixed
  // lines.
  for (const QString& line : text.split('\n')) {
    std::fprintf(err, "%s: %s\n", program.toUtf8().constData(), line.toUtf8().constData());
  }
  std::fflush(err);
}

std::string Options::Value(const std::string& name) const {
  const auto it = values_.find(name);
  // The last value wins: "--link a --link b" gives "b". An absent option and "--x=" both give an
  // empty string; only Has tells them apart.
  return it == values_.end() || it->second.empty() ? std::string() : it->second.back();
}

std::vector<std::string> Options::Values(const std::string& name) const {
  const auto it = values_.find(name);
  return it == values_.end() ? std::vector<std::string>() : it->second;
}

std::optional<Options> ParseOptions(const QStringList& arguments,
                                    const std::vector<OptionSpec>& specs, QString* problem) {
  Options options;
  for (int i = 0; i < arguments.size(); ++i) {
    QString name = arguments[i];
    QString value;
    bool inlineValue = false;
    // Only "--" arguments are split, and only at their first "=". "--link=a=b" gives the value
    // "a=b", while "-h=1" stays whole and fails the lookup.
    if (const qsizetype eq = name.indexOf('='); name.startsWith("--") && eq > 0) {
      value = name.mid(eq + 1);
      name = name.left(eq);
      inlineValue = true;
    }
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& each : specs) {
      if (name == QLatin1String(each.name)) spec = &each;
    }
    // A flag given a value inline, such as "--yes=1", is refused rather than having the value
    // ignored.
    if (!spec || (!spec->takesValue && inlineValue)) {
      *problem = Tr(QT_TRANSLATE_NOOP("CommandLine", "不认识的参数：%1")).arg(arguments[i]);
      return std::nullopt;
    }
    if (spec->takesValue && !inlineValue) {
      if (i + 1 >= arguments.size()) {
        *problem = Tr(QT_TRANSLATE_NOOP("CommandLine", "参数 %1 后面缺少值")).arg(name);
        return std::nullopt;
      }
      // The next argument is taken verbatim, even when it looks like an option: "--from --yes"
      // names a file called "--yes".
      value = arguments[++i];
    }
    const std::string key = name.toStdString();
    if (options.Has(key) && !spec->repeatable) {
      *problem = Tr(QT_TRANSLATE_NOOP("CommandLine", "参数 %1 只能给出一次")).arg(name);
      return std::nullopt;
    }
    options.Add(key, value.toStdString());
  }
  return options;
}

std::optional<Format> FormatOf(const Options& options, QString* problem) {
  const std::string format = options.Value("--format");
  // "--format=" is present but empty, so it matches neither tsv nor json and is refused.
  if (!options.Has("--format") || format == "tsv") return Format::Tsv;
  if (format == "json") return Format::Json;
  *problem = Tr(QT_TRANSLATE_NOOP("CommandLine", "--format 只能是 tsv 或 json"));
  return std::nullopt;
}

void WriteLine(std::FILE* out, Format format, const std::vector<Field>& fields) {
  // A text that is not UTF-8 (a service's bytes) is written replaced, not dropped.
  const auto dump = [](const nlohmann::ordered_json& value) {
    // Invalid UTF-8 becomes U+FFFD instead of throwing. Ordered JSON keeps the keys in field
    // order, matching the tsv columns.
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  };
  std::string line;
  if (format == Format::Json) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const auto& [name, value] : fields) object[name] = value;
    line = dump(object);
  } else {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) line += '\t';
      const nlohmann::ordered_json& value = fields[i].second;
      // A string is written without quotes; any other value is written as its JSON text, so 3
      // becomes "3" and null becomes "null".
      line += OneLine(value.is_string() ? value.get<std::string>() : dump(value));
    }
  }
  // There is no flush here, unlike Print.
  std::fprintf(out, "%s\n", line.c_str());
}

const std::vector<std::unique_ptr<Command>>& Commands() {
  // The registry is built once and kept for the process; this order is both the help-list order
  // and the lookup order.
  static const std::vector<std::unique_ptr<Command>> commands = [] {
    std::vector<std::unique_ptr<Command>> all;
    all.push_back(MakeShareCommand());
    all.push_back(MakeRecordsCommand());
    all.push_back(MakeCancelCommand());
    all.push_back(MakeExportCommand());
    return all;
  }();
  return commands;
}

int Dispatch(const QStringList& arguments, const Context& context) {
  if (arguments.isEmpty()) {
    Print(context.err, VerbList(context.program));
    return kBadUse;
  }
  const QString first = arguments.first();
  // Explicit help goes to stdout with success. An empty argument list prints the same text to
  // stderr and returns kBadUse.
  if (first == "--help" || first == "-h" || first == "help") {
    Print(context.out, VerbList(context.program));
    return kDone;
  }
  if (first == "--version" || first == "-v") {
    std::fprintf(context.out, "%s %s\n", context.program.toUtf8().constData(), CORVINA_VERSION);
    std::fflush(context.out);
    return kDone;
  }
  Command* command = nullptr;
  for (const std::unique_ptr<Command>& each : Commands()) {
    if (first == QLatin1String(each->Name())) command = each.get();
  }
  if (!command) {
    context.Say(Tr(QT_TRANSLATE_NOOP("CommandLine", "不认识的命令：%1")).arg(first));
    Print(context.err, VerbList(context.program));
    return kBadUse;
  }
  const QStringList rest = arguments.mid(1);
  // Help is checked before parsing, so "share --bogus --help" succeeds, and a value that reads
  // "--help" also shows usage.
  if (rest.contains("--help") || rest.contains("-h")) {
    Print(context.out, command->Usage(context.program));
    return kDone;
  }
  QString problem;
  const std::optional<Options> options = ParseOptions(rest, command->Specs(), &problem);
  if (!options) {
    context.Say(problem);
    Print(context.err, command->Usage(context.program));
    return kBadUse;
  }
  return command->Run(*options, context);
}

}  // namespace corvina::cli
