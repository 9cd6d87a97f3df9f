#include "exchange/data_package.h"

#include <algorithm>

#include "text/encoding.h"

namespace corvina::exchange {
namespace {

constexpr std::string_view kOpen = "【";
constexpr std::string_view kClose = "】";
constexpr std::string_view kSeparator = "======";

// Reads one record from `line` starting the search at `from`. On success fills `row`
// (columns per kPackageFields) and returns the position just past its "】"; otherwise
// npos. Splitting at the first separator each time gives the same fields as a lazy
// pattern match: any other split would put the tenth separator further right, and so
// could not find a closing bracket the leftmost split misses.
size_t ReadRecord(std::string_view line, size_t from, QueueRow& row) {
  const size_t open = line.find(kOpen, from);
  if (open == std::string_view::npos) return std::string_view::npos;
  size_t pos = open + kOpen.size();
  for (size_t f = 0; f + 1 < kPackageFields.size(); ++f) {
    const size_t sep = line.find(kSeparator, pos);
    if (sep == std::string_view::npos) return std::string_view::npos;
    row[kPackageFields[f]].assign(line.substr(pos, sep - pos));
    pos = sep + kSeparator.size();
  }
  const size_t close = line.find(kClose, pos);
  if (close == std::string_view::npos) return std::string_view::npos;
  row[kPackageFields.back()].assign(line.substr(pos, close - pos));
  return close + kClose.size();
}

bool IsBlank(std::string_view line) {
  return line.find_first_not_of(" \t\r\v\f") == std::string_view::npos;
}

}  // namespace

namespace {

void AppendRecord(std::string& text, const QueueRow& row) {
  text += kOpen;
  for (size_t f = 0; f < kPackageFields.size(); ++f) {
    if (f > 0) text += kSeparator;
    text += row[kPackageFields[f]];
  }
  text += kClose;
  text += "\r\n";
}

}  // namespace

PackageExport BuildDataPackage(const std::vector<QueueRow>& queue, PackageSelection selection) {
  auto selected = [selection](const QueueRow& row) {
    return selection == PackageSelection::kAll || !IsShared(row);
  };
  PackageExport out;
  size_t estimate = 0;
  for (const QueueRow& row : queue) {
    for (Column c : kPackageFields) estimate += row[c].size();
  }
  out.bytes.reserve(estimate + queue.size() * 70);
  out.exportList.reserve(queue.size());

  // Records are converted one by one; text the tables cannot take is converted as a whole.
  std::string record;
  bool converted = true;
  for (const QueueRow& row : queue) {
    if (!selected(row)) continue;
    record.clear();
    AppendRecord(record, row);
    if (converted) converted = AppendUtf8AsGbk(out.bytes, record);

    QueueRow& listed = out.exportList.emplace_back();
    listed[kNumber] = std::to_string(out.exportList.size());
    for (Column c : {kName, kStatus, kLink, kCode, kShareTime, kAccount, kValidity, kSize}) {
      listed[c] = row[c];
    }
  }
  if (!converted) {
    std::string text;
    for (const QueueRow& row : queue) {
      if (selected(row)) AppendRecord(text, row);
    }
    out.bytes = Utf8ToGbk(text);
  }
  return out;
}

namespace {

// Calls `onLine` with each line, without its line feed, until it returns false.
template <typename F>
bool ForEachLine(std::string_view text, F&& onLine) {
  size_t lineStart = 0;
  while (lineStart < text.size()) {
    size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    if (!onLine(text.substr(lineStart, lineEnd - lineStart))) return false;
    lineStart = lineEnd + 1;
  }
  return true;
}

void ReadLine(std::string_view line, PackageImport& result) {
  bool found = false;
  size_t pos = 0;
  for (;;) {
    QueueRow& row = result.rows.emplace_back();  // filled in place; dropped when no record
    pos = ReadRecord(line, pos, row);
    if (pos == std::string_view::npos) {
      result.rows.pop_back();
      break;
    }
    row[kNumber] = std::to_string(result.rows.size());
    found = true;
  }
  if (!found && !IsBlank(line)) ++result.skippedLines;
}

}  // namespace

PackageImport ParseDataPackage(std::string_view fileBytes) {
  PackageImport result;
  result.rows.reserve(static_cast<size_t>(std::count(fileBytes.begin(), fileBytes.end(), '\n')) + 1);
  // No byte of a multi-byte GB18030 character is a line feed, so lines can be cut first
  // and converted one by one; a file the tables cannot take is converted as a whole.
  std::string line;
  const bool converted = ForEachLine(fileBytes, [&](std::string_view bytes) {
    line.clear();
    if (!AppendGbkAsUtf8(line, bytes)) return false;
    ReadLine(line, result);
    return true;
  });
  if (!converted) {
    result.rows.clear();
    result.skippedLines = 0;
    const std::string text = GbkToUtf8(fileBytes);
    ForEachLine(text, [&](std::string_view utf8) {
      ReadLine(utf8, result);
      return true;
    });
  }
  return result;
}

}  // namespace corvina::exchange
