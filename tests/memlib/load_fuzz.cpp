/*
 * Drives a randomized run over damaged library images. MakeFuzzSeeds builds valid images with
 * PeBuilder and, for each one, records the file offsets of header fields and table words. Mutate
 * makes a damaged copy of a seed, often by overwriting one of those offsets with a boundary value.
 * ExerciseImage loads the copy with a RecordingPlatform whose behaviour is chosen by the bits of
 * `choices`. It looks up exports, corrupts the mapping, can reload the image, and frees it. It
 * records only the first broken invariant in the FuzzTally, so the calls run in the order seed,
 * mutate, exercise.
 */
#include "load_fuzz.h"

#include <cstring>

#include "memlib/memory_library.h"
#include "pe_test_support.h"

namespace corvina::testing {
namespace {

// Small counts and values at or next to the edges of the 8-, 16- and 32-bit ranges, both signed
// and unsigned, plus page-sized masks. Mutate and the damage step in ExerciseImage draw from
// these.
const std::uint32_t kInteresting[] = {
    0,          1,          2,          3,          4,          8,         0x7F,   0x80,
    0xFF,       0x100,      0x1000,     0x0FFF,     0x7FFF,     0x8000,    0xFFFF, 0x10000,
    0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFF000, 0x80000001};

// Offsets are absolute positions in the built file. The e_lfanew field comes first, then header
// fields measured from the NT headers, the 16 data directories (8 bytes each: an RVA word at +0
// and a size word at +4), four fields of every section header, and every whole word of the table
// sections.
void CollectHeaderFields(const PeBuilder& b, FuzzSeed& seed) {
  const std::uint32_t nt = b.ntOffset;
  for (std::uint32_t f : {PeLayout::kNtOffsetField}) seed.fieldOffsets.push_back(f);
  for (std::uint32_t f :
       {PeLayout::kSectionCount, PeLayout::kCharacteristics, PeLayout::kEntryPoint,
        PeLayout::kImageBase, PeLayout::kSectionAlignment, PeLayout::kSizeOfImage}) {
    seed.fieldOffsets.push_back(nt + f);
  }
  for (std::uint32_t d = 0; d < 16; ++d) {
    seed.fieldOffsets.push_back(nt + PeLayout::kDirectories + 8 * d);
    seed.fieldOffsets.push_back(nt + PeLayout::kDirectories + 8 * d + 4);
  }
  for (std::size_t i = 0; i < b.sections().size(); ++i) {
    for (std::uint32_t f : {PeLayout::kVirtualSize, PeLayout::kVirtualAddress, PeLayout::kRawSize,
                            PeLayout::kRawPointer}) {
      seed.fieldOffsets.push_back(b.SectionHeaderOffset(i) + f);
    }
    // Every word of the table sections: descriptors, thunks, name pointers, relocation headers.
    const auto& s = b.sections()[i];
    if (s.name == ".edata" || s.name == ".idata" || s.name == ".reloc") {
      // w + 4 <= size keeps only whole words, so the last 1–3 bytes of a table section that is not
      // a multiple of 4 are never chosen.
      for (std::uint32_t w = 0; w + 4 <= s.data.size(); w += 4)
        seed.fieldOffsets.push_back(b.RawPointer(i) + w);
    }
  }
}

FuzzSeed Seed(PeBuilder& b) {
  FuzzSeed seed;
  seed.bytes = b.Build();
  CollectHeaderFields(b, seed);
  return seed;
}

}  // namespace

// Returns three seeds of different shapes, which between them cover gaps in the function table,
// ordinal bases other than 1, imports by name and by ordinal, a library with no imports, and
// several relocation types.
std::vector<FuzzSeed> MakeFuzzSeeds() {
  std::vector<FuzzSeed> seeds;
  {
    PeBuilder b;
    const std::uint32_t text = b.AddSection(".text", std::vector<std::uint8_t>(0x40, 0xCC));
    b.entryPoint = text + 4;
    const std::uint32_t data = b.NextVirtualAddress();
    std::vector<std::uint8_t> d(0x1100, 0);
    // Eight absolute pointers 0x200 apart, at data offsets 0 to 0xE00, each aimed at a different
    // byte of .text as if the image sat at imageBase; every one gets a type-3 relocation below.
    for (std::uint32_t i = 0; i < 8; ++i) Put32(d, 0x200 * i, b.imageBase + text + i);
    b.AddSection(".data", d, 0x1800);
    // Ordinal base 5 with four functions, the third of them 0; the names map to function indexes
    // 0, 1 and 3, so ordinals 5, 6 and 8 resolve and 7 is a gap.
    b.AddExports("fuzz.dll", 5, {text, text + 8, 0, text + 16},
                 {{"Alpha", 0}, {"beta", 1}, {"gamma", 3}});
    b.AddImports({{"kernel32.dll", {"GetTickCount", "#17", "Sleep"}}, {"helper.dll", {"Helper"}}});
    std::vector<std::pair<std::uint32_t, std::uint8_t>> relocations;
    for (std::uint32_t i = 0; i < 8; ++i) relocations.emplace_back(data + 0x200 * i, 3);
    // Also adds one type-1 entry at a word that holds zero, so a relocation type that is not type
    // 3 is present too.
    relocations.emplace_back(data + 4, 1);
    b.AddRelocations(relocations);
    seeds.push_back(Seed(b));
  }
  {
    // Headers right after the DOS header, small alignments, no entry point, tables in one section.
    PeBuilder b;
    b.ntOffset = 0x40;
    b.sectionAlignment = 0x200;
    // 0x0102 lacks the 0x2000 library flag, so, as EntryPointRunsOnlyForLibrariesThatHaveOne
    // shows, the loader calls no entry point for this image.
    b.characteristics = 0x0102;
    const std::uint32_t text = b.AddSection(".text", std::vector<std::uint8_t>(0x10, 0x90));
    b.AddExports("small.dll", 1, {text}, {{"only", 0}});
    // The type-0 entry sits among two type-3 ones.
    b.AddRelocations({{text, 3}, {text + 4, 3}, {text + 8, 0}});
    seeds.push_back(Seed(b));
  }
  {
    PeBuilder b;
    b.entryPoint = 0;
    b.imageBase = 0x400000;
    const std::uint32_t text =
        b.AddSection(".text", std::vector<std::uint8_t>(0x300, 0x90), 0x2000);
    // Imports only by ordinal from a.dll, and c.dll lists no functions at all.
    b.AddImports({{"a.dll", {"#1", "#2"}}, {"b.dll", {"x"}}, {"c.dll", {}}});
    // Ordinal base 100 with five functions, so ordinals 100 to 104 are valid.
    b.AddExports("many.dll", 100, {text, text + 1, text + 2, text + 3, text + 4},
                 {{"e0", 0}, {"e1", 1}, {"e2", 2}, {"e3", 3}, {"e4", 4}});
    seeds.push_back(Seed(b));
  }
  return seeds;
}

// Applies 1 to 4 rounds to a copy of the seed's bytes. Each round draws one of seven cases, and
// because bit flips and field overwrites each take two of the seven, they are twice as likely as
// truncation, random bytes or trailing garbage.
std::vector<std::uint8_t> Mutate(const FuzzSeed& seed, std::mt19937& rng) {
  std::vector<std::uint8_t> out = seed.bytes;
  auto pick = [&](std::size_t n) {
    // Returns a value uniform over 0..n-1. The n == 0 case returns 0 because for a size_t n the
    // bound n - 1 would wrap and give an invalid range.
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  const int rounds = 1 + static_cast<int>(pick(4));
  for (int r = 0; r < rounds; ++r) {
    switch (pick(7)) {
      case 0:  // bit flips, mostly in the headers
      case 1: {
        // Half the time only the first 0x400 bytes, or fewer if the data is shorter, are
        // candidates. The span > 0 test keeps an empty vector from being indexed.
        const std::size_t span = pick(2) ? std::min<std::size_t>(out.size(), 0x400) : out.size();
        for (std::size_t k = 1 + pick(8); k > 0 && span > 0; --k)
          out[pick(span)] ^= static_cast<std::uint8_t>(1u << pick(8));
        break;
      }
      case 2:
        // The new length is 0..size-1, so the data always gets shorter.
        if (!out.empty()) out.resize(pick(out.size()));
        break;
      case 3:
      case 4: {  // a header field or table word takes an awkward value
        // A value is random one time in three and otherwise taken from kInteresting. One time in
        // four it is then replaced by the data's length minus 0..15; for example, with 0x2400
        // bytes and a draw of 3, it becomes 0x23FD, which points just before the end.
        const std::uint32_t at = seed.fieldOffsets[pick(seed.fieldOffsets.size())];
        std::uint32_t value = pick(3) == 0 ? static_cast<std::uint32_t>(rng())
                                           : kInteresting[pick(std::size(kInteresting))];
        if (pick(4) == 0)
          value = static_cast<std::uint32_t>(out.size()) - static_cast<std::uint32_t>(pick(16));
        // An earlier round may have shortened the data below this field, and then the write is
        // skipped.
        if (at + 4 <= out.size()) Put32(out, at, value);
        break;
      }
      case 5:  // random bytes anywhere
        for (std::size_t k = 1 + pick(16); k > 0 && !out.empty(); --k)
          out[pick(out.size())] = static_cast<std::uint8_t>(rng());
        break;
      case 6:  // trailing garbage
        for (std::size_t k = pick(64); k > 0; --k) out.push_back(static_cast<std::uint8_t>(rng()));
        break;
    }
  }
  return out;
}

// The bits of `choices` select the behaviour. If the low three bits are all zero, names ending in
// 'e' fail to resolve; bit 3 makes the entry point return 0; bit 4 loads the image a second time
// over the first. The unit test passes 0x1 for intact seeds, so every name resolves and none of
// these branches run.
void ExerciseImage(const std::vector<std::uint8_t>& image, std::uint32_t choices,
                   FuzzTally& tally) {
  // Only the first failure is kept, so the message names the earliest broken check.
  auto fail = [&](const std::string& what) {
    if (tally.failure.empty()) tally.failure = what;
  };
  ++tally.images;
  RecordingPlatform platform;
  // A damaged export table in a block of a gigabyte takes minutes to search; such images only slow
  // the run.
  platform.maxBlockSize = 16u << 20;
  platform.resolver = [choices](const std::string&, const std::string& function) -> std::uint32_t {
    // Now and then a function is missing.
    if ((choices & 0x7) == 0 && !function.empty() && function.back() == 'e') return 0;
    // A resolved address is 0x70000000 plus the name's length; "Sleep", for example, gives
    // 0x70000005.
    return 0x70000000u + static_cast<std::uint32_t>(function.size());
  };
  if (choices & 0x8) platform.entryResults = {0};
  {
    MemoryLibrary library(platform);
    const bool loaded = library.Load(image);
    if (loaded != (library.Handle() != 0)) fail("Load's result and the handle disagree");
    // `live` holds the blocks that have not yet been released: there is exactly one after a
    // successful Load and none after a failed one.
    if (platform.live.size() != (loaded ? 1u : 0u))
      fail("a failed Load kept its block, or a loaded one lost it");
    if (loaded) {
      ++tally.loaded;
      if (platform.live.count(library.Handle()) == 0) fail("the handle is not the block");
      // The names mix exported names, ordinals inside and outside the seeds' ranges (bases 1, 5
      // and 100), and strings that are not plain numbers.
      for (const char* name : {"Alpha", "beta", "gamma", "only", "e3", "5", "6", "8", "100", "104",
                               "1", "0", "-1", "012"}) {
        if (library.GetProc(name) != 0) ++tally.found;
      }
      library.EntryPoint();

      // Damage the mapping's export tables, look up again, then put the headers back so that Free
      // can tell it is still the same library.
      const std::uint32_t h = library.Handle();
      auto* block = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(h));
      // The saved header bytes are at most 0x400, no more than the image's own length, and no more
      // than the block's size.
      const std::size_t keep = std::min<std::size_t>(image.size(), 0x400);
      std::vector<std::uint8_t> headers(
          block, block + std::min<std::size_t>(keep, platform.allocations.back().size));
      // Seeding from `choices` makes the same input damage the mapping the same way every time.
      std::mt19937 rng(choices);
      for (int k = 0; k < 4; ++k) {
        // With 0x400 saved bytes, `at` falls in 0..0x3FB and the write stays inside the saved
        // region; for 4 or fewer bytes, `at` is 0 and the copy is cut to the saved length.
        const std::uint32_t at =
            static_cast<std::uint32_t>(rng() % (headers.size() > 4 ? headers.size() - 4 : 1));
        const std::uint32_t value = kInteresting[rng() % std::size(kInteresting)];
        std::memcpy(block + at, &value, std::min<std::size_t>(4, headers.size() - at));
        library.GetProc(k % 2 ? "Alpha" : "5");
        library.EntryPoint();
      }
      std::memcpy(block, headers.data(), headers.size());

      if (choices & 0x10) {
        // Loading the same image over it frees the first mapping before making the next.
        const bool again = library.Load(image);
        if (platform.live.size() != (again ? 1u : 0u)) fail("Load over a library leaked a block");
      }
      // If the reload at 375 failed, the object holds nothing, and Free of an empty object
      // succeeds.
      if (!library.Free()) fail("Free of an intact mapping failed");
    }
  }
  // Runs after the library object has left scope, so any block still live here was never released
  // by either Free or the destructor.
  if (!platform.live.empty()) fail("a block was left mapped");
}

}  // namespace corvina::testing
