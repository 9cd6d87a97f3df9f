// iconv behind the text conversions: the converter object, and the GB18030 conversions the
// fast tables of gbk.cpp are built from and checked against. Internal to the text library
// and its tests.
#pragma once

#include <iconv.h>

#include <cerrno>

#include <string>
#include <string_view>

namespace corvina::detail {

// "GBK" as the program writes and reads it: GB18030, identical to GBK for every character
// GBK has, with four-byte codes for the rest.
inline constexpr const char* kGbkCharset = "GB18030";

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of `in`. Each input byte that does not start a convertible character is
  // skipped and `onBad` appended in its place; an incomplete sequence at the end gives one
  // `onBad`.
  std::string Convert(std::string_view in, std::string_view onBad) {
    std::string out;
    out.reserve(in.size() * 2 + 16);
    char buf[4096];
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    while (srcLeft > 0) {
      char* dst = buf;
      size_t dstLeft = sizeof buf;
      const size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      const int err = errno;
      out.append(buf, static_cast<size_t>(dst - buf));
      if (r != static_cast<size_t>(-1) || err == E2BIG) continue;
      if (err == EILSEQ) {
        out.append(onBad);
        ++src;
        --srcLeft;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        continue;
      }
      // EINVAL: the input ends inside a character.
      out.append(onBad);
      break;
    }
    char* dst = buf;  // write what a stateful encoding still holds
    size_t dstLeft = sizeof buf;
    iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
    out.append(buf, static_cast<size_t>(dst - buf));
    return out;
  }

 private:
  iconv_t cd_;
};

// The iconv conversions themselves: the reference the tables are built from.
std::string IconvUtf8ToGbk(std::string_view utf8);
std::string IconvGbkToUtf8(std::string_view bytes);

}  // namespace corvina::detail
