// GBK at the program's edges: files the user exports or imports and the URL-encoding mode
// that asks for GBK bytes. Written as GB18030, so characters outside GBK take its four-byte
// form and nothing turns into "?"; reading accepts all of GB18030. Table-driven, the tables
// built once from iconv itself, so both paths give the same bytes.
#pragma once

#include <string>
#include <string_view>

namespace corvina {

// UTF-8 to GB18030 bytes (identical to GBK for every character GBK has). Invalid UTF-8
// bytes become "?".
std::string Utf8ToGbk(std::string_view utf8);
// GBK / GB18030 bytes to UTF-8. Bytes that do not form a character become U+FFFD.
std::string GbkToUtf8(std::string_view bytes);
// Append the conversion of one piece of text to `out`, for large files converted line by
// line. False when the piece holds something only the whole-text conversion handles
// (ill-formed input, a character without a code); `out` may then hold part of it and the
// caller converts the whole text with the functions above instead.
bool AppendUtf8AsGbk(std::string& out, std::string_view utf8);
bool AppendGbkAsUtf8(std::string& out, std::string_view bytes);

}  // namespace corvina
