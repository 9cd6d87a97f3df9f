#include "exchange/text_export.h"

#include "http/encoding.h"

namespace corvina::exchange {

std::string BuildTextExport(const std::vector<QueueRow>& exportList, std::string_view separator) {
  std::string text;
  for (const QueueRow& row : exportList) {
    for (size_t f = 0; f < kTextFields.size(); ++f) {
      if (f > 0) text += separator;
      text += row[kTextFields[f]];
    }
    text += "\r\n";
  }
  return Utf8ToGbk(text);
}

}  // namespace corvina::exchange
