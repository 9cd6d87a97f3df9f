// Results as the store's files keep them: the numbers the store file's result columns and
// the share log hold for a result's kind and a failure's kind. Internal to the store.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>

#include "queue/results.h"

namespace corvina::store {

// The numbers stand in the file: they are never reused for another meaning.
inline constexpr int kNoResult = 0;
inline int ResultKindCode(queue::RowResult::Kind kind) {
  using Kind = queue::RowResult::Kind;
  switch (kind) {
    case Kind::Shared: return 1;
    case Kind::Failed: return 2;
    case Kind::Unknown: return 3;
    case Kind::Skipped: return 4;
    case Kind::AsStored: return 5;
  }
  return kNoResult;
}
inline std::optional<queue::RowResult::Kind> ResultKindOf(std::int64_t code) {
  using Kind = queue::RowResult::Kind;
  switch (code) {
    case 1: return Kind::Shared;
    case 2: return Kind::Failed;
    case 3: return Kind::Unknown;
    case 4: return Kind::Skipped;
    case 5: return Kind::AsStored;
    default: return std::nullopt;
  }
}

inline int FailureKindCode(netdisk::Failure::Kind kind) {
  using Kind = netdisk::Failure::Kind;
  switch (kind) {
    case Kind::Connect: return 1;
    case Kind::Certificate: return 2;
    case Kind::Timeout: return 3;
    case Kind::BrokenOff: return 4;
    case Kind::HttpStatus: return 5;
    case Kind::TooLarge: return 6;
    case Kind::NotJson: return 7;
    case Kind::ServiceErrno: return 8;
    case Kind::BadItem: return 9;
    case Kind::Cancelled: return 10;
    case Kind::PagingIgnored: return 11;
    case Kind::OffOrigin: return 12;
    case Kind::BadLink: return 13;
    case Kind::BadTaskId: return 14;
    case Kind::Interrupted: return 15;
    case Kind::Other: break;
  }
  return 0;
}
inline netdisk::Failure::Kind FailureKindOf(std::int64_t code) {
  using Kind = netdisk::Failure::Kind;
  static constexpr Kind kKinds[] = {
      Kind::Other,        Kind::Connect,    Kind::Certificate, Kind::Timeout,
      Kind::BrokenOff,    Kind::HttpStatus, Kind::TooLarge,    Kind::NotJson,
      Kind::ServiceErrno, Kind::BadItem,    Kind::Cancelled,   Kind::PagingIgnored,
      Kind::OffOrigin,    Kind::BadLink,    Kind::BadTaskId,   Kind::Interrupted};
  return code >= 0 && code < static_cast<std::int64_t>(std::size(kKinds)) ? kKinds[code]
                                                                          : Kind::Other;
}

}  // namespace corvina::store
