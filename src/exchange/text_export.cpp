/*
 * Renders the export list as GBK text. Lines are converted one at a time through the tables, and
 * the code falls back to one whole-text conversion when any line is not covered.
 */
#include "exchange/text_export.h"

#include "text/encoding.h"

namespace corvina::exchange {

namespace {

void AppendLine(std::string& text, const QueueRow& row, std::string_view separator) {
  for (size_t f = 0; f < kTextFields.size(); ++f) {
    if (f > 0) text += separator;
    text += row[kTextFields[f]];
  }
  text += "\r\n";
}

}  // namespace

std::string BuildTextExport(const std::vector<QueueRow>& exportList, std::string_view separator) {
  size_t estimate = 0;
  for (const QueueRow& row : exportList) {
    for (Column c : kTextFields) estimate += row[c].size();
  }
  std::string bytes;
  // Per row: eight separators between the nine fields, plus CR LF.
  bytes.reserve(estimate + exportList.size() * (8 * separator.size() + 2));
  // Lines are converted one by one; text the tables cannot take is converted as a whole.
  std::string line;
  for (const QueueRow& row : exportList) {
    line.clear();
    AppendLine(line, row, separator);
    // On a miss, `bytes` may hold part of a line, so every line is rebuilt and converted whole
    // instead.
    if (!AppendUtf8AsGbk(bytes, line)) {
      std::string text;
      for (const QueueRow& r : exportList) AppendLine(text, r, separator);
      return Utf8ToGbk(text);
    }
  }
  return bytes;
}

}  // namespace corvina::exchange
