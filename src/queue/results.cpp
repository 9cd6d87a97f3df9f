/*
 * Builds the values that share results are kept as. The predicates sort failures into unknown
 * results and run-ending answers, RowResult's factories set only the fields their kind uses, and
 * FailureKey folds failures into countable keys that RunCounts tallies.
 */
#include "queue/results.h"

namespace corvina::queue {

using Kind = netdisk::Failure::Kind;

bool ResultUnknown(const netdisk::Failure& failure) {
  // requestSent must be set: a timeout or cancel before sending makes a plain failure.
  return failure.requestSent &&
         (failure.kind == Kind::Timeout || failure.kind == Kind::BrokenOff ||
          failure.kind == Kind::Cancelled);
}

bool EndsSession(const netdisk::Failure& failure) {
  if (failure.kind != Kind::ServiceErrno) return false;
  const long n = failure.number;
  // 132 is in this set, so a security-check answer ends a run like a lost sign-in.
  return n == 3 || n == -6 || n == -1 || n == 132 || n == 9100 || n == 9200 || n == 9300 ||
         n == 9400 || n == 9500;
}

bool SignInLost(const netdisk::Failure& failure) {
  return failure.kind == Kind::ServiceErrno && (failure.number == 3 || failure.number == -6);
}

bool SecurityCheckWanted(const netdisk::Failure& failure) {
  return failure.kind == Kind::ServiceErrno && failure.number == 132;
}

RowResult RowResult::Shared(WallTime at, std::string link, std::string code,
                            std::uint64_t shareId) {
  RowResult r;
  r.kind = Kind::Shared;
  r.at = at;
  r.link = std::move(link);
  r.code = std::move(code);
  r.shareId = shareId;
  return r;
}

RowResult RowResult::FromFailure(WallTime at, netdisk::Failure failure) {
  RowResult r;
  // Whether the row counts as failed or unknown is decided here, by ResultUnknown.
  r.kind = ResultUnknown(failure) ? Kind::Unknown : Kind::Failed;
  r.at = at;
  r.failure = std::move(failure);
  return r;
}

RowResult RowResult::Skipped(WallTime at) {
  RowResult r;
  r.kind = Kind::Skipped;
  r.at = at;
  return r;
}

RowResult RowResult::AsStored(std::string text) {
  RowResult r;
  r.kind = Kind::AsStored;
  r.storedText = std::move(text);
  return r;
}

FailureKey FailureKey::Of(const netdisk::Failure& failure) {
  // The number is kept only for errno and HTTP answers, so two timeouts carrying different numbers
  // make one key.
  const bool numbered = failure.kind == Kind::ServiceErrno || failure.kind == Kind::HttpStatus;
  return {failure.kind, numbered ? failure.number : 0};
}

netdisk::Failure FailureKey::AsFailure() const {
  netdisk::Failure failure;
  failure.kind = kind;
  failure.number = number;
  return failure;
}

std::optional<FailureKey> RunCounts::MostFrequentFailure() const {
  std::optional<FailureKey> best;
  int most = 0;
  for (const auto& [key, count] : failures) {
    // Strict > keeps the first key in FailureKey order (kind, then number) on a tie; an empty map
    // gives nullopt.
    if (count > most) best = key, most = count;
  }
  return best;
}

}  // namespace corvina::queue
