#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "memlib/memory_platform.h"

namespace corvina {

// Maps a 32-bit Windows library image (PE32) from a byte block into memory the way the system
// loader would: headers checked, sections placed, base relocations applied, imports bound, entry
// point run.
//
// Every read of the image data and every read and write inside the mapped block is checked against
// their sizes, so a damaged image fails to load (or GetProc finds nothing) instead of touching
// foreign memory.
//
// The object only names its mapping: copies refer to the same mapping, and destruction leaves the
// mapping in place; Free releases it.
class MemoryLibrary {
 public:
  explicit MemoryLibrary(MemoryPlatform& platform = DefaultMemoryPlatform())
      : platform_(&platform) {}

  // Maps the image, freeing the library held before. False (and handle 0) when the image is not a
  // loadable library; also false, keeping the earlier library, when that one cannot be freed.
  bool Load(std::span<const std::uint8_t> image);
  // Runs the detach notification and releases the mapping; true when nothing is loaded afterwards.
  bool Free();
  // Exported function by exact name, or by ordinal when the name is a plain decimal number; 0 when
  // absent.
  std::uint32_t GetProc(std::string_view name) const;
  std::uint32_t EntryPoint() const;
  // Address of the mapping, 0 when nothing is loaded.
  std::uint32_t Handle() const { return handle_; }

 private:
  MemoryPlatform* platform_;
  std::uint32_t handle_ = 0;
  std::uint32_t size_ = 0;  // length of the mapped block, the bound of every access to it
};

}  // namespace corvina
