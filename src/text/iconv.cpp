/*
 * Whole-text GB18030 conversions through iconv: empty input, or a converter that will not open,
 * gives an empty string, and bad input bytes become "?" or U+FFFD.
 */
#include "text/iconv.h"

#include <cerrno>

namespace corvina::detail {

std::string IconvUtf8ToGbk(std::string_view utf8) {
  if (utf8.empty()) return {};
  Iconv cv(kGbkCharset, "UTF-8");
  if (!cv.ok()) return {};
  return cv.Convert(utf8, "?");
}

std::string IconvGbkToUtf8(std::string_view bytes) {
  if (bytes.empty()) return {};
  Iconv cv("UTF-8", kGbkCharset);
  if (!cv.ok()) return {};
  return cv.Convert(bytes, "\xEF\xBF\xBD");
}

}  // namespace corvina::detail
