// The options that only print something: answered before the window system or the browser
// starts, so they work without a display and as any user.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace corvina::app {

std::string VersionText();
std::string HelpText(const std::string& program);

// When the arguments ask for --version or --help (-v, -h), prints the answer to `out` and
// returns the exit code; otherwise returns nothing and the program starts as usual.
std::optional<int> AnswerInfoOptions(int argc, char** argv, std::FILE* out);

}  // namespace corvina::app
