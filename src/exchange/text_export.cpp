#include "exchange/text_export.h"

#include "exchange/gbk_tables.h"

namespace corvina::exchange {

std::string BuildTextExport(const std::vector<QueueRow>& exportList, std::string_view separator) {
  std::string text;
  size_t estimate = 0;
  for (const QueueRow& row : exportList) {
    for (Column c : kTextFields) estimate += row[c].size();
  }
  text.reserve(estimate + exportList.size() * (8 * separator.size() + 2));
  for (const QueueRow& row : exportList) {
    for (size_t f = 0; f < kTextFields.size(); ++f) {
      if (f > 0) text += separator;
      text += row[kTextFields[f]];
    }
    text += "\r\n";
  }
  return Utf8ToGbkFast(text);
}

}  // namespace corvina::exchange
