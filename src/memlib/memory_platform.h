#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvina {

// What the library loader needs of the system: one block of memory for the image, the functions its
// imports name, and a way to run its entry point. Tests supply their own to watch every call.
class MemoryPlatform {
 public:
  virtual ~MemoryPlatform() = default;

  // A zero-filled block of `size` bytes that this process can read and write directly at the
  // returned address, executable where the system allows it, lying wholly below 4 GiB so that
  // 32-bit image pointers are real addresses. With `preferred` not 0 the block is at exactly that
  // address or not given at all; with 0 the system chooses. Returns 0 when no block is given.
  virtual std::uint32_t AllocateBlock(std::uint32_t preferred, std::uint32_t size) = 0;
  virtual bool ReleaseBlock(std::uint32_t address) = 0;

  // A handle for the named library, 0 when there is none.
  virtual std::uintptr_t FindLibrary(const std::string& name) = 0;
  // The 32-bit address of a library's function, 0 when it has no such function.
  virtual std::uint32_t FindFunction(std::uintptr_t library, const std::string& name) = 0;
  virtual std::uint32_t FindFunctionByOrdinal(std::uintptr_t library, std::uint16_t ordinal) = 0;

  // Runs a library entry point with its three arguments; nothing when this host cannot run it.
  virtual std::optional<std::uint32_t> RunEntryPoint(std::uint32_t address, std::uint32_t instance,
                                                     std::uint32_t reason,
                                                     std::uint32_t reserved) = 0;
};

// The host's own memory, with imports bound from functions the caller registers. A 64-bit Linux
// process cannot execute a 32-bit Windows entry point, so libraries that have one do not load here.
class HostMemoryPlatform : public MemoryPlatform {
 public:
  // Library names match without regard to ASCII letter case, as on Windows; function names match
  // exactly.
  void RegisterFunction(const std::string& library, const std::string& name, std::uint32_t address);
  void RegisterOrdinal(const std::string& library, std::uint16_t ordinal, std::uint32_t address);

  std::uint32_t AllocateBlock(std::uint32_t preferred, std::uint32_t size) override;
  bool ReleaseBlock(std::uint32_t address) override;
  std::uintptr_t FindLibrary(const std::string& name) override;
  std::uint32_t FindFunction(std::uintptr_t library, const std::string& name) override;
  std::uint32_t FindFunctionByOrdinal(std::uintptr_t library, std::uint16_t ordinal) override;
  std::optional<std::uint32_t> RunEntryPoint(std::uint32_t address, std::uint32_t instance,
                                             std::uint32_t reason, std::uint32_t reserved) override;

 private:
  struct Library {
    std::string name;
    std::map<std::string, std::uint32_t> byName;
    std::map<std::uint16_t, std::uint32_t> byOrdinal;
  };
  Library& LibraryNamed(const std::string& name);  // caller holds mutex_

  std::mutex mutex_;
  std::map<std::uint32_t, std::size_t> blocks_;  // address -> mapped length
  std::vector<Library> libraries_;               // a library's handle is its index + 1
};

// The process-wide host platform that MemoryLibrary uses unless given another.
HostMemoryPlatform& DefaultMemoryPlatform();

}  // namespace corvina
