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

}  // namespace corvina::exchange
