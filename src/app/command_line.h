// What the program does with its arguments before any window system exists, so that every
// answer here works without a display and as any user:
//   corvina VERB ...        hands over to the command line program, corvina-cli, beside it;
//   corvina --version/-v, corvina --help/-h   print and end;
//   any argument it does not know   says so and ends with status 2.
// Qt's own options (-platform, -style, ...) are let through to the window system. Texts go
// through Qt's translation, context "CommandLine": the caller makes a QCoreApplication and
// installs the language first.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace corvina::app {

// What the arguments (no verb) ask for.
struct StartRequest {
  enum class What { Start, Version, Help, BadUse };
  What what = What::Start;
  bool demo = false;
  std::string badArgument;  // BadUse: the first argument that is not understood
};
StartRequest ReadStartArguments(int argc, char** argv);

std::string VersionText();
std::string HelpText(const std::string& program);

// Prints the answer to a request that is not Start (the version or help to `out`, bad use to
// `err`) and gives the exit status; nothing for Start.
std::optional<int> AnswerWithoutDisplay(const StartRequest& request, const std::string& program,
                                        std::FILE* out, std::FILE* err);

// The first argument names a verb of the command line (it is not an option).
bool NamesVerb(int argc, char** argv);
// Replaces this process with corvina-cli, given the same arguments (argv[0] stays, so its
// texts name the program as it was called). Returns only when that could not be done: the
// errno, and the path tried last in `tried`.
int HandOverToCommandLine(char** argv, std::string* tried);

}  // namespace corvina::app
