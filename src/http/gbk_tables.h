// Table-driven GBK (GB18030) conversion behind Utf8ToGbk, GbkToUtf8 and the Append forms
// of encoding.h. The tables are built once from the iconv converters below, so both paths
// give the same bytes; input the tables do not cover goes to iconv.
#pragma once

#include <string>
#include <string_view>

namespace corvina::detail {

// The iconv conversions themselves: the reference the tables are built from.
std::string IconvUtf8ToGbk(std::string_view utf8);
std::string IconvGbkToUtf8(std::string_view bytes);

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace corvina::detail
