#include "exchange/data_package.h"

#include <algorithm>

#include "exchange/gbk_tables.h"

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

PackageExport BuildDataPackage(const std::vector<QueueRow>& queue, PackageSelection selection) {
  PackageExport out;
  std::string text;
  size_t estimate = 0;
  for (const QueueRow& row : queue) {
    for (Column c : kPackageFields) estimate += row[c].size();
  }
  text.reserve(estimate + queue.size() * 70);
  out.exportList.reserve(queue.size());
  for (const QueueRow& row : queue) {
    if (selection == PackageSelection::kNotShared && IsShared(row)) continue;
    text += kOpen;
    for (size_t f = 0; f < kPackageFields.size(); ++f) {
      if (f > 0) text += kSeparator;
      text += row[kPackageFields[f]];
    }
    text += kClose;
    text += "\r\n";

    QueueRow& listed = out.exportList.emplace_back();
    listed[kNumber] = std::to_string(out.exportList.size());
    for (Column c : {kName, kStatus, kLink, kCode, kShareTime, kAccount, kValidity, kSize}) {
      listed[c] = row[c];
    }
  }
  out.bytes = Utf8ToGbkFast(text);
  return out;
}

PackageImport ParseDataPackage(std::string_view fileBytes) {
  const std::string text = GbkToUtf8Fast(fileBytes);
  const std::string_view all(text);
  PackageImport result;
  result.rows.reserve(static_cast<size_t>(std::count(all.begin(), all.end(), '\n')) + 1);
  size_t lineStart = 0;
  while (lineStart < all.size()) {
    size_t lineEnd = all.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = all.size();
    const std::string_view line = all.substr(lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;

    bool found = false;
    size_t pos = 0;
    QueueRow row;
    while ((pos = ReadRecord(line, pos, row)) != std::string_view::npos) {
      row[kNumber] = std::to_string(result.rows.size() + 1);
      result.rows.push_back(std::move(row));
      row = QueueRow{};
      found = true;
    }
    if (!found && !IsBlank(line)) ++result.skippedLines;
  }
  return result;
}

}  // namespace corvina::exchange
