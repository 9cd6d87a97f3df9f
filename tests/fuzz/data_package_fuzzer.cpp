// libFuzzer entry for the data package reader: arbitrary bytes as a package file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/data_package.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvina::exchange;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const PackageImport result = ParseDataPackage(bytes);
  if (result.failure != ImportFailure::kNone) {
    CORVINA_FUZZ_CHECK(result.rows.empty());
    return 0;
  }
  CORVINA_FUZZ_CHECK(!result.rows.empty());
  // Every record starts with "【", so there are never more rows than that character's bytes.
  CORVINA_FUZZ_CHECK(result.rows.size() <= size / 2);
  for (std::size_t i = 0; i < result.rows.size(); ++i) {
    CORVINA_FUZZ_CHECK(result.rows[i][corvina::kNumber] == std::to_string(i + 1));
  }
  return 0;
}
