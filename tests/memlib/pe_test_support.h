#pragma once

// Test helpers: a small PE32 image builder and a platform that records every call the loader makes.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "memlib/memory_platform.h"

namespace corvina::testing {

std::uint16_t Get16(const std::vector<std::uint8_t>& bytes, std::size_t offset);
std::uint32_t Get32(const std::vector<std::uint8_t>& bytes, std::size_t offset);
void Put16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value);
void Put32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);
std::uint32_t ReadMemory32(std::uint32_t address);
void WriteMemory32(std::uint32_t address, std::uint32_t value);

// Field offsets inside an image built here, for tests that damage one field.
struct PeLayout {
  static constexpr std::uint32_t kNtOffsetField = 0x3C;
  static constexpr std::uint32_t kSectionCount = 6;  // from the NT headers
  static constexpr std::uint32_t kCharacteristics = 22;
  static constexpr std::uint32_t kEntryPoint = 24 + 16;
  static constexpr std::uint32_t kImageBase = 24 + 28;
  static constexpr std::uint32_t kSectionAlignment = 24 + 32;
  static constexpr std::uint32_t kSizeOfImage = 24 + 56;
  static constexpr std::uint32_t kDirectories = 24 + 96;
  static constexpr std::uint32_t kNtSize = 248;
  static constexpr std::uint32_t kSectionSize = 40;
  // inside a section header
  static constexpr std::uint32_t kVirtualSize = 8, kVirtualAddress = 12, kRawSize = 16,
                                 kRawPointer = 20;
};

class PeBuilder {
 public:
  std::uint32_t imageBase = 0x10000000;
  std::uint16_t characteristics = 0x2102;  // library, 32-bit machine, executable image
  std::uint32_t entryPoint = 0;
  std::uint32_t sectionAlignment = 0x1000;
  std::uint32_t fileAlignment = 0x200;
  std::uint32_t ntOffset = 0x80;
  std::optional<std::uint32_t> sizeOfImage;  // computed when not set

  struct Section {
    std::string name;
    std::vector<std::uint8_t> data;
    std::uint32_t virtualAddress;
    std::uint32_t virtualSize;
  };

  // The address the next section will get.
  std::uint32_t NextVirtualAddress() const;
  std::uint32_t AddSection(std::string name, std::vector<std::uint8_t> data,
                           std::uint32_t virtualSize = 0);
  void SetDirectory(int index, std::uint32_t rva, std::uint32_t size);

  // An export section. Functions are numbered from `base`; each name refers to a function index.
  std::uint32_t AddExports(const std::string& libraryName, std::uint32_t base,
                           const std::vector<std::uint32_t>& functions,
                           const std::vector<std::pair<std::string, std::uint16_t>>& names);

  // An import section; a function given as "#n" is imported by ordinal n. Returns, per library, the
  // address (image offset) of each entry of its import address table.
  struct ImportedLibrary {
    std::string name;
    std::vector<std::string> functions;
  };
  std::vector<std::vector<std::uint32_t>> AddImports(const std::vector<ImportedLibrary>& libraries);

  // A relocation section with one block per page; entries are (image offset, type).
  std::uint32_t AddRelocations(const std::vector<std::pair<std::uint32_t, std::uint8_t>>& entries);

  const std::vector<Section>& sections() const { return sections_; }
  std::uint32_t HeadersEnd() const;
  std::uint32_t SectionHeaderOffset(std::size_t index) const {
    return ntOffset + 248 + 40 * static_cast<std::uint32_t>(index);
  }
  // File offset of a section's raw data in the built image.
  std::uint32_t RawPointer(std::size_t index) const;
  std::vector<std::uint8_t> Build() const;

 private:
  std::vector<Section> sections_;
  std::uint32_t directories_[16][2] = {};
};

// Records every platform call. Blocks "anywhere" are placed with their end against an inaccessible
// guard page (and one before), so a stray access just past the block faults instead of passing
// unnoticed.
class RecordingPlatform : public HostMemoryPlatform {
 public:
  bool grantPreferred = false;
  bool resolveEveryImport = false;  // a made-up distinct address for every function asked for
  std::deque<std::uint32_t> entryResults;  // consumed one per entry-point call; 1 when empty
  std::uint32_t maxBlockSize =
      0xFFFFFFFF;  // larger blocks are refused, as by a system short of memory

  struct Allocation {
    std::uint32_t preferred, size, address;
  };
  std::vector<Allocation> allocations;
  std::vector<std::uint32_t> releases;
  std::set<std::uint32_t> live;
  std::vector<std::string> libraryLookups;
  std::vector<std::pair<std::string, std::string>>
      functionLookups;  // (library, name or "#ordinal")
  std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>> entryCalls;
  std::vector<std::string> events;  // "alloc", "release", "entry<reason>" in call order

  // An optional resolver replacing the registered table: (library, name or "#ordinal") -> address.
  std::function<std::uint32_t(const std::string&, const std::string&)> resolver;

  ~RecordingPlatform() override;
  std::uint32_t AllocateBlock(std::uint32_t preferred, std::uint32_t size) override;
  bool ReleaseBlock(std::uint32_t address) override;
  std::uintptr_t FindLibrary(const std::string& name) override;
  std::uint32_t FindFunction(std::uintptr_t library, const std::string& name) override;
  std::uint32_t FindFunctionByOrdinal(std::uintptr_t library, std::uint16_t ordinal) override;
  std::optional<std::uint32_t> RunEntryPoint(std::uint32_t address, std::uint32_t instance,
                                             std::uint32_t reason, std::uint32_t reserved) override;

 private:
  std::uint32_t Resolve(std::uintptr_t library, const std::string& function);
  std::map<std::uint32_t, std::pair<void*, std::size_t>> guarded_;  // block -> whole mapping
  std::vector<std::string> names_;                                  // resolver-mode library handles
  std::map<std::pair<std::string, std::string>, std::uint32_t> madeUp_;
};

// A free address below 4 GiB for `size` bytes right now (for images whose ImageBase should be
// granted).
std::uint32_t ProbeFreeAddress(std::uint32_t size);

}  // namespace corvina::testing
