// libFuzzer entry for the listing reader: the input as one ListDir answer, and split in two at
// its first byte's choice as two pages read into the same listing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "netdisk/netdisk.h"

namespace {

void CheckRows(const corvina::netdisk::Listing& listing) {
  for (const auto& row : listing.folders) {
    CORVINA_FUZZ_CHECK(row.folder);
    CORVINA_FUZZ_CHECK(row.sizeBytes == 0);
  }
  for (const auto& row : listing.files) CORVINA_FUZZ_CHECK(!row.folder);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvina::netdisk;
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  const Listing whole = ParseListing(body);
  CheckRows(whole);

  Listing paged;
  const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  const std::size_t first = ReadListingPage(body.substr(0, cut), paged);
  CORVINA_FUZZ_CHECK(paged.folders.size() + paged.files.size() <= first);
  const std::size_t second = ReadListingPage(body.substr(cut), paged);
  // An entry gives at most one row.
  CORVINA_FUZZ_CHECK(paged.folders.size() + paged.files.size() <= first + second);
  CheckRows(paged);
  return 0;
}
