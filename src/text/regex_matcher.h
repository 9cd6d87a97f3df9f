// Regular-expression searches over program text (UTF-8), the way every response, page and
// data package is read: run one pattern over the whole subject, keep every match, then read
// group g of match m.
//
// Options are fixed for every search: case-insensitive, multi-line (^ and $ at line breaks),
// all matches. "." matches anything but a line feed (a carriage return is matched). Matching
// is by character, so one Chinese character is one ".". Failures never throw: every reader
// then gives its empty answer.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace corvina {

class RegexMatcher {
 public:
  RegexMatcher();
  ~RegexMatcher();
  RegexMatcher(RegexMatcher&&) noexcept;
  RegexMatcher& operator=(RegexMatcher&&) noexcept;
  RegexMatcher(const RegexMatcher&) = delete;
  RegexMatcher& operator=(const RegexMatcher&) = delete;

  // Runs `pattern` over `subject`. True when the pattern compiled and the search ran (also
  // with no match); false when the pattern does not compile. Replaces the previous result.
  // A search that hits the engine's match or depth limit keeps the matches found so far.
  // A subject that is not valid UTF-8 is searched with U+FFFD in place of each bad sequence;
  // matches and ReplaceAll then refer to that repaired text. A subject of 4 GiB or more is not
  // searched (false).
  bool Search(std::string_view pattern, std::string_view subject);

  // Indices count from 1. Out of range, or a group that took no part: "".
  int MatchCount() const;
  std::string SubMatch(int match, int group) const;
  std::string MatchText(int match) const;
  // Capture groups of the first match; 0 when there is no match.
  int GroupCount() const;
  // The last subject with every match replaced; "$1".."$99" stand for groups, "$&" for the
  // match, "$$" for a dollar sign.
  std::string ReplaceAll(std::string_view replacement) const;
  // The pattern of the last search; "" before the first.
  std::string PatternText() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace corvina
