// Running the readers we did not write (Debian's python3 with xlrd, openpyxl or csv, and
// LibreOffice when installed) on the files the exports write.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace corvina::exchange::testing {

struct CommandResult {
  int status = -1;
  std::string out;
};

inline CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[1 << 16];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
  result.status = pclose(pipe);
  return result;
}

inline std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char ch : text) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

// A python3 that has `module`: the Debian python3 carries the Debian modules; a python3
// earlier on PATH may not.
inline std::optional<std::string> PythonWith(const std::string& module) {
  for (const char* candidate : {"/usr/bin/python3", "python3"}) {
    if (RunCommand(std::string(candidate) + " -c 'import " + module + "' 2>/dev/null").status ==
        0) {
      return candidate;
    }
  }
  return std::nullopt;
}

// What inspect_zip.py (Python's zipfile and xml.etree) finds in the archive at `path`: the
// JSON it prints, or its complaint with a non-zero status. `options` as the script takes them.
inline CommandResult InspectZip(const std::string& path, const std::string& options = "") {
  const auto python = PythonWith("zipfile");
  if (!python) return {-1, "python3 is missing"};
  return RunCommand(*python + " " + ShellQuote(CORVINA_ZIP_INSPECT_SCRIPT) + " " +
                    ShellQuote(path) + " " + options + " 2>&1");
}

inline std::optional<std::string> LibreOffice() {
  for (const char* candidate : {"soffice", "libreoffice"}) {
    const CommandResult found = RunCommand(std::string("command -v ") + candidate + " 2>/dev/null");
    if (found.status == 0 && !found.out.empty()) return candidate;
  }
  return std::nullopt;
}

// Splits LibreOffice's CSV (every field quoted, "" inside quotes, fields may hold line ends).
inline std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (quoted) {
      if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (ch == '"') {
        quoted = false;
      } else {
        field += ch;
      }
    } else if (ch == '"') {
      quoted = true;
    } else if (ch == ',') {
      rows.back().push_back(field);
      field.clear();
    } else if (ch == '\n' || ch == '\r') {
      if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      rows.back().push_back(field);
      field.clear();
      rows.emplace_back();
    } else {
      field += ch;
    }
  }
  if (!field.empty() || !rows.back().empty()) rows.back().push_back(field);
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

// LibreOffice's CSV of the first sheet of `book`, written into `folder`: 44 = comma, 34 =
// double quote, 76 = UTF-8, 1 = start at row 1; every text cell quoted.
inline std::optional<std::vector<std::vector<std::string>>> LibreOfficeCsv(
    const std::string& office, const std::string& book, const std::string& folder,
    std::string& messages) {
  const CommandResult convert = RunCommand(
      office + " -env:UserInstallation=file://" + folder + "/profile" +
      " --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true' --outdir " +
      ShellQuote(folder + "/csv") + " " + ShellQuote(book) + " 2>&1");
  messages = convert.out;
  if (convert.status != 0) return std::nullopt;
  std::string stem = book.substr(book.rfind('/') + 1);
  stem = stem.substr(0, stem.rfind('.'));
  FILE* file = fopen((folder + "/csv/" + stem + ".csv").c_str(), "rb");
  if (!file) return std::nullopt;
  std::string text;
  char buffer[1 << 16];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
  fclose(file);
  return ParseCsv(text);
}

}  // namespace corvina::exchange::testing
