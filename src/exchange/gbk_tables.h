// Table-driven forms of Utf8ToGbk and GbkToUtf8 for the large export and import files.
// The tables are built once from those two functions themselves, so the results are the
// same byte for byte; any input the tables do not cover (ill-formed UTF-8, bytes that do
// not form a GB18030 character) goes to the original function as a whole.
#pragma once

#include <string>
#include <string_view>

namespace corvina::exchange {

std::string Utf8ToGbkFast(std::string_view utf8);
std::string GbkToUtf8Fast(std::string_view bytes);

// Append the conversion of one piece. False when the piece holds something the tables do
// not cover; `out` may then hold part of it, and the caller converts the whole text with
// Utf8ToGbk / GbkToUtf8 instead. Pieces of well-formed text convert independently, so
// converting piece by piece gives the same bytes as converting the whole.
bool AppendUtf8AsGbk(std::string& out, std::string_view utf8);
bool AppendGbkAsUtf8(std::string& out, std::string_view bytes);

}  // namespace corvina::exchange
