/*
 * Tests MemoryLibrary, which maps PE images into blocks handed out by a platform object. The tests
 * check how it binds imports, applies relocations, calls the entry point, looks up exports and
 * frees the mapping. SampleImage builds one representative image with PeBuilder and records where
 * relocated words and import slots land, so each test can compare the mapping with the file. The
 * fixture registers the sample's imports with a RecordingPlatform, which logs allocations,
 * releases, entry calls and events in order. TearDown frees the library and requires that no block
 * is left live. The tests cover malformed headers, damaged tables, reloading, copies, and the
 * HostMemoryPlatform's own block rules.
 */
#include "memlib/memory_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pe_test_support.h"

namespace corvina::testing {
namespace {

// Distinct fake addresses returned for the three imports, so a value bound to the wrong slot shows
// up.
constexpr std::uint32_t kTickCount = 0x71000010;
constexpr std::uint32_t kKernelOrdinal17 = 0x71000020;
constexpr std::uint32_t kHelper = 0x72000030;

// A library with code, pointer-holding data over two pages, exports, imports and relocations.
struct SampleImage {
  PeBuilder builder;
  std::uint32_t text = 0, data = 0;
  // RVAs of words covered by type-3 relocation entries; after loading, each must hold its file
  // value plus the load delta.
  std::vector<std::uint32_t> highLowSites;  // relocated sites
  std::vector<std::uint32_t> otherSites;    // sites named by entries of other types: left alone
  // Returned by AddImports: for each imported library, the RVA of each function's slot, in the
  // order the functions were listed.
  std::vector<std::vector<std::uint32_t>> importSlots;
  std::vector<std::uint8_t> bytes;

  // 0x2102 includes the 0x2000 library flag of the PE characteristics; 0x0102 describes a program,
  // and 0x2100 drops the executable-image bit.
  explicit SampleImage(std::uint16_t characteristics = 0x2102, bool withEntry = true) {
    builder.characteristics = characteristics;
    text = builder.AddSection(".text", std::vector<std::uint8_t>(0x40, 0xCC));
    if (withEntry) builder.entryPoint = text + 0x10;

    // Taken before .data is added, so the site RVAs can be computed while the section's bytes are
    // still being filled.
    data = builder.NextVirtualAddress();
    std::vector<std::uint8_t> d(0x1100, 0);
    auto site = [&](std::uint32_t offset, std::uint32_t value, bool relocated) {
      Put32(d, offset, value);
      (relocated ? highLowSites : otherSites).push_back(data + offset);
    };
    // The values are absolute addresses as if the image were loaded at imageBase; relocation must
    // shift each one by the distance from imageBase to the block.
    site(0x0, builder.imageBase + text + 0x10, true);
    site(0x8, builder.imageBase + data + 0x8, true);
    site(0xFFC, builder.imageBase + 0x1234, true);  // last word of a page
    site(0x1010, builder.imageBase + text, true);   // second page, second relocation block
    site(0x20, 0x11223344, false);
    site(0x24, 0x55667788, false);
    // 0x1100 raw bytes with a virtual size of 0x1800, so offsets 0x1100 to 0x17FF exist only in
    // the mapping and must read as zero.
    builder.AddSection(".data", std::move(d), 0x1800);

    // Ordinal base 5 and five functions, so ordinals 5–9 exist; ordinal 8 is a 0 gap, and the name
    // "012" points at index 4, the same function as ordinal 9.
    builder.AddExports("sample.dll", 5, {text + 0x10, text + 0x20, text + 0x30, 0, text + 0x38},
                       {{"012", 4}, {"Alpha", 0}, {"beta", 1}});
    importSlots =
        builder.AddImports({{"KERNEL32.dll", {"GetTickCount", "#17"}}, {"helper.dll", {"Helper"}}});
    std::vector<std::pair<std::uint32_t, std::uint8_t>> relocations;
    for (auto s : highLowSites) relocations.emplace_back(s, 3);
    // Types 1 and 10 are listed but not applied: RelocatesEveryHighLowSite expects these words to
    // keep their file values.
    relocations.emplace_back(otherSites[0], 1);
    relocations.emplace_back(otherSites[1], 10);
    builder.AddRelocations(relocations);
    bytes = builder.Build();
  }

  // Reads the word at an RVA from the built file. It uses the section whose raw data holds all
  // four bytes, so a word in the zero-filled virtual tail fails the test.
  std::uint32_t FileValue(std::uint32_t rva) const {
    for (std::size_t i = 0; i < builder.sections().size(); ++i) {
      const auto& s = builder.sections()[i];
      if (rva >= s.virtualAddress && rva + 4 <= s.virtualAddress + s.data.size()) {
        return Get32(bytes, builder.RawPointer(i) + (rva - s.virtualAddress));
      }
    }
    ADD_FAILURE() << "no raw data at " << rva;
    return 0;
  }
  std::uint32_t NtOffset() const { return builder.ntOffset; }
  std::uint32_t SectionHeader(std::size_t i) const { return builder.SectionHeaderOffset(i); }
};

// The image names "KERNEL32.dll" while the platform registers "kernel32.dll", and binding still
// succeeds; library names therefore match regardless of case, whereas function names must match
// exactly.
void RegisterSampleImports(HostMemoryPlatform& platform) {
  platform.RegisterFunction("kernel32.dll", "GetTickCount", kTickCount);
  platform.RegisterOrdinal("kernel32.dll", 17, kKernelOrdinal17);
  platform.RegisterFunction("helper.dll", "Helper", kHelper);
}

class MemoryLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterSampleImports(platform); }
  // Runs after every test, so a test that leaks a block fails even if its own checks passed.
  void TearDown() override {
    library.Free();
    EXPECT_TRUE(platform.live.empty()) << "a block was left mapped";
  }
  RecordingPlatform platform;
  MemoryLibrary library{platform};
};

TEST_F(MemoryLibraryTest, MapsSectionsBindsImportsAndRunsEntryPoint) {
  SampleImage image;
  ASSERT_TRUE(library.Load(image.bytes));
  const std::uint32_t h = library.Handle();
  ASSERT_NE(h, 0u);

  // ImageBase first, then anywhere; both with the rounded image size.
  ASSERT_EQ(platform.allocations.size(), 2u);
  // The recording platform refuses the preferred address unless grantPreferred is set, which
  // forces a second allocation at any address and so forces relocation.
  EXPECT_EQ(platform.allocations[0].preferred, image.builder.imageBase);
  EXPECT_EQ(platform.allocations[1].preferred, 0u);
  EXPECT_EQ(platform.allocations[1].size,
            Get32(image.bytes, image.NtOffset() + PeLayout::kSizeOfImage));
  EXPECT_EQ(platform.allocations[1].address, h);

  const auto* block = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(h));
  // Everything up to HeadersEnd is copied verbatim, since later calls read the headers from the
  // mapping.
  EXPECT_EQ(0, std::memcmp(block, image.bytes.data(), image.builder.HeadersEnd()))
      << "headers copied";
  EXPECT_EQ(
      0, std::memcmp(block + image.text, image.bytes.data() + image.builder.RawPointer(0), 0x40));
  // Bytes beyond a section's raw data stay zero up to its virtual size.
  for (std::uint32_t off = 0x1200; off < 0x1800; off += 4)
    ASSERT_EQ(ReadMemory32(h + image.data + off), 0u);

  EXPECT_EQ(ReadMemory32(h + image.importSlots[0][0]), kTickCount);
  EXPECT_EQ(ReadMemory32(h + image.importSlots[0][1]), kKernelOrdinal17);
  EXPECT_EQ(ReadMemory32(h + image.importSlots[1][0]), kHelper);
  EXPECT_EQ(platform.libraryLookups, (std::vector<std::string>{"KERNEL32.dll", "helper.dll"}));

  const std::uint32_t entry = h + image.text + 0x10;
  EXPECT_EQ(library.EntryPoint(), entry);
  using Call = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;
  // The tuple is the entry address followed by three arguments; the third is 1 at load and 0 at
  // Free.
  EXPECT_EQ(platform.entryCalls, (std::vector<Call>{{entry, 0, 1, 0}}));

  ASSERT_TRUE(library.Free());
  EXPECT_EQ(library.Handle(), 0u);
  EXPECT_EQ(library.EntryPoint(), 0u);
  EXPECT_EQ(platform.entryCalls, (std::vector<Call>{{entry, 0, 1, 0}, {entry, 0, 0, 0}}));
  EXPECT_EQ(platform.releases, std::vector<std::uint32_t>{h});
  EXPECT_TRUE(library.Free()) << "freeing an empty object succeeds";
}

TEST_F(MemoryLibraryTest, RelocatesEveryHighLowSiteByTheDistanceFromImageBase) {
  SampleImage image;
  ASSERT_TRUE(library.Load(image.bytes));
  const std::uint32_t h = library.Handle();
  // The delta is computed in 32-bit arithmetic and may wrap. For example, imageBase 0x10000000 and
  // a block at 0x08000000 give 0xF8000000, and adding that value with wraparound still moves each
  // site correctly.
  const std::uint32_t delta = h - image.builder.imageBase;
  ASSERT_NE(delta, 0u);
  for (auto site : image.highLowSites) {
    EXPECT_EQ(ReadMemory32(h + site), image.FileValue(site) + delta) << "site " << site;
  }
  for (auto site : image.otherSites)
    EXPECT_EQ(ReadMemory32(h + site), image.FileValue(site)) << "site " << site;
}

TEST_F(MemoryLibraryTest, AtItsImageBaseNothingMoves) {
  PeBuilder b;
  // The test expects this address to be free; grantPreferred lets the platform hand it out, so the
  // delta is zero and the single relocated word must stay as written.
  b.imageBase = ProbeFreeAddress(0x10000);
  const std::uint32_t text = b.AddSection(".text", std::vector<std::uint8_t>(0x10, 0x90));
  const std::uint32_t data = b.NextVirtualAddress();
  std::vector<std::uint8_t> d(0x10, 0);
  Put32(d, 0, b.imageBase + text);
  b.AddSection(".data", d);
  b.AddRelocations({{data, 3}});
  platform.grantPreferred = true;
  ASSERT_TRUE(library.Load(b.Build()));
  ASSERT_EQ(library.Handle(), b.imageBase) << "the free ImageBase was granted";
  EXPECT_EQ(platform.allocations.size(), 1u);
  EXPECT_EQ(ReadMemory32(library.Handle() + data), b.imageBase + text);
}

TEST_F(MemoryLibraryTest, RejectsDataThatIsNotALoadableImage) {
  const SampleImage good;
  const std::uint32_t nt = good.NtOffset();
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  };
  // "NT headers past the end" keeps one byte fewer than the 248 bytes of PE32 NT headers; "section
  // table past the end" cuts off the last byte of the last section header; 0xFFFF sections would
  // need 0xFFFF × 40 bytes of table.
  const Case cases[] = {
      {"fewer than 64 bytes", [](auto& b) { b.resize(63); }},
      {"no MZ", [](auto& b) { b[1] = 'Y'; }},
      {"NT headers past the end", [&](auto& b) { b.resize(nt + 247); }},
      {"e_lfanew far past the end", [](auto& b) { Put32(b, 0x3C, 0xFFFFFF00); }},
      {"no PE signature", [&](auto& b) { b[nt + 2] = 1; }},
      {"not an executable image",
       [&](auto& b) { Put16(b, nt + PeLayout::kCharacteristics, 0x2100); }},
      {"section table past the end",
       [&](auto& b) { b.resize(good.SectionHeader(good.builder.sections().size()) - 1); }},
      {"more sections than the data holds",
       [&](auto& b) { Put16(b, nt + PeLayout::kSectionCount, 0xFFFF); }},
      {"image size 0",
       [&](auto& b) {
         Put16(b, nt + PeLayout::kSectionCount, 0);
         Put32(b, nt + PeLayout::kSizeOfImage, 0);
       }},
      {"section alignment 0", [&](auto& b) { Put32(b, nt + PeLayout::kSectionAlignment, 0); }},
      {"image larger than 4 GiB",
       [&](auto& b) { Put32(b, good.SectionHeader(0) + PeLayout::kVirtualAddress, 0xFFFFF000); }},
      {"image smaller than its headers",
       [&](auto& b) {
         Put16(b, nt + PeLayout::kSectionCount, 0);
         Put32(b, nt + PeLayout::kSizeOfImage, 0x100);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = good.bytes;
    c.damage(bytes);
    // Cleared for each case, so the check at 718 sees only this case's allocations: every
    // rejection must happen before any block is requested.
    platform.allocations.clear();
    EXPECT_FALSE(library.Load(bytes));
    EXPECT_EQ(library.Handle(), 0u);
    EXPECT_TRUE(platform.allocations.empty()) << "nothing is allocated for a rejected header";
  }
}

// The block size is the largest of SizeOfImage and each section's address plus the larger of its
// raw and virtual sizes, rounded up to the alignment. For example, 0x1000 + 0x2801 gives 0x3801,
// which rounds to 0x4000, and 0x1000 + 0x1200 gives 0x2200, which rounds to 0x3000.
TEST_F(MemoryLibraryTest, ImageSizeIsTheLargestRoundedSectionEnd) {
  struct Case {
    const char* what;
    std::uint32_t sizeOfImage, rawSize, virtualSize, expected;
  };
  // One section at 0x1000; alignment 0x1000.
  const Case cases[] = {
      {"SizeOfImage covers everything", 0x9000, 0x200, 0x100, 0x9000},
      {"virtual size beyond SizeOfImage", 0x2000, 0x200, 0x2801, 0x4000},
      {"raw size beyond SizeOfImage and virtual size", 0x1000, 0x1200, 0x10, 0x3000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PeBuilder b;
    b.AddSection(".text", std::vector<std::uint8_t>(c.rawSize, 0x90), c.virtualSize);
    b.sizeOfImage = c.sizeOfImage;
    platform.allocations.clear();
    ASSERT_TRUE(library.Load(b.Build()));
    EXPECT_EQ(platform.allocations.back().size, c.expected);
    library.Free();
  }
}

TEST_F(MemoryLibraryTest, MissingImportReleasesTheBlock) {
  const std::vector<std::pair<const char*, PeBuilder::ImportedLibrary>> cases = {
      {"function missing", {"kernel32.dll", {"GetTickCount", "NoSuchFunction"}}},
      {"ordinal missing", {"kernel32.dll", {"#18"}}},
      {"library missing", {"absent.dll", {"GetTickCount"}}},
      {"name differs in case", {"kernel32.dll", {"gettickcount"}}},
  };
  for (const auto& [what, imports] : cases) {
    SCOPED_TRACE(what);
    PeBuilder b;
    b.AddSection(".text", std::vector<std::uint8_t>(0x10, 0x90));
    b.AddImports({imports});
    // The entry point is set, so the check at 765 shows that a failed binding stops the load
    // before any entry call.
    b.entryPoint = 0x1000;
    platform.allocations.clear();
    platform.releases.clear();
    platform.entryCalls.clear();
    EXPECT_FALSE(library.Load(b.Build()));
    EXPECT_EQ(library.Handle(), 0u);
    // Two allocations are made (the refused preferred address, then any address), and only the
    // second, real block is released.
    ASSERT_EQ(platform.allocations.size(), 2u);
    EXPECT_EQ(platform.releases, std::vector<std::uint32_t>{platform.allocations[1].address});
    EXPECT_TRUE(platform.entryCalls.empty()) << "the entry point never runs for an unbound image";
  }
}

TEST_F(MemoryLibraryTest, EntryPointRefusingAttachIsDetachedAndReleased) {
  SampleImage image;
  // An entry point that returns 0 fails the load: the library is still detached (entry0) before
  // its block is released, as the event order shows.
  platform.entryResults = {0};
  EXPECT_FALSE(library.Load(image.bytes));
  EXPECT_EQ(library.Handle(), 0u);
  ASSERT_EQ(platform.allocations.size(), 2u);
  const std::uint32_t entry = platform.allocations[1].address + image.text + 0x10;
  using Call = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;
  EXPECT_EQ(platform.entryCalls, (std::vector<Call>{{entry, 0, 1, 0}, {entry, 0, 0, 0}}));
  EXPECT_EQ(platform.events,
            (std::vector<std::string>{"alloc", "alloc", "entry1", "entry0", "release"}));
}

TEST_F(MemoryLibraryTest, EntryPointRunsOnlyForLibrariesThatHaveOne) {
  struct Case {
    const char* what;
    std::uint16_t characteristics;
    bool withEntry;
  };
  // Neither a program image nor a library with no entry point gets an entry call, either at load
  // or at Free.
  for (const Case& c :
       {Case{"program image", 0x0102, true}, Case{"library without entry point", 0x2102, false}}) {
    SCOPED_TRACE(c.what);
    SampleImage image(c.characteristics, c.withEntry);
    platform.entryCalls.clear();
    ASSERT_TRUE(library.Load(image.bytes));
    ASSERT_TRUE(library.Free());
    EXPECT_TRUE(platform.entryCalls.empty());
  }
}

// Names are compared exactly, with case. A string of decimal digits with no sign, space or leading
// zero is an ordinal: ordinal minus the base 5 gives the index, so "4" falls below the range and
// "10" beyond the five functions. "4294967301" is 2^32 + 5; a cut to 32 bits would give 5 and
// succeed, but it returns 0.
TEST_F(MemoryLibraryTest, GetProcFindsExportsByExactNameAndByDecimalOrdinal) {
  SampleImage image;
  EXPECT_EQ(library.GetProc("Alpha"), 0u) << "nothing loaded";
  ASSERT_TRUE(library.Load(image.bytes));
  const std::uint32_t h = library.Handle();
  const std::uint32_t t = image.text;
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"Alpha", h + t + 0x10},
      {"beta", h + t + 0x20},
      {"alpha", 0},
      {"ALPHA", 0},
      {"Beta", 0},
      {"Alph", 0},
      {"Alphabet", 0},
      {"", 0},
      {"5", h + t + 0x10},
      {"6", h + t + 0x20},
      {"7", h + t + 0x30},
      {"8", 0},  // a gap in the function table
      {"9", h + t + 0x38},
      {"4", 0},
      {"10", 0},
      {"-1", 0},
      {"012", h + t + 0x38},  // not a plain number: looked up by name
      {"+5", 0},
      {"5 ", 0},
      {"4294967301", 0},  // beyond 32 bits: a name, and no such name
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(library.GetProc(name), expected) << '"' << name << '"';
}

TEST_F(MemoryLibraryTest, LoadOverALoadedLibraryFreesItFirst) {
  SampleImage first;
  SampleImage second(0x2102, false);
  ASSERT_TRUE(library.Load(first.bytes));
  const std::uint32_t old = library.Handle();
  platform.events.clear();
  ASSERT_TRUE(library.Load(second.bytes));
  EXPECT_NE(library.Handle(), 0u);
  // The first image has an entry point, so it is detached and released before the two allocations
  // for the second; the second has none, so no entry1 follows.
  EXPECT_EQ(platform.events, (std::vector<std::string>{"entry0", "release", "alloc", "alloc"}));
  EXPECT_EQ(platform.releases, std::vector<std::uint32_t>{old});

  // A failing load still frees what was there.
  platform.events.clear();
  // Ten zero bytes fail the header checks before any allocation; the only event is the release of
  // the second image, which needs no detach.
  EXPECT_FALSE(library.Load(std::vector<std::uint8_t>(10, 0)));
  EXPECT_EQ(library.Handle(), 0u);
  EXPECT_EQ(platform.events, (std::vector<std::string>{"release"}));
}

// With the 'M' of the mapping's header overwritten, lookups find nothing and Free refuses, keeping
// the handle, so the detach can still run once the byte is restored at 863.
TEST_F(MemoryLibraryTest, DamagedMappingHeadersKeepTheMapping) {
  SampleImage image;
  ASSERT_TRUE(library.Load(image.bytes));
  const std::uint32_t h = library.Handle();
  auto* magic = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(h));
  magic[0] = 'X';
  EXPECT_EQ(library.GetProc("Alpha"), 0u);
  EXPECT_FALSE(library.Free());
  EXPECT_EQ(library.Handle(), h);
  EXPECT_TRUE(platform.releases.empty());
  // Loading over it must not lose the only reference to a mapping whose detach has not run.
  EXPECT_FALSE(library.Load(image.bytes));
  EXPECT_EQ(library.Handle(), h);
  EXPECT_EQ(platform.live.size(), 1u);
  magic[0] = 'M';
  EXPECT_TRUE(library.Free());
}

TEST_F(MemoryLibraryTest, CopiesShareTheMapping) {
  SampleImage image;
  ASSERT_TRUE(library.Load(image.bytes));
  {
    // A copy holds the same handle as the original, and only the original's Free in TearDown
    // releases the block.
    MemoryLibrary copy = library;
    EXPECT_EQ(copy.Handle(), library.Handle());
    EXPECT_EQ(copy.GetProc("beta"), library.GetProc("beta"));
  }
  EXPECT_TRUE(platform.releases.empty()) << "destroying a copy leaves the mapping";
  EXPECT_NE(library.GetProc("beta"), 0u);
}

// Images whose tables point outside the data or the block: the load fails and the block is
// released.
TEST_F(MemoryLibraryTest, DamagedTablesFailTheLoadWithoutStrayAccess) {
  const SampleImage good;
  const std::uint32_t nt = good.NtOffset();
  const std::uint32_t size = Get32(good.bytes, nt + PeLayout::kSizeOfImage);
  // The test takes the last section as the relocation section and the one before it as the import
  // section.
  const std::size_t relocSection = good.builder.sections().size() - 1;
  const std::size_t importSection = relocSection - 1;
  const std::uint32_t relocRaw = good.builder.RawPointer(relocSection);
  const std::uint32_t importRaw = good.builder.RawPointer(importSection);
  const std::uint32_t importVa = good.builder.sections()[importSection].virtualAddress;
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
  };
  const Case cases[] = {
      {"section raw data past the end of the data",
       [&](auto& b) {
         Put32(b, good.SectionHeader(1) + PeLayout::kRawPointer,
               static_cast<std::uint32_t>(b.size()) - 0x100);
       }},
      {"section raw pointer far outside",
       [&](auto& b) { Put32(b, good.SectionHeader(0) + PeLayout::kRawPointer, 0xFFFFFFF0); }},
      {"relocation site past the block", [&](auto& b) { Put32(b, relocRaw, size); }},
      {"relocation site in the last three bytes",
       [&](auto& b) {
         Put32(b, relocRaw, size - 0x1000);
         Put16(b, relocRaw + 8, 0x3000 | 0xFFD);
       }},
      {"relocation block of size 0", [&](auto& b) { Put32(b, relocRaw + 4, 0); }},
      {"relocation block size running past the block",
       [&](auto& b) { Put32(b, relocRaw + 4, 0x7FFFFFF0); }},
      {"relocation directory outside the block",
       [&](auto& b) { Put32(b, nt + PeLayout::kDirectories + 5 * 8, size + 0x100); }},
      {"import directory outside the block",
       [&](auto& b) { Put32(b, nt + PeLayout::kDirectories + 8, 0xFFFFFFF0); }},
      {"import library name outside the block", [&](auto& b) { Put32(b, importRaw + 12, size); }},
      {"import library name running to the block's end",
       [&](auto& b) {
         // The last section's raw data now fills its page with text up to the block's end.
         Put32(b, good.SectionHeader(relocSection) + PeLayout::kRawSize, 0x1000);
         // Padding with 'A' leaves no terminator between the name at size - 4 and the block's end.
         b.resize(relocRaw + 0x1000, 'A');
         Put32(b, importRaw + 12, size - 4);
       }},
      {"import thunk table outside the block",
       [&](auto& b) { Put32(b, importRaw + 16, size - 2); }},
      {"import function name outside the block",
       [&](auto& b) {
         // Converts the FirstThunk RVA to a file offset in the import section, then points the
         // first thunk at the block's last byte.
         const std::uint32_t iat = Get32(b, importRaw + 16) - importVa + importRaw;
         Put32(b, iat, size - 1);
       }},
      {"entry point outside the block",
       [&](auto& b) { Put32(b, nt + PeLayout::kEntryPoint, size); }},
      // Later calls read the headers from the mapping: an image that overwrites them could never be
      // freed.
      {"a section copied over the headers",
       [&](auto& b) { Put32(b, good.SectionHeader(0) + PeLayout::kVirtualAddress, 0x4); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto bytes = good.bytes;
    c.damage(bytes);
    EXPECT_FALSE(library.Load(bytes));
    EXPECT_EQ(library.Handle(), 0u);
    // Every rejected image must leave no live block, even one that failed after its block was
    // allocated.
    EXPECT_TRUE(platform.live.empty());
  }
}

TEST_F(MemoryLibraryTest, DamagedExportTablesFindNothing) {
  const SampleImage image;
  const std::uint32_t nt = image.NtOffset();
  const std::uint32_t size = Get32(image.bytes, nt + PeLayout::kSizeOfImage);
  const std::uint32_t exportVa = Get32(image.bytes, nt + PeLayout::kDirectories);
  struct Case {
    const char* what;
    std::uint32_t offset;  // in the mapping
    std::uint32_t value;
    const char* lookup;
  };
  // The export directory offsets are 20 for the function count, 28 for the function table, 32 for
  // the name table and 36 for the ordinal table. The function table starts at offset 40; adding 4
  // × 5 for its entries and then 8 reaches the third name pointer, which is "beta".
  const Case cases[] = {
      {"export directory outside", nt + PeLayout::kDirectories, size - 8, "Alpha"},
      {"name table outside", exportVa + 32, 0xFFFFFFF0, "Alpha"},
      {"ordinal table outside", exportVa + 36, size - 1, "Alpha"},
      {"function table outside (by name)", exportVa + 28, size - 4, "Alpha"},
      {"function table outside (by ordinal)", exportVa + 28, size - 4, "5"},
      {"function count beyond the table", exportVa + 20, 0x40000000, "1000000"},
      {"name running to the block's end", exportVa + 40 + 4 * 5 + 8, size - 3, "beta"},
      {"function address outside the block", exportVa + 40, size, "Alpha"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(library.Load(image.bytes));
    const std::uint32_t before = ReadMemory32(library.Handle() + c.offset);
    // The block's last word becomes 'AAAA', so a name pointer at size - 3 reads to the end without
    // meeting a terminator.
    WriteMemory32(library.Handle() + size - 4, 0x41414141);  // no terminator before the block's end
    WriteMemory32(library.Handle() + c.offset, c.value);
    EXPECT_EQ(library.GetProc(c.lookup), 0u);
    WriteMemory32(library.Handle() + c.offset, before);
    // Ordinal 1000000 is not exported even when undamaged, so the recovery check is skipped for
    // it.
    if (std::string(c.lookup) != "1000000") {
      EXPECT_NE(library.GetProc(c.lookup), 0u) << "undamaged it is found";
    }
    ASSERT_TRUE(library.Free());
  }
}

// The host platform binds from its registered table and cannot run a Windows entry point.
TEST(HostMemoryPlatformTest, LoadsLibrariesWithoutEntryPointBelow4GiB) {
  HostMemoryPlatform host;
  RegisterSampleImports(host);
  host.RegisterFunction("HELPER.DLL", "helper", 0x1234);  // case differs: does not replace "Helper"
  MemoryLibrary library(host);
  SampleImage withEntry;
  // The host platform cannot run a Windows entry point, so an image that has one fails to load.
  EXPECT_FALSE(library.Load(withEntry.bytes));
  EXPECT_EQ(library.Handle(), 0u);

  SampleImage image(0x2102, false);
  ASSERT_TRUE(library.Load(image.bytes));
  const std::uint32_t h = library.Handle();
  ASSERT_NE(h, 0u);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(h)), "MZ", 2), 0)
      << "the handle is the mapping's real address";
  EXPECT_EQ(ReadMemory32(h + image.importSlots[0][1]), kKernelOrdinal17);
  EXPECT_EQ(ReadMemory32(h + image.importSlots[1][0]), kHelper);
  EXPECT_TRUE(library.Free());
  // A second release of the same block is refused.
  EXPECT_FALSE(host.ReleaseBlock(h)) << "the block was already released";
}

TEST(HostMemoryPlatformTest, BlocksAreZeroedWritableAndExactWhenPlaced) {
  HostMemoryPlatform host;
  // 0x3001 is not a multiple of 4, so the loop reads only the whole words below 0x3000, and the
  // write uses the last full word, 0x2FFC.
  const std::uint32_t anywhere = host.AllocateBlock(0, 0x3001);
  ASSERT_NE(anywhere, 0u);
  for (std::uint32_t off = 0; off + 4 <= 0x3001; off += 4)
    ASSERT_EQ(ReadMemory32(anywhere + off), 0u);
  WriteMemory32(anywhere + 0x2FFC, 0xDEADBEEF);
  EXPECT_EQ(ReadMemory32(anywhere + 0x2FFC), 0xDEADBEEFu);

  EXPECT_EQ(host.AllocateBlock(anywhere, 0x1000), 0u)
      << "an occupied address is refused, not replaced";
  EXPECT_EQ(ReadMemory32(anywhere + 0x2FFC), 0xDEADBEEFu);
  // 0xFFFFF000 + 0x2000 = 0x100001000, which needs 33 bits.
  EXPECT_EQ(host.AllocateBlock(0xFFFFF000, 0x2000), 0u) << "a block may not cross 4 GiB";
  EXPECT_TRUE(host.ReleaseBlock(anywhere));

  const std::uint32_t wanted = ProbeFreeAddress(0x2000);
  const std::uint32_t placed = host.AllocateBlock(wanted, 0x2000);
  EXPECT_EQ(placed, wanted);
  EXPECT_TRUE(host.ReleaseBlock(placed));
  // A zero-size request yields no block.
  EXPECT_EQ(host.AllocateBlock(0, 0), 0u);
}

}  // namespace
}  // namespace corvina::testing
