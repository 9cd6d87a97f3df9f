// What the program does without a display: the options that only print something, answered
// before the window system or the browser starts (so they work without a display and as any
// user), and the share command (share_command.h). Their texts go through Qt's translation,
// context "CommandLine": the caller makes a QCoreApplication and installs the language first.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace corvina::app {

std::string VersionText();
std::string HelpText(const std::string& program);

// True when the arguments ask for --version or --help (-v, -h) before a "--".
bool AsksForInfo(int argc, char** argv);
// When the arguments ask for --version or --help (-v, -h), prints the answer to `out` and
// returns the exit code; otherwise returns nothing and the program starts as usual.
std::optional<int> AnswerInfoOptions(int argc, char** argv, std::FILE* out);

}  // namespace corvina::app
