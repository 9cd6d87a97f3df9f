// Text conversions and small text functions shared by the transport and the readers.
//
// Inside the program every text is UTF-8 in a std::string. GBK appears only at the edges:
// files the user exports or imports and the URL-encoding mode that asks for GBK bytes.
// Characters outside GBK are written in GB18030's four-byte form so nothing turns into "?";
// reading accepts all of GB18030.
#pragma once

#include <string>
#include <string_view>

#include "text/gbk.h"   // Utf8ToGbk, GbkToUtf8 and their Append forms
#include "text/utf8.h"  // IsValidUtf8, ToValidUtf8

namespace corvina {

// --- Conversions named after the platform calls they replace ----------------------------
// Program text to UTF-16 code units followed by one zero unit; an empty text gives an
// empty block (no terminator).
std::u16string AnsiToUtf16(std::string_view text);
// UTF-16 code units (ending at the first zero unit, if any) to program text. A lone
// surrogate becomes U+FFFD.
std::string Utf16ToAnsi(std::u16string_view units);
// Program text as UTF-8 bytes, ending at the first zero byte; invalid sequences become
// U+FFFD.
std::string AnsiToUtf8(std::string_view text);

// Percent-encoding. The bytes encoded are the text's GBK bytes, or its UTF-8 bytes when
// `utf8` is set. With `keepUnreserved` clear every byte is escaped; with it set, A-Z a-z
// 0-9 "-" "." pass through and everything else (space as %20) is escaped. Upper-case hex.
std::string UrlEncode(std::string_view text, bool keepUnreserved = false, bool utf8 = false);

// Resolves the escapes of a JSON string value as the service sends it: \uXXXX (surrogate
// pairs joined), \/ \\ \" \b \f \n \r \t. Anything else, "%" sequences included, is kept
// as it is; an invalid escape is kept literally.
std::string UnescapeUnicode(std::string_view text);

// Decodes bytes by a charset name as web pages declare it (utf-8, gbk, gb2312, gb18030,
// big5, shift_jis, euc-kr, iso-8859-x, windows-125x, "unicode" = UTF-16LE, ...). Names
// are matched without regard to case. An unknown name reads the bytes as GBK.
std::string DecodeWithCharset(std::string_view bytes, std::string_view charset);

// The text left of the first `separator` found from byte position `start` (1-based; below
// 1 counts as 1), counted from the text's first byte. Empty when not found.
std::string TextBefore(std::string_view text, std::string_view separator, int start = 1,
                       bool ignoreCase = false);
// The text between `left` (searched from `start`) and the next `right` after it. In both
// delimiters "#引号" stands for a double quote. Empty when either is not found.
std::string TextBetween(std::string_view text, std::string_view left, std::string_view right,
                        int start = 1, bool ignoreCase = false);

}  // namespace corvina
