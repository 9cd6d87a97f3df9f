// libFuzzer entry for the cookie texts. The input splits at NUL bytes: the first two parts are
// the old and the new cookie text for MergeCookies; each line of the third is a Set-Cookie value
// taken from one of a few URLs (chosen by the line's length) into a jar for any host and one
// for pan.example.com, after which the Cookie lines for those URLs are built.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "http/cookies.h"

namespace {

std::vector<std::string_view> Split(std::string_view text, char separator, std::size_t most) {
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < most) {
    const std::size_t at = text.find(separator);
    if (at == std::string_view::npos) break;
    parts.push_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  parts.push_back(text);
  return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvina;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto parts = Split(input, '\0', 3);
  parts.resize(3);

  std::string old(parts[0]);
  std::string newer(parts[1]);
  const std::string merged = MergeCookies(old, newer);
  CORVINA_FUZZ_CHECK(merged == old);
  CORVINA_FUZZ_CHECK(newer.find(' ') == std::string::npos);
  CookieName(parts[0]);
  RemoveDuplicates(parts[1], ";");

  static const std::vector<std::string_view> kUrls = {
      "https://pan.example.com/api/list?dir=%2F", "http://pan.example.com/",
      "https://example.com/a/b", "https://127.0.0.1:8443/x", "http://h.test"};
  CookieJar any;
  CookieJar forHost("pan.example.com");
  for (const std::string_view line : Split(parts[2], '\n', 64)) {
    const std::string_view url = kUrls[line.size() % kUrls.size()];
    StoreSetCookie(any, line, url);
    StoreSetCookie(forHost, line, url);
  }
  for (const CookieJar* jar : {&any, &forHost}) {
    for (const std::string_view url : kUrls) {
      const std::string header = CookieHeaderFor(*jar, url);
      CORVINA_FUZZ_CHECK(header.find('\r') == std::string::npos);
      CORVINA_FUZZ_CHECK(header.find('\n') == std::string::npos);
    }
    for (const Cookie& cookie : jar->Snapshot()) {
      CORVINA_FUZZ_CHECK(cookie.name.size() + cookie.value.size() <= CookieJar::kMaxCookieBytes);
    }
  }
  return 0;
}
