// What the service's texts must look like before the program puts them into a URL or keeps
// them: plain byte tests, no pattern engine, so nothing about them depends on a locale.
#include <algorithm>
#include <string_view>

#include "netdisk/netdisk.h"
#include "text/ascii.h"

namespace corvina::netdisk {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsLinkCodeChar(char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
}

}  // namespace

bool IsBdstoken(std::string_view text) {
  return text.size() == 32 && std::all_of(text.begin(), text.end(), IsHexDigit);
}

bool IsTaskId(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

bool IsShareLink(std::string_view link, std::string_view host) {
  constexpr std::string_view kScheme = "https://", kPath = "/s/";
  if (host.empty() || link.size() <= kScheme.size() + host.size() + kPath.size()) return false;
  if (link.substr(0, kScheme.size()) != kScheme) return false;
  link.remove_prefix(kScheme.size());
  if (!EqualsIgnoreCase(link.substr(0, host.size()), host)) return false;
  link.remove_prefix(host.size());
  if (link.substr(0, kPath.size()) != kPath) return false;
  link.remove_prefix(kPath.size());
  return std::all_of(link.begin(), link.end(), IsLinkCodeChar);
}

}  // namespace corvina::netdisk
