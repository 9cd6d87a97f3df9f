#include "http/key_logs.h"

#include <stdlib.h>

#include <array>

#include "text/ascii.h"

namespace corvina {
namespace {

constexpr std::array<const char*, 3> kKeyLogVariables = {"SSLKEYLOGFILE", "GNUTLS_KEYLOGFILE",
                                                         "QTWEBENGINE_REMOTE_DEBUGGING"};
constexpr std::array<std::string_view, 4> kKeyLogSwitches = {
    "ssl-key-log-file", "log-net-log", "remote-debugging-port", "remote-debugging-pipe"};
constexpr const char* kChromiumFlags = "QTWEBENGINE_CHROMIUM_FLAGS";

// One argument with its quotes dropped, as Chromium receives it.
std::string Unquoted(std::string_view written) {
  std::string out;
  for (const char c : written) {
    if (c != '"') out += c;
  }
  return out;
}

bool IsKeyLogSwitch(std::string_view argument) {
  // Chromium takes "--name", "--name=value" and, on POSIX, "-name=value".
  if (argument.substr(0, 2) == "--") {
    argument.remove_prefix(2);
  } else if (argument.substr(0, 1) == "-") {
    argument.remove_prefix(1);
  } else {
    return false;
  }
  const std::string name = ToLowerAscii(argument.substr(0, argument.find('=')));
  for (const std::string_view banned : kKeyLogSwitches) {
    if (name == banned) return true;
  }
  return false;
}

// The switch list without the key-log switches; `removed` tells whether there were any.
std::string FilterSwitches(std::string_view chromiumFlags, bool& removed) {
  removed = false;
  std::string kept;
  std::size_t pos = 0;
  while (pos < chromiumFlags.size()) {
    if (chromiumFlags[pos] == ' ') {
      ++pos;
      continue;
    }
    // An argument runs to the next space outside double quotes.
    std::size_t end = pos;
    bool quoted = false;
    while (end < chromiumFlags.size() && (quoted || chromiumFlags[end] != ' ')) {
      if (chromiumFlags[end] == '"') quoted = !quoted;
      ++end;
    }
    const std::string_view written = chromiumFlags.substr(pos, end - pos);
    if (IsKeyLogSwitch(Unquoted(written))) {
      removed = true;
    } else {
      if (!kept.empty()) kept += ' ';
      kept += written;
    }
    pos = end;
  }
  return kept;
}

}  // namespace

std::string WithoutKeyLogSwitches(std::string_view chromiumFlags) {
  bool removed = false;
  return FilterSwitches(chromiumFlags, removed);
}

void RemoveKeyLogSettings() {
  for (const char* name : kKeyLogVariables) {
    if (::getenv(name) != nullptr) ::unsetenv(name);
  }
  if (const char* flags = ::getenv(kChromiumFlags)) {
    bool removed = false;
    const std::string kept = FilterSwitches(flags, removed);
    if (!removed) return;
    if (kept.empty()) {
      ::unsetenv(kChromiumFlags);
    } else {
      ::setenv(kChromiumFlags, kept.c_str(), 1);
    }
  }
}

}  // namespace corvina
