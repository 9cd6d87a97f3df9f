/*
 * Supplies the host side of the loader's system interface: anonymous mappings placed below 4 GiB
 * for library images, and a table of caller-registered functions for binding imports.
 * AllocateBlock records each mapping's page-rounded length in blocks_, so ReleaseBlock can unmap
 * exactly what was mapped. The library table hands out index-plus-one handles, which FindFunction
 * and FindFunctionByOrdinal turn back into entries. One mutex guards both tables, and
 * RunEntryPoint returns no value.
 */
#include "memlib/memory_platform.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace corvina {
namespace {

// First address past the 32-bit range; a block must end at or before it, so every byte has a
// 32-bit address.
constexpr std::uint64_t kAddressLimit = std::uint64_t{1} << 32;

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  auto lower = [](unsigned char c) {
    // Lowers ASCII only: 'A' (65) + 32 gives 'a' (97), and bytes outside A–Z, UTF-8 bytes
    // included, compare unchanged.
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
  };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
         });
}

std::size_t PageRounded(std::uint64_t size) {
  const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages: with 4096-byte pages, 5000 becomes (5000 + 4095) / 4096 * 4096 =
  // 8192.
  return static_cast<std::size_t>((size + page - 1) / page * page);
}

// Maps fresh zeroed memory, executable if the system permits and merely writable if it refuses
// execution.
void* MapAnonymous(void* hint, std::size_t length, int extraFlags) {
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | extraFlags;
  void* p = mmap(hint, length, PROT_READ | PROT_WRITE | PROT_EXEC, flags, -1, 0);
  // Only a permission refusal retries without PROT_EXEC; any other error fails at once.
  if (p == MAP_FAILED && (errno == EPERM || errno == EACCES)) {
    p = mmap(hint, length, PROT_READ | PROT_WRITE, flags, -1, 0);
  }
  return p == MAP_FAILED ? nullptr : p;
}

bool FitsBelowLimit(const void* p, std::size_t length) {
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  // Start 0 is refused because callers read 0 as "no block"; a block ending exactly at the limit
  // fits.
  return start != 0 && static_cast<std::uint64_t>(start) + length <= kAddressLimit;
}

}  // namespace

std::uint32_t HostMemoryPlatform::AllocateBlock(std::uint32_t preferred, std::uint32_t size) {
  // Zero bytes give no block, reported with the same 0 as a failure.
  if (size == 0) return 0;
  const std::size_t length = PageRounded(size);
  void* p = nullptr;
  if (preferred != 0) {
    // An unaligned address cannot be mapped exactly, so the call fails instead of placing the
    // block elsewhere.
    if (preferred % static_cast<std::uint32_t>(sysconf(_SC_PAGESIZE)) != 0) return 0;
    if (static_cast<std::uint64_t>(preferred) + length > kAddressLimit) return 0;
    void* wanted = reinterpret_cast<void*>(static_cast<std::uintptr_t>(preferred));
#ifdef MAP_FIXED_NOREPLACE
    // Fails rather than replacing a mapping already at that address.
    p = MapAnonymous(wanted, length, MAP_FIXED_NOREPLACE);
#else
    p = MapAnonymous(wanted, length, 0);
#endif
    // Kernels that do not know the no-replace flag take the address as a mere hint.
    if (p != nullptr && p != wanted) {
      munmap(p, length);
      p = nullptr;
    }
  } else {
#if defined(MAP_32BIT)
    p = MapAnonymous(nullptr, length, MAP_32BIT);
#endif
    // Without MAP_32BIT, or when it gives nothing, the address is only a hint, so the check below
    // decides whether the block is kept.
    if (p == nullptr)
      p = MapAnonymous(reinterpret_cast<void*>(std::uintptr_t{0x10000000}), length, 0);
    if (p != nullptr && !FitsBelowLimit(p, length)) {
      munmap(p, length);
      p = nullptr;
    }
  }
  if (p == nullptr) return 0;
  // The truncation keeps every bit, since the checks above left the block below 4 GiB.
  const auto address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
  std::lock_guard lock(mutex_);
  // The rounded length is stored so that ReleaseBlock unmaps the whole mapping.
  blocks_[address] = length;
  return address;
}

bool HostMemoryPlatform::ReleaseBlock(std::uint32_t address) {
  std::size_t length = 0;
  {
    std::lock_guard lock(mutex_);
    auto it = blocks_.find(address);
    // An unknown address, including one already released, returns false and unmaps nothing.
    if (it == blocks_.end()) return false;
    length = it->second;
    blocks_.erase(it);
  }
  return munmap(reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), length) == 0;
}

HostMemoryPlatform::Library& HostMemoryPlatform::LibraryNamed(const std::string& name) {
  for (auto& library : libraries_) {
    if (SameNameIgnoringCase(library.name, name)) return library;
  }
  // An unknown name gets an empty entry, so the first registration for a library creates it.
  libraries_.push_back(Library{name, {}, {}});
  return libraries_.back();
}

void HostMemoryPlatform::RegisterFunction(const std::string& library, const std::string& name,
                                          std::uint32_t address) {
  std::lock_guard lock(mutex_);
  LibraryNamed(library).byName[name] = address;
}

void HostMemoryPlatform::RegisterOrdinal(const std::string& library, std::uint16_t ordinal,
                                         std::uint32_t address) {
  std::lock_guard lock(mutex_);
  LibraryNamed(library).byOrdinal[ordinal] = address;
}

std::uintptr_t HostMemoryPlatform::FindLibrary(const std::string& name) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < libraries_.size(); ++i) {
    // The handle is index + 1, so 0 can mean "not found"; entries are only ever appended, so
    // handles stay valid.
    if (SameNameIgnoringCase(libraries_[i].name, name)) return i + 1;
  }
  return 0;
}

std::uint32_t HostMemoryPlatform::FindFunction(std::uintptr_t library, const std::string& name) {
  std::lock_guard lock(mutex_);
  // Rejects handle 0 and handles past the end of the table.
  if (library == 0 || library > libraries_.size()) return 0;
  const auto& functions = libraries_[library - 1].byName;
  auto it = functions.find(name);
  return it == functions.end() ? 0 : it->second;
}

std::uint32_t HostMemoryPlatform::FindFunctionByOrdinal(std::uintptr_t library,
                                                        std::uint16_t ordinal) {
  std::lock_guard lock(mutex_);
  if (library == 0 || library > libraries_.size()) return 0;
  const auto& functions = libraries_[library - 1].byOrdinal;
  auto it = functions.find(ordinal);
  return it == functions.end() ? 0 : it->second;
}

std::optional<std::uint32_t> HostMemoryPlatform::RunEntryPoint(std::uint32_t, std::uint32_t,
                                                               std::uint32_t, std::uint32_t) {
  return std::nullopt;
}

HostMemoryPlatform& DefaultMemoryPlatform() {
  // Created on first call and shared by every later caller.
  static HostMemoryPlatform platform;
  return platform;
}

}  // namespace corvina
