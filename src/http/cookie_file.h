// A cookie file in the Netscape format, the one browsers' cookie-export extensions, curl and
// wget write: one cookie a line, seven fields separated by tabs (domain, whether sub-domains
// match, path, secure, expiry in seconds since 1970 with 0 for a session cookie, name,
// value); "#HttpOnly_" before the domain marks an HttpOnly cookie; other lines starting with
// "#" and blank lines are comments.
//
// The file holds a signed-in session, so it is read only when nobody but its owner can read
// it: a regular file owned by the user running the program, without any group or other
// permission bit. Nothing of its contents ever appears in a problem: a malformed line is named
// by its number only.
#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <vector>

#include "http/cookies.h"

namespace corvina {

struct CookieFileRead {
  enum class Problem {
    None,
    Unreadable,      // missing, or could not be opened or read
    NotRegularFile,  // a folder, a device, a pipe ...
    NotOwned,        // another user owns it
    NotPrivate,      // group or others may read or write it
    TooLarge,        // longer than kMaxCookieFileBytes
    Malformed,       // `line` is not a cookie line
  };
  Problem problem = Problem::None;
  int line = 0;   // Malformed: the first line that could not be read, from 1
  int error = 0;  // Unreadable: the errno of the failed call
  // Cookies whose expiry has not passed, in file order. Expired ones are left out and counted.
  std::vector<Cookie> cookies;
  int expired = 0;
};

// A cookie file is a few kilobytes; anything this long is not one.
inline constexpr std::size_t kMaxCookieFileBytes = std::size_t{1} << 20;

// Reads the lines of a cookie file's text; `now` decides which cookies have expired.
CookieFileRead ParseCookieFile(std::string_view text, std::time_t now);
// Opens the file, checks who may read it, and reads it.
CookieFileRead ReadCookieFile(const std::filesystem::path& path, std::time_t now);

}  // namespace corvina
