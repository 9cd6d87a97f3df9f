// How a test failure shows a store fault: its fields by name, so a failed expectation says
// what the store was doing and what SQLite or the system said.
#pragma once

#include <ostream>

#include "queue/results.h"

namespace corvina::queue {

inline std::ostream& operator<<(std::ostream& out, const SaveFault& fault) {
  return out << "{doing " << static_cast<int>(fault.doing) << ", cause "
             << static_cast<int>(fault.cause) << ", SQLite " << fault.sqliteCode << ", errno "
             << fault.systemError << ", layout " << fault.layout << ", file " << fault.file << "}";
}
inline void PrintTo(const SaveFault& fault, std::ostream* out) { *out << fault; }

}  // namespace corvina::queue
