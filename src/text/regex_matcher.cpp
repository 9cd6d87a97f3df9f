#define PCRE2_CODE_UNIT_WIDTH 8
#include "text/regex_matcher.h"

#include <pcre2.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "text/encoding.h"

namespace corvina {
namespace {

// Limits that make a runaway pattern give up instead of hanging the listing thread. A search
// that reaches one keeps the matches it found before.
constexpr uint32_t kMatchLimit = 5'000'000;
constexpr uint32_t kDepthLimit = 250'000;
constexpr uint32_t kHeapLimitKiB = 256 * 1024;
constexpr size_t kJitStackStart = 32 * 1024;
constexpr size_t kJitStackMax = 4 * 1024 * 1024;

template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const {
    if (p) Free(p);
  }
};
using CodePtr = std::unique_ptr<pcre2_code, Deleter<pcre2_code, pcre2_code_free>>;
using CompileContextPtr =
    std::unique_ptr<pcre2_compile_context,
                    Deleter<pcre2_compile_context, pcre2_compile_context_free>>;
using MatchContextPtr =
    std::unique_ptr<pcre2_match_context, Deleter<pcre2_match_context, pcre2_match_context_free>>;
using MatchDataPtr =
    std::unique_ptr<pcre2_match_data, Deleter<pcre2_match_data, pcre2_match_data_free>>;
using JitStackPtr =
    std::unique_ptr<pcre2_jit_stack, Deleter<pcre2_jit_stack, pcre2_jit_stack_free>>;

// Match offsets are stored in 32 bits: a listing or data package holds hundreds of thousands
// of matches, and half the memory is half the page faults on the first search.
using Offset = uint32_t;
constexpr Offset kUnset = std::numeric_limits<Offset>::max();
constexpr size_t kMaxSubject = kUnset - 1;

// Length of the UTF-8 character that starts with byte `b` (the subject is valid UTF-8).
size_t CharLength(unsigned char b) {
  if (b < 0xC0) return 1;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  return 4;
}

}  // namespace

struct RegexMatcher::State {
  std::string pattern;
  bool searched = false;  // the last Search compiled its pattern and ran
  std::string subject;
  int groups = 0;  // capture groups of the pattern
  // Per match, (groups + 1) pairs of byte offsets into `subject`; kUnset for a group that took
  // no part.
  std::vector<Offset> offsets;
  size_t matchCount = 0;

  // The compiled form of `pattern`, kept while the same pattern is searched again.
  CodePtr code;
  std::string compiledPattern;

  const Offset* Pair(int match, int group) const {
    if (match < 1 || static_cast<size_t>(match) > matchCount || group < 0 || group > groups) {
      return nullptr;
    }
    const Offset* p = offsets.data() + (static_cast<size_t>(match) - 1) * (groups + 1) * 2 +
                      static_cast<size_t>(group) * 2;
    if (p[0] == kUnset || p[1] == kUnset || p[0] > p[1]) return nullptr;
    return p;
  }
  std::string Text(int match, int group) const {
    const Offset* p = Pair(match, group);
    return p ? subject.substr(p[0], p[1] - p[0]) : std::string();
  }

  bool Compile(std::string_view text) {
    if (code && compiledPattern == text) return true;
    code.reset();
    compiledPattern.clear();
    CompileContextPtr ccontext(pcre2_compile_context_create(nullptr));
    if (!ccontext) return false;
    // "." and "$" treat only LF as a line break: a CR is an ordinary character.
    pcre2_set_newline(ccontext.get(), PCRE2_NEWLINE_LF);
    // Patterns are written in the script dialect: "\u4e2d" is a character, "[]" and "[^]" are
    // classes. (An escaped punctuation mark such as "\&" is the mark itself in both dialects.)
    const uint32_t options = PCRE2_UTF | PCRE2_CASELESS | PCRE2_MULTILINE | PCRE2_ALT_BSUX |
                             PCRE2_ALLOW_EMPTY_CLASS |
                             // "\C" could end a match inside a character; the loop below relies on
                             // every offset being a character boundary.
                             PCRE2_NEVER_BACKSLASH_C;
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), options,
                             &error, &errorOffset, ccontext.get()));
    if (!code) return false;
    pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);  // without JIT the interpreter runs
    compiledPattern.assign(text);
    return true;
  }

  // After the first match: room for as many more as the subject would hold if they were all
  // alike, so that the offsets are not copied over and over while they grow. Never more than
  // the subject's own size.
  void ReserveFor(size_t firstEnd, size_t length) {
    const size_t perMatch = static_cast<size_t>(groups + 1) * 2;
    const size_t estimate = length / std::max<size_t>(firstEnd, 1) + 16;
    const size_t cap = length / sizeof(Offset) + perMatch;
    try {
      offsets.reserve(std::min(estimate * perMatch, cap));
    } catch (const std::bad_alloc&) {
      // Only a head start; the vector still grows as it needs.
    }
  }

  void Run() {
    uint32_t captures = 0;
    pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &captures);
    groups = static_cast<int>(captures);
    MatchDataPtr data(pcre2_match_data_create_from_pattern(code.get(), nullptr));
    MatchContextPtr mcontext(pcre2_match_context_create(nullptr));
    JitStackPtr jitStack(pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr));
    if (!data || !mcontext) return;
    pcre2_set_match_limit(mcontext.get(), kMatchLimit);
    pcre2_set_depth_limit(mcontext.get(), kDepthLimit);
    pcre2_set_heap_limit(mcontext.get(), kHeapLimitKiB);
    if (jitStack) pcre2_jit_stack_assign(mcontext.get(), nullptr, jitStack.get());

    const auto* s = reinterpret_cast<PCRE2_SPTR>(subject.data());
    const size_t length = subject.size();
    const size_t pairs = static_cast<size_t>(groups) + 1;
    // The subject was made valid UTF-8 once; checking it again on every call would make a
    // search over all matches quadratic in the subject's length.
    size_t start = 0;
    while (start <= length) {
      const int rc =
          pcre2_match(code.get(), s, length, start, PCRE2_NO_UTF_CHECK, data.get(), mcontext.get());
      if (rc < 0) break;  // no further match, or a limit was reached: keep what we have
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
      const uint32_t available = pcre2_get_ovector_count(data.get());
      for (size_t i = 0; i < pairs; ++i) {
        const bool set = i < available && i < static_cast<size_t>(rc);
        offsets.push_back(set ? static_cast<Offset>(ov[2 * i]) : kUnset);
        offsets.push_back(set ? static_cast<Offset>(ov[2 * i + 1]) : kUnset);
      }
      if (++matchCount == 1) ReserveFor(ov[1], length);
      const size_t matchStart = ov[0];
      const size_t matchEnd = ov[1];
      if (matchEnd > matchStart && matchEnd > start) {
        start = matchEnd;
      } else {
        // An empty match: go on one whole character later, as the script engines do.
        const size_t at = std::max(matchEnd, start);
        if (at >= length) break;
        start = at + CharLength(static_cast<unsigned char>(subject[at]));
      }
    }
  }
};

RegexMatcher::RegexMatcher() : state_(std::make_unique<State>()) {}
RegexMatcher::~RegexMatcher() = default;
RegexMatcher::RegexMatcher(RegexMatcher&&) noexcept = default;
RegexMatcher& RegexMatcher::operator=(RegexMatcher&&) noexcept = default;

bool RegexMatcher::Search(std::string_view pattern, std::string_view subject) {
  if (!state_) state_ = std::make_unique<State>();
  State& st = *state_;
  st.pattern.assign(pattern);
  st.searched = false;
  st.subject.clear();
  st.offsets.clear();
  st.matchCount = 0;
  st.groups = 0;
  try {
    if (!st.Compile(pattern)) return false;
    // Invalid UTF-8 is searched as the text it stands for, with U+FFFD in place of the bad
    // bytes; offsets, matches and ReplaceAll then refer to that repaired text.
    if (IsValidUtf8(subject)) {
      st.subject.assign(subject);
    } else {
      st.subject = ToValidUtf8(subject);
    }
    if (st.subject.size() > kMaxSubject) {  // beyond what the offsets can address
      std::string().swap(st.subject);
      return false;
    }
    st.searched = true;
    st.Run();
  } catch (const std::bad_alloc&) {
    // Out of memory with a huge result: keep the matches collected so far.
    const size_t pairs = static_cast<size_t>(st.groups) + 1;
    st.offsets.resize(st.matchCount * pairs * 2);
  }
  return st.searched;
}

int RegexMatcher::MatchCount() const { return state_ ? static_cast<int>(state_->matchCount) : 0; }

std::string RegexMatcher::SubMatch(int match, int group) const {
  if (!state_ || group < 1) return {};
  return state_->Text(match, group);
}

std::string RegexMatcher::MatchText(int match) const {
  return state_ ? state_->Text(match, 0) : std::string();
}

int RegexMatcher::GroupCount() const {
  return state_ && state_->matchCount > 0 ? state_->groups : 0;
}

std::string RegexMatcher::ReplaceAll(std::string_view replacement) const {
  if (!state_ || !state_->searched) return {};
  const State& st = *state_;
  const std::string& s = st.subject;
  std::string out;
  out.reserve(s.size());
  size_t copied = 0;
  for (size_t m = 1; m <= st.matchCount; ++m) {
    const Offset* whole = st.Pair(static_cast<int>(m), 0);
    if (!whole || whole[0] < copied) continue;
    out.append(s, copied, whole[0] - copied);
    for (size_t i = 0; i < replacement.size(); ++i) {
      const char c = replacement[i];
      if (c != '$' || i + 1 >= replacement.size()) {
        out += c;
        continue;
      }
      const char n = replacement[i + 1];
      if (n == '$') {
        out += '$';
        ++i;
      } else if (n == '&') {
        out.append(s, whole[0], whole[1] - whole[0]);
        ++i;
      } else if (n == '`') {
        out.append(s, 0, whole[0]);
        ++i;
      } else if (n == '\'') {
        out.append(s, whole[1], std::string::npos);
        ++i;
      } else if (n >= '0' && n <= '9') {
        // "$nn" when group nn exists, else "$n" when group n exists, else the text as written.
        int group = -1;
        size_t used = 0;
        if (i + 2 < replacement.size() && replacement[i + 2] >= '0' && replacement[i + 2] <= '9') {
          const int two = (n - '0') * 10 + (replacement[i + 2] - '0');
          if (two >= 1 && two <= st.groups) {
            group = two;
            used = 2;
          }
        }
        if (group < 0 && n != '0' && n - '0' <= st.groups) {
          group = n - '0';
          used = 1;
        }
        if (group < 0) {
          out += c;
          continue;
        }
        if (const Offset* g = st.Pair(static_cast<int>(m), group)) {
          out.append(s, g[0], g[1] - g[0]);
        }
        i += used;
      } else {
        out += c;
      }
    }
    copied = whole[1];
  }
  out.append(s, copied, std::string::npos);
  return out;
}

std::string RegexMatcher::PatternText() const { return state_ ? state_->pattern : std::string(); }

}  // namespace corvina
