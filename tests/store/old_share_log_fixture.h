// Share logs as the previous version of the store left them beside its file
// ("corvina.db-shares"), written here byte for byte so that the store's reading of them can
// be tested without the code that wrote them. old_share_log.bin beside this header was
// written by that code itself (the steps of FixtureSteps()); the import test checks that this
// writer gives the same bytes.
//
// The format: one step after another, then zeros. A step is its payload's length (32 bits),
// the CRC-32 of the payload (32 bits), then the payload; numbers in the machine's byte order,
// texts as a 32-bit length and the bytes. The payload: kind (8 bits: 1 being shared, 2 the
// answer), number (64), row key (64), account (text); then for kind 1 the moment the
// request was about to go out (64, nanoseconds since 1970); for kind 2 the written columns
// (16 bits, bit c for column c), each written column's text in column order, the result kind
// (8), its moment (64, nanoseconds), link, code (texts), share id (64), failure kind (8),
// failure number (64), whether the request went out (8), the failure's message and the text
// an older program kept (texts). Result and failure kinds are the store file's codes.
#pragma once

#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "queue/results.h"
#include "queue/row.h"

namespace corvina::store::old_log {

struct Step {
  int kind = 1;  // 1: being shared, 2: the answer
  std::uint64_t number = 0;
  std::string account;
  std::int64_t rowKey = 0;
  std::int64_t sharingSince = 0;                   // kind 1
  std::vector<std::pair<int, std::string>> cells;  // kind 2, in column order
  int resultKind = 0;                              // kind 2: 1 shared, 2 failed, ...
  std::int64_t resultAt = 0;                       // nanoseconds since 1970
  std::string link, code;
  std::uint64_t shareId = 0;
  int failureKind = 0;
  std::int64_t failureNumber = 0;
  bool requestSent = false;
  std::string message, storedText;
};

template <typename T>
void Put(std::string& out, T value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}
inline void PutText(std::string& out, const std::string& text) {
  Put(out, static_cast<std::uint32_t>(text.size()));
  out += text;
}

inline std::string Encode(const Step& step) {
  std::string payload;
  Put(payload, static_cast<std::uint8_t>(step.kind));
  Put(payload, step.number);
  Put(payload, step.rowKey);
  PutText(payload, step.account);
  if (step.kind == 1) {
    Put(payload, step.sharingSince);
  } else {
    std::uint16_t columns = 0;
    for (const auto& [column, text] : step.cells)
      columns |= static_cast<std::uint16_t>(1u << column);
    Put(payload, columns);
    for (const auto& [column, text] : step.cells) PutText(payload, text);
    Put(payload, static_cast<std::uint8_t>(step.resultKind));
    Put(payload, step.resultAt);
    PutText(payload, step.link);
    PutText(payload, step.code);
    Put(payload, step.shareId);
    Put(payload, static_cast<std::uint8_t>(step.failureKind));
    Put(payload, step.failureNumber);
    Put(payload, static_cast<std::uint8_t>(step.requestSent ? 1 : 0));
    PutText(payload, step.message);
    PutText(payload, step.storedText);
  }
  std::string out;
  Put(out, static_cast<std::uint32_t>(payload.size()));
  Put(out, static_cast<std::uint32_t>(
               crc32(0, reinterpret_cast<const Bytef*>(payload.data()), payload.size())));
  return out + payload;
}

inline std::int64_t Nanos(int second) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::seconds(1'800'000'000 + second))
      .count();
}

inline const std::string kMadeLink = "https://pan.example/s/1abc";
inline constexpr std::uint64_t kShareId = 778899;

inline Step Sharing(std::uint64_t number, std::int64_t key, int second) {
  Step step;
  step.kind = 1;
  step.number = number;
  step.account = "alice";
  step.rowKey = key;
  step.sharingSince = Nanos(second);
  return step;
}

// A success's six cells and its result.
inline Step Shared(std::uint64_t number, std::int64_t key, const std::string& link, int second) {
  Step step;
  step.kind = 2;
  step.number = number;
  step.account = "alice";
  step.rowKey = key;
  step.cells = {{kStatus, "成功"},  {kLink, link},
                {kCode, "ab12"},    {kShareTime, "2026年12月14日10时00分00秒"},
                {kAccount, "用户"}, {kValidity, "永久"}};
  step.resultKind = 1;
  step.resultAt = Nanos(second);
  step.link = link;
  step.code = "ab12";
  step.shareId = kShareId;
  return step;
}

// A failure: no cells, the service's errno and message.
inline Step Refused(std::uint64_t number, std::int64_t key, int second) {
  Step step;
  step.kind = 2;
  step.number = number;
  step.account = "alice";
  step.rowKey = key;
  step.resultKind = 2;
  step.resultAt = Nanos(second);
  step.failureKind = 8;  // the service's errno
  step.failureNumber = -7;
  step.requestSent = true;
  step.message = "文件名有敏感词";
  return step;
}

// What old_share_log.bin holds, for rows 1 to 3 of "alice": row 1 shared, row 3 refused,
// row 2's request about to go out when the program was killed.
inline std::vector<Step> FixtureSteps() {
  return {Sharing(1, 1, 1), Shared(2, 1, kMadeLink, 2), Sharing(3, 3, 3), Refused(4, 3, 4),
          Sharing(5, 2, 5)};
}

}  // namespace corvina::store::old_log
