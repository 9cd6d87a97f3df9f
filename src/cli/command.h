// The command line's verbs: one class per verb, one registry (Commands()), one way of reading
// options. A verb declares its options, says its usage, and runs with what was parsed, through
// the workspace as the windows do; stdout takes its data, stderr its progress and problems.
//
// Exit status of every verb: 0 everything asked for was done, 1 some items were not (or the
// user stopped it), 2 bad use, no session, or no store.
//
// Texts go through Qt's translation (QCoreApplication::translate): the caller made a
// QCoreApplication and installed the language first. SIGINT and SIGTERM are blocked in every
// thread before any exists; a verb that can be stopped waits for them (stop_signals.h).
#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corvina::cli {

inline constexpr int kDone = 0;
inline constexpr int kSomeFailed = 1;
inline constexpr int kBadUse = 2;

class Waiter;

// Where a verb reads and writes, and how it names the program ("corvina" when started as
// `corvina VERB`, else "corvina-cli").
struct Context {
  QString program;
  std::FILE* out = stdout;
  std::FILE* err = stderr;
  std::FILE* in = stdin;
  Waiter* waiter = nullptr;
  // One line (or several) of progress or problem to stderr, each after "<program>: ".
  void Say(const QString& text) const;
};

// One option a verb takes: "--cookies FILE" takes a value, "--yes" does not.
struct OptionSpec {
  const char* name;
  bool takesValue = false;
  bool repeatable = false;
};

// The options as given: each name with its values, in order (a flag has an empty value).
class Options {
 public:
  bool Has(const std::string& name) const { return values_.count(name) > 0; }
  // The value given (the last, for a repeatable one); empty when not given.
  std::string Value(const std::string& name) const;
  std::vector<std::string> Values(const std::string& name) const;
  void Add(const std::string& name, std::string value) {
    values_[name].push_back(std::move(value));
  }

 private:
  std::map<std::string, std::vector<std::string>> values_;
};

// Reads `arguments` ("--name VALUE", "--name=VALUE", "--flag") against `specs`; nothing, with
// `problem` saying why, for an option not in the specs, a missing value, a value given to a
// flag, a second value of an option that takes one, or a bare argument.
std::optional<Options> ParseOptions(const QStringList& arguments,
                                    const std::vector<OptionSpec>& specs, QString* problem);

// How a verb writes its data lines: tab-separated, or one JSON object a line.
enum class Format { Tsv, Json };
// --format tsv|json (tsv when not given); nothing, with `problem`, for any other.
std::optional<Format> FormatOf(const Options& options, QString* problem);
// One data line of `fields` (name, value) to `out`: the values joined by tabs (a text as it is,
// with a tab or line break inside it made a blank; true/false; a number in digits), or a JSON
// object of the fields in order.
using Field = std::pair<std::string, nlohmann::ordered_json>;
void WriteLine(std::FILE* out, Format format, const std::vector<Field>& fields);

class Command {
 public:
  virtual ~Command() = default;
  virtual const char* Name() const = 0;
  // One line for the list of verbs.
  virtual QString Summary() const = 0;
  // The whole usage, as --help prints it; `program` names the program.
  virtual QString Usage(const QString& program) const = 0;
  virtual std::vector<OptionSpec> Specs() const = 0;
  // Runs the verb with its options (already parsed against Specs()); the exit status.
  virtual int Run(const Options& options, const Context& context) = 0;
};

// Every verb, in the order the usage lists them.
const std::vector<std::unique_ptr<Command>>& Commands();

// The whole command line: `arguments` without the program's name, `program` as it names
// itself. Verbs, --help and --version; the exit status.
int Dispatch(const QStringList& arguments, const Context& context);

}  // namespace corvina::cli
