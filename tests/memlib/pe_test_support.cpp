/*
 * Little-endian read and write helpers work both on byte vectors and on raw memory at 32-bit
 * addresses. PeBuilder assembles a small i386 PE image: each Add call places its section at the
 * next free section-aligned address and records the matching data directory, then Build writes the
 * DOS and NT headers, the section table and the file-aligned raw data, in the order the sections
 * were added. RecordingPlatform sits on HostMemoryPlatform and logs every allocation, release,
 * lookup and entry call. It can hand out blocks below 4 GiB with guard pages, and it can resolve
 * imports with a callback or with made-up addresses.
 */
#include "pe_test_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace corvina::testing {
namespace {

// Rounds up to the next multiple, so Align(0x1234, 0x1000) is 0x2000. The alignment must be
// non-zero, and values within alignment - 1 of 2^32 wrap around.
std::uint32_t Align(std::uint32_t value, std::uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// Appends the text followed by a NUL terminator.
void Append(std::vector<std::uint8_t>& out, const std::string& text) {
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
}

std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

}  // namespace

// Reads little-endian values; std::vector::at throws std::out_of_range when the read would run
// past the end.
std::uint16_t Get16(const std::vector<std::uint8_t>& b, std::size_t o) {
  return static_cast<std::uint16_t>(b.at(o) | (b.at(o + 1) << 8));
}
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t o) {
  return b.at(o) | (b.at(o + 1) << 8) | (b.at(o + 2) << 16) |
         (static_cast<std::uint32_t>(b.at(o + 3)) << 24);
}
// Grows the vector with zeros when the write would reach past its end, so a table can be filled at
// any offset.
void Put16(std::vector<std::uint8_t>& b, std::size_t o, std::uint16_t v) {
  if (b.size() < o + 2) b.resize(o + 2);
  b[o] = v & 0xFF;
  b[o + 1] = v >> 8;
}
void Put32(std::vector<std::uint8_t>& b, std::size_t o, std::uint32_t v) {
  if (b.size() < o + 4) b.resize(o + 4);
  for (int i = 0; i < 4; ++i) b[o + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Treats the 32-bit value as an address in this process; memcpy makes unaligned addresses fine.
std::uint32_t ReadMemory32(std::uint32_t address) {
  std::uint32_t v;
  std::memcpy(&v, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)), 4);
  return v;
}
void WriteMemory32(std::uint32_t address, std::uint32_t value) {
  std::memcpy(reinterpret_cast<void*>(static_cast<std::uintptr_t>(address)), &value, 4);
}

// 248 bytes are the 4-byte signature, the 20-byte file header and the 224-byte optional header,
// and each section header adds 40. For example, ntOffset 0x40 with three sections ends at 0x1B0.
std::uint32_t PeBuilder::HeadersEnd() const {
  return ntOffset + 248 + 40 * static_cast<std::uint32_t>(sections_.size());
}

std::uint32_t PeBuilder::NextVirtualAddress() const {
  if (sections_.empty())
    return Align(std::max<std::uint32_t>(HeadersEnd() + 40, 1), sectionAlignment);
  const auto& last = sections_.back();
  const auto extent =
      std::max<std::uint32_t>(last.virtualSize, static_cast<std::uint32_t>(last.data.size()));
  // An empty section is treated as 1 byte, so it still takes one alignment unit and the next
  // section never shares its address.
  return Align(last.virtualAddress + std::max<std::uint32_t>(extent, 1), sectionAlignment);
}

std::uint32_t PeBuilder::AddSection(std::string name, std::vector<std::uint8_t> data,
                                    std::uint32_t virtualSize) {
  const std::uint32_t va = NextVirtualAddress();
  // A virtualSize of 0 means the section's size in memory equals its data size.
  if (virtualSize == 0) virtualSize = static_cast<std::uint32_t>(data.size());
  sections_.push_back(Section{std::move(name), std::move(data), va, virtualSize});
  return va;
}

// Index 0 is the export directory, 1 the import directory and 5 the base relocations, as the Add
// methods below use them.
void PeBuilder::SetDirectory(int index, std::uint32_t rva, std::uint32_t size) {
  directories_[index][0] = rva;
  directories_[index][1] = size;
}

// The address is computed before the section exists, so every RVA is va plus an offset into s;
// AddSection returns the same address because nothing is added in between. The layout is a 40-byte
// directory, then the function table, the name pointer table, the 2-byte ordinal table, the
// library name and the export names. With 3 functions and 2 names, these tables start at 40, 52
// and 60.
std::uint32_t PeBuilder::AddExports(
    const std::string& libraryName, std::uint32_t base, const std::vector<std::uint32_t>& functions,
    const std::vector<std::pair<std::string, std::uint16_t>>& names) {
  const std::uint32_t va = NextVirtualAddress();
  const std::uint32_t functionTable = 40;
  const std::uint32_t nameTable = functionTable + 4 * static_cast<std::uint32_t>(functions.size());
  const std::uint32_t ordinalTable = nameTable + 4 * static_cast<std::uint32_t>(names.size());
  std::vector<std::uint8_t> s(ordinalTable + 2 * names.size(), 0);
  const std::uint32_t libraryNameAt = static_cast<std::uint32_t>(s.size());
  Append(s, libraryName);
  Put32(s, 12, va + libraryNameAt);
  Put32(s, 16, base);
  Put32(s, 20, static_cast<std::uint32_t>(functions.size()));
  Put32(s, 24, static_cast<std::uint32_t>(names.size()));
  Put32(s, 28, va + functionTable);
  Put32(s, 32, va + nameTable);
  Put32(s, 36, va + ordinalTable);
  for (std::size_t i = 0; i < functions.size(); ++i) Put32(s, functionTable + 4 * i, functions[i]);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The pointer is taken before Append, so it points at the first character of the name.
    Put32(s, nameTable + 4 * i, va + static_cast<std::uint32_t>(s.size()));
    Put16(s, ordinalTable + 2 * i, names[i].second);
    Append(s, names[i].first);
  }
  const auto size = static_cast<std::uint32_t>(s.size());
  AddSection(".edata", std::move(s));
  SetDirectory(0, va, size);
  return va;
}

// The layout is one 20-byte descriptor per library plus a zeroed terminator, then for each library
// a lookup table and an import address table, each closed by a zero entry, followed by hint/name
// entries and the library name. The result lists, for each library, the RVA of each function's
// import address table slot.
std::vector<std::vector<std::uint32_t>> PeBuilder::AddImports(
    const std::vector<ImportedLibrary>& libraries) {
  const std::uint32_t va = NextVirtualAddress();
  std::vector<std::uint8_t> s(20 * (libraries.size() + 1), 0);
  std::vector<std::vector<std::uint32_t>> slots;
  for (std::size_t l = 0; l < libraries.size(); ++l) {
    const auto& functions = libraries[l].functions;
    const std::uint32_t lookup = static_cast<std::uint32_t>(s.size());
    const std::uint32_t iat = lookup + 4 * static_cast<std::uint32_t>(functions.size() + 1);
    s.resize(iat + 4 * (functions.size() + 1), 0);
    std::vector<std::uint32_t> librarySlots;
    for (std::size_t f = 0; f < functions.size(); ++f) {
      std::uint32_t entry;
      if (!functions[f].empty() && functions[f][0] == '#') {
        // "#n" makes an ordinal import: the high bit is set and n occupies the low bits.
        entry = 0x80000000u | static_cast<std::uint32_t>(std::stoul(functions[f].substr(1)));
      } else {
        entry = va + static_cast<std::uint32_t>(s.size());
        s.push_back(static_cast<std::uint8_t>(f));  // hint
        s.push_back(0);
        Append(s, functions[f]);
        // Pads to an even size so the next hint/name entry starts on a 2-byte boundary.
        if (s.size() % 2) s.push_back(0);
      }
      Put32(s, lookup + 4 * f, entry);
      Put32(s, iat + 4 * f, entry);
      librarySlots.push_back(va + iat + 4 * static_cast<std::uint32_t>(f));
    }
    const std::uint32_t nameAt = va + static_cast<std::uint32_t>(s.size());
    Append(s, libraries[l].name);
    // Descriptor offset 0 points at the lookup table, 12 at the library name and 16 at the import
    // address table.
    Put32(s, 20 * l + 0, va + lookup);
    Put32(s, 20 * l + 12, nameAt);
    Put32(s, 20 * l + 16, va + iat);
    slots.push_back(std::move(librarySlots));
  }
  const auto size = static_cast<std::uint32_t>(s.size());
  AddSection(".idata", std::move(s));
  // The directory size covers only the descriptor array with its terminator, not the tables and
  // strings after it.
  SetDirectory(1, va, 20 * static_cast<std::uint32_t>(libraries.size() + 1));
  (void)size;
  return slots;
}

// Entries are grouped by 4 KiB page. Each entry keeps its type in the top 4 bits and its offset
// within the page in the low 12, so type 3 at rva 0x2014 becomes 0x3014 in the block for page
// 0x2000. std::map puts the blocks in ascending page order, and each block's size is 8 plus 2
// bytes per entry.
std::uint32_t PeBuilder::AddRelocations(
    const std::vector<std::pair<std::uint32_t, std::uint8_t>>& entries) {
  std::map<std::uint32_t, std::vector<std::uint16_t>> pages;
  for (const auto& [rva, type] : entries) {
    pages[rva & ~0xFFFu].push_back(static_cast<std::uint16_t>((type << 12) | (rva & 0xFFF)));
  }
  std::vector<std::uint8_t> s;
  for (auto& [page, list] : pages) {
    if (list.size() % 2) list.push_back(0);  // type 0 pads the block to a 4-byte multiple
    const std::size_t at = s.size();
    Put32(s, at, page);
    Put32(s, at + 4, static_cast<std::uint32_t>(8 + 2 * list.size()));
    for (std::size_t i = 0; i < list.size(); ++i) Put16(s, at + 8 + 2 * i, list[i]);
  }
  const auto size = static_cast<std::uint32_t>(s.size());
  const std::uint32_t va = AddSection(".reloc", std::move(s));
  SetDirectory(5, va, size);
  return va;
}

// Raw data begins right after the headers, rounded up to fileAlignment, and each earlier section
// takes its data size rounded up to fileAlignment.
std::uint32_t PeBuilder::RawPointer(std::size_t index) const {
  std::uint32_t at = Align(HeadersEnd(), fileAlignment);
  for (std::size_t i = 0; i < index; ++i)
    at += Align(static_cast<std::uint32_t>(sections_[i].data.size()), fileAlignment);
  return at;
}

// 0x3C holds the offset of the NT headers. In the optional header, offset 16 is the entry point,
// 28 the image base, 56 the image size, 60 the header size, 68 the subsystem and 92 the directory
// count, with the 16 directories starting at 96. Setting sizeOfImage replaces the computed image
// size.
std::vector<std::uint8_t> PeBuilder::Build() const {
  std::vector<std::uint8_t> out(Align(HeadersEnd(), fileAlignment), 0);
  Put16(out, 0, 0x5A4D);
  Put32(out, 0x3C, ntOffset);
  const std::uint32_t nt = ntOffset;
  Put32(out, nt, 0x00004550);
  Put16(out, nt + 4, 0x014C);  // i386
  Put16(out, nt + 6, static_cast<std::uint16_t>(sections_.size()));
  Put16(out, nt + 20, 224);
  Put16(out, nt + 22, characteristics);
  const std::uint32_t opt = nt + 24;
  Put16(out, opt, 0x010B);
  Put32(out, opt + 16, entryPoint);
  Put32(out, opt + 28, imageBase);
  Put32(out, opt + 32, sectionAlignment);
  Put32(out, opt + 36, fileAlignment);
  std::uint32_t imageEnd = Align(HeadersEnd(), sectionAlignment);
  for (const auto& s : sections_) {
    imageEnd = std::max(
        imageEnd,
        Align(s.virtualAddress + std::max<std::uint32_t>(s.virtualSize, 1), sectionAlignment));
  }
  Put32(out, opt + 56, sizeOfImage.value_or(imageEnd));
  Put32(out, opt + 60, Align(HeadersEnd(), fileAlignment));
  Put16(out, opt + 68, 3);
  Put32(out, opt + 92, 16);
  for (int d = 0; d < 16; ++d) {
    Put32(out, opt + 96 + 8 * d, directories_[d][0]);
    Put32(out, opt + 96 + 8 * d + 4, directories_[d][1]);
  }
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    const auto& s = sections_[i];
    const std::uint32_t h = SectionHeaderOffset(i);
    // Names are cut to 8 bytes, and a shorter name stays NUL-padded by the zeroed header area.
    std::memcpy(out.data() + h, s.name.data(), std::min<std::size_t>(8, s.name.size()));
    const auto rawSize = Align(static_cast<std::uint32_t>(s.data.size()), fileAlignment);
    Put32(out, h + 8, s.virtualSize);
    Put32(out, h + 12, s.virtualAddress);
    Put32(out, h + 16, rawSize);
    Put32(out, h + 20, RawPointer(i));
    // The flags mark every section as code and initialized data that can be executed, read and
    // written.
    Put32(out, h + 36, 0xE0000060);
    // out.size() here always equals RawPointer(i), because each pass appends exactly the aligned
    // size that RawPointer adds.
    const std::size_t at = out.size();
    out.resize(at + rawSize, 0);
    std::copy(s.data.begin(), s.data.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return out;
}

RecordingPlatform::~RecordingPlatform() {
  // Unmaps any guarded block that was never released.
  for (auto& [block, mapping] : guarded_) munmap(mapping.first, mapping.second);
}

// Every call is logged, including refusals, which record address 0. Requests larger than
// maxBlockSize are refused. A preferred address is tried through the host only when grantPreferred
// is set. A size of 0 gets nothing. Any other request is mapped below 4 GiB with an inaccessible
// page before and after the block.
std::uint32_t RecordingPlatform::AllocateBlock(std::uint32_t preferred, std::uint32_t size) {
  events.push_back("alloc");
  std::uint32_t address = 0;
  if (size > maxBlockSize) {
    // refused
  } else if (preferred != 0) {
    if (grantPreferred) address = HostMemoryPlatform::AllocateBlock(preferred, size);
  } else if (size != 0) {
    const std::size_t page = PageSize();
    const std::size_t body = (static_cast<std::size_t>(size) + page - 1) / page * page;
    const std::size_t length = body + 2 * page;
    void* region = mmap(nullptr, length, PROT_NONE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT | MAP_NORESERVE, -1, 0);
    if (region != MAP_FAILED) {
      auto* start = static_cast<std::uint8_t*>(region);
      if (mprotect(start + page, body, PROT_READ | PROT_WRITE) != 0) {
        munmap(region, length);
      } else {
        // The block is placed so that it ends exactly where the rear guard begins, so even a
        // one-byte overrun faults. For example, with size 0x1800 and 4 KiB pages, body is 0x2000
        // and the block starts at start + 0x1800.
        auto* block = start + page + (body - size);  // the block ends where the rear guard starts
        address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(block));
        guarded_[address] = {region, length};
      }
    }
  }
  allocations.push_back({preferred, size, address});
  if (address != 0) live.insert(address);
  return address;
}

// Every release is logged, even of an unknown address. Guarded blocks are unmapped here and
// anything else goes to the host.
bool RecordingPlatform::ReleaseBlock(std::uint32_t address) {
  events.push_back("release");
  releases.push_back(address);
  live.erase(address);
  if (auto it = guarded_.find(address); it != guarded_.end()) {
    munmap(it->second.first, it->second.second);
    guarded_.erase(it);
    return true;
  }
  return HostMemoryPlatform::ReleaseBlock(address);
}

std::uintptr_t RecordingPlatform::FindLibrary(const std::string& name) {
  libraryLookups.push_back(name);
  // When imports are faked, the handle is the name's 1-based position in names_, so 0 is never
  // handed out and each lookup of a name gets a new handle.
  if (!resolver && !resolveEveryImport) return HostMemoryPlatform::FindLibrary(name);
  names_.push_back(name);
  return names_.size();
}

std::uint32_t RecordingPlatform::Resolve(std::uintptr_t library, const std::string& function) {
  const std::string& name = names_.at(library - 1);
  functionLookups.emplace_back(name, function);
  if (resolver) return resolver(name, function);
  // A resolver takes precedence. Otherwise each library and function pair keeps the address it
  // first received: the first pair gets 0x70000010, the second 0x70000020, and so on.
  auto [it, added] = madeUp_.emplace(std::make_pair(name, function), 0);
  if (added) it->second = 0x70000000u + 0x10u * static_cast<std::uint32_t>(madeUp_.size());
  return it->second;
}

std::uint32_t RecordingPlatform::FindFunction(std::uintptr_t library, const std::string& name) {
  if (resolver || resolveEveryImport) return Resolve(library, name);
  // The host's handle carries no name here, so the lookup is logged with an empty library name.
  functionLookups.emplace_back("", name);
  return HostMemoryPlatform::FindFunction(library, name);
}

std::uint32_t RecordingPlatform::FindFunctionByOrdinal(std::uintptr_t library,
                                                       std::uint16_t ordinal) {
  if (resolver || resolveEveryImport) return Resolve(library, "#" + std::to_string(ordinal));
  functionLookups.emplace_back("", "#" + std::to_string(ordinal));
  return HostMemoryPlatform::FindFunctionByOrdinal(library, ordinal);
}

std::optional<std::uint32_t> RecordingPlatform::RunEntryPoint(std::uint32_t address,
                                                              std::uint32_t instance,
                                                              std::uint32_t reason,
                                                              std::uint32_t reserved) {
  events.push_back("entry" + std::to_string(reason));
  entryCalls.emplace_back(address, instance, reason, reserved);
  // Queued results are returned in order, and once the queue is empty every call succeeds with 1.
  if (entryResults.empty()) return 1u;
  const std::uint32_t result = entryResults.front();
  entryResults.pop_front();
  return result;
}

// The region is mapped and immediately unmapped just to learn a free address below 4 GiB; nothing
// keeps that address free afterwards.
std::uint32_t ProbeFreeAddress(std::uint32_t size) {
  void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  if (p == MAP_FAILED) throw std::runtime_error("no memory below 4 GiB");
  munmap(p, size);
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

}  // namespace corvina::testing
