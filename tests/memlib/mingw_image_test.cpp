// Libraries built by the i686 MinGW cross-compiler at run time: what the loader finds in them is
// checked against what the toolchain's own objdump and nm list.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "memlib/memory_library.h"
#include "pe_test_support.h"
#include "temp_folder.h"

namespace corvina::testing {
namespace {

// The build needs all three tools; SetUpTestSuite checks each one with OnPath, and if any is
// missing, every test in the suite is skipped instead of failing.
constexpr const char* kCompiler = "i686-w64-mingw32-gcc";
constexpr const char* kObjdump = "i686-w64-mingw32-objdump";
constexpr const char* kNm = "i686-w64-mingw32-nm";

// helper_secret is exported under ordinal 7 with NONAME, so main.dll can only import it by
// ordinal, which is why the import test expects the member "#7".
constexpr const char* kHelperSource = R"(
int helper_add(int a, int b) { return a + b; }
int helper_secret(void) { return 42; }
const char *helper_name(void) { return "helper"; }
)";
constexpr const char* kHelperDef = R"(LIBRARY helper.dll
EXPORTS
  helper_add
  helper_secret @7 NONAME
  helper_name
)";
// counter_ptr, table_ptrs and greeting are pointers in initialized data, so each needs a HIGHLOW
// relocation; entry is __stdcall with three 4-byte arguments, so the linker knows it as _entry@12.
constexpr const char* kMainSource = R"(
int helper_add(int, int);
int helper_secret(void);
const char *helper_name(void);
static int counter = 5;
int *counter_ptr = &counter;
int table[4] = {1, 2, 3, 4};
int *table_ptrs[4] = {&table[0], &table[1], &table[2], &table[3]};
const char *greeting = "hello";
__stdcall int entry(void *instance, unsigned reason, void *reserved) { return 1; }
int sum(int a, int b) { return helper_add(a, b) + helper_secret(); }
const char *name(void) { return helper_name(); }
int get_counter(void) { return *counter_ptr + table[2]; }
int by_ordinal_only(void) { return 3; }
)";
// The ordinals 20, 22, 23, 25, 27 and 30 leave gaps such as 21; by_ordinal_only has no name, so
// five of the six exports are named.
constexpr const char* kMainDef = R"(LIBRARY main.dll
EXPORTS
  sum @30
  name @25
  get_counter @27
  by_ordinal_only @20 NONAME
  counter_ptr @22 DATA
  table_ptrs @23 DATA
)";
// The compiler's usual runtime start-up: imports from KERNEL32.dll and msvcrt.dll, many
// relocations.
constexpr const char* kRuntimeSource = R"(
#include <string.h>
static const char *words[] = {"alpha", "beta", "gamma"};
__declspec(dllexport) int word_length(int i) { return (int)strlen(words[i % 3]); }
__declspec(dllexport) const char **word_table(void) { return words; }
)";

// stderr is merged into the output through the shell. The status is pclose's raw wait status, so
// it is zero only on a normal exit with code 0. If popen fails, the output is empty and *status is
// left as the caller set it.
std::string RunCommand(const std::string& command, int* status = nullptr) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int rc = pclose(pipe);
  if (status) *status = rc;
  return output;
}

// Asks the shell's command -v, which exits non-zero when the tool cannot be found.
bool OnPath(const char* tool) {
  int status = 0;
  RunCommand(std::string("command -v ") + tool, &status);
  return status == 0;
}

// Binary mode keeps the sources and .def files byte for byte, with no newline translation.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// std::stoul throws on text that does not start with a hex digit, and the result is cut to 32
// bits.
std::uint32_t Hex(const std::string& text) {
  return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
}

// What objdump -p and -h say about an image.
struct Dump {
  // imageBase and entryPoint come from the ImageBase and AddressOfEntryPoint lines of objdump -p
  // and stay 0 if those lines are absent.
  std::uint32_t imageBase = 0, entryPoint = 0;
  // Keyed by the absolute ordinal that objdump prints inside +base[...], so a library with base 20
  // has keys starting at 20.
  std::map<std::uint32_t, std::uint32_t> exportRva;    // ordinal -> function offset
  std::map<std::string, std::uint32_t> exportOrdinal;  // name -> ordinal
  struct Import {
    std::string library;
    // The last column of the import descriptor line, the offset of this library's import address
    // table; slot i lies at firstThunk + 4 * i.
    std::uint32_t firstThunk = 0;
    std::vector<std::string> members;  // names, or "#n" for ordinals
  };
  std::vector<Import> imports;
  // Offsets of every HIGHLOW fixup. ABSOLUTE padding entries are dropped, and any other type name
  // goes to otherRelocationTypes.
  std::vector<std::uint32_t> highLowSites;
  std::vector<std::string> otherRelocationTypes;
  struct Section {
    // rva is the section's address minus the image base, size is its objdump size, and fileOffset
    // is where its raw data starts in the file.
    std::uint32_t rva, size, fileOffset;
  };
  std::vector<Section> sections;

  // Returns the file position of the 4-byte word at rva, using the first section that holds all
  // four bytes. For example, a section with rva 0x1000, size 0x200 and fileOffset 0x400 maps
  // 0x1010 to 0x410. If no section holds the word, it throws.
  std::uint32_t FileOffset(std::uint32_t rva) const {
    for (const auto& s : sections) {
      if (rva >= s.rva && rva + 4 <= s.rva + s.size) return s.fileOffset + (rva - s.rva);
    }
    throw std::runtime_error("no file data at " + std::to_string(rva));
  }
};

// Makes two passes. objdump -p supplies the header fields, exports, imports and relocations;
// objdump -h then supplies the section table. The order of the else-if chain matters: an import
// descriptor line stores its thunk offset, the next DLL Name line opens an Import with that
// offset, and member lines are added to the most recent Import.
Dump ReadDump(const std::string& path) {
  Dump dump;
  std::istringstream p(RunCommand(std::string(kObjdump) + " -p " + path));
  const std::regex field(R"(^(ImageBase|AddressOfEntryPoint)\s+([0-9a-fA-F]+)\s*$)");
  const std::regex ordinalBase(R"(Export Address Table -- Ordinal Base (\d+))");
  const std::regex exportEntry(R"(^\s*\[\s*\d+\] \+base\[\s*(\d+)\]\s+([0-9a-f]+) Export RVA)");
  const std::regex nameEntry(R"(^\t\[\s*(\d+)\] (\S+)$)");
  const std::regex descriptor(
      R"(^ ([0-9a-f]{8})\t([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8}) ([0-9a-f]{8})$)");
  const std::regex libraryName(R"(^\tDLL Name: (\S+)$)");
  const std::regex member(R"(^\t([0-9a-f]+)\t\s*(\d+)\s+(\S+)$)");
  const std::regex relocation(R"(reloc\s+\d+ offset\s+[0-9a-f]+ \[([0-9a-f]+)\] (\S+))");
  std::uint32_t base = 0;
  // True only from the Ordinal/Name Pointer heading up to the next blank line or descriptor, so
  // lines of the same shape elsewhere are not counted as export names.
  bool inNames = false;
  std::uint32_t pendingThunk = 0;
  std::string line;
  std::smatch m;
  while (std::getline(p, line)) {
    if (std::regex_match(line, m, field)) {
      (m[1] == "ImageBase" ? dump.imageBase : dump.entryPoint) = Hex(m[2]);
    } else if (std::regex_search(line, m, ordinalBase)) {
      base = static_cast<std::uint32_t>(std::stoul(m[1]));
    } else if (std::regex_search(line, m, exportEntry)) {
      dump.exportRva[static_cast<std::uint32_t>(std::stoul(m[1]))] = Hex(m[2]);
    } else if (line.rfind("[Ordinal/Name Pointer] Table", 0) == 0) {
      inNames = true;
    } else if (inNames && std::regex_match(line, m, nameEntry)) {
      // The number objdump prints in the name table is added to the ordinal base, turning it into
      // an absolute ordinal that matches the keys of exportRva.
      dump.exportOrdinal[m[2]] = base + static_cast<std::uint32_t>(std::stoul(m[1]));
    } else if (std::regex_match(line, m, descriptor)) {
      inNames = false;
      pendingThunk = Hex(m[6]);
    } else if (std::regex_match(line, m, libraryName)) {
      dump.imports.push_back({m[1], pendingThunk, {}});
    } else if (!dump.imports.empty() && std::regex_match(line, m, member)) {
      // When the high bit of the lookup entry is set, the import is by ordinal; that ordinal is
      // read from the second column and recorded as "#n".
      const bool byOrdinal = (Hex(m[1]) & 0x80000000u) != 0;
      dump.imports.back().members.push_back(byOrdinal ? "#" + std::string(m[2])
                                                      : std::string(m[3]));
    } else if (std::regex_search(line, m, relocation)) {
      if (m[2] == "HIGHLOW") {
        dump.highLowSites.push_back(Hex(m[1]));
      } else if (m[2] != "ABSOLUTE") {
        dump.otherRelocationTypes.push_back(m[2]);
      }
    } else if (line.empty()) {
      inNames = false;
    }
  }
  std::istringstream h(RunCommand(std::string(kObjdump) + " -h " + path));
  const std::regex section(
      R"(^\s*\d+ (\S+)\s+([0-9a-f]{8})\s+([0-9a-f]{8})\s+[0-9a-f]{8}\s+([0-9a-f]{8}))");
  while (std::getline(h, line)) {
    if (std::regex_search(line, m, section)) {
      // The section's VMA minus the image base gives its offset in the image; column 2 is its size
      // and column 4 is its file offset.
      dump.sections.push_back({Hex(m[3]) - dump.imageBase, Hex(m[2]), Hex(m[4])});
    }
  }
  return dump;
}

// Image offset of a symbol according to nm.
std::uint32_t SymbolRva(const std::string& path, const std::string& symbol,
                        std::uint32_t imageBase) {
  std::istringstream nm(RunCommand(std::string(kNm) + " " + path));
  // Matches only symbols that have an address; undefined symbols print no address, so they never
  // match.
  const std::regex defined(R"(^([0-9a-f]{8}) \S (\S+)$)");
  std::string line;
  std::smatch m;
  while (std::getline(nm, line)) {
    if (std::regex_match(line, m, defined) && m[2] == symbol) return Hex(m[1]) - imageBase;
  }
  throw std::runtime_error("nm does not list " + symbol);
}

class MingwImageTest : public ::testing::Test {
 protected:
  // Runs once for the whole suite. A missing tool sets skipReason_, which makes every SetUp skip.
  // A failed build leaves built_ false, so SetUp fails and shows buildLog_. helper.dll is built
  // first because main.dll links against the import library libhelper.a that this step produces.
  static void SetUpTestSuite() {
    if (!OnPath(kCompiler) || !OnPath(kObjdump) || !OnPath(kNm)) {
      skipReason_ =
          "the i686 MinGW cross-compiler (gcc-mingw-w64-i686, binutils-mingw-w64-i686) is not "
          "installed";
      return;
    }
    try {
      folder_ = std::make_unique<corvina::testing::TempFolder>("corvina-memlib");
    } catch (const std::exception& e) {
      buildLog_ = e.what();
      return;
    }
    dir_ = folder_->path().string();
    WriteFile(dir_ + "/helper.c", kHelperSource);
    WriteFile(dir_ + "/helper.def", kHelperDef);
    WriteFile(dir_ + "/main.c", kMainSource);
    WriteFile(dir_ + "/main.def", kMainDef);
    WriteFile(dir_ + "/runtime.c", kRuntimeSource);
    // Image bases are fixed and low; the test platform never grants a preferred address anyway, so
    // every image is relocated.
    const std::string cc = std::string("cd ") + dir_ + " && " + kCompiler + " -O1 -shared ";
    // --entry,0 gives helper.dll no entry point; main.dll uses the decorated _entry@12;
    // runtime.dll keeps the compiler's default start-up code and C runtime.
    const std::string commands[] = {
        cc + "-nostdlib -Wl,--entry,0 -Wl,--image-base,0x10000 -o helper.dll helper.c helper.def "
             "-Wl,--out-implib,libhelper.a",
        cc + "-nostdlib -Wl,--entry,_entry@12 -Wl,--image-base,0x20000 -o main.dll main.c main.def "
             "-L. -lhelper",
        cc + "-Wl,--image-base,0x30000 -o runtime.dll runtime.c",
    };
    for (const auto& command : commands) {
      int status = 0;
      buildLog_ += command + "\n" + RunCommand(command, &status);
      // Stops at the first command that fails, leaving built_ false and the log ending with that
      // command's output.
      if (status != 0) return;
    }
    built_ = true;
  }
  static void TearDownTestSuite() { folder_.reset(); }
  void SetUp() override {
    if (!skipReason_.empty()) GTEST_SKIP() << skipReason_;
    ASSERT_TRUE(built_) << buildLog_;
  }
  // main_ is freed before helper_. After both are freed, every block the platform handed out must
  // have been released.
  void TearDown() override {
    main_.Free();
    helper_.Free();
    EXPECT_TRUE(platform_.live.empty());
  }

  std::string Path(const char* file) const { return dir_ + "/" + file; }

  // Maps helper.dll, then main.dll with helper.dll's imports resolved through the first mapping.
  void LoadPair() {
    ASSERT_TRUE(helper_.Load(ReadFile(Path("helper.dll"))));
    // Only helper.dll is resolved, and the answer comes from the helper_ mapping. Ordinal imports
    // arrive as "#7" and are passed on as "7", the decimal form GetProc takes for ordinals. Any
    // other library gets 0.
    platform_.resolver = [this](const std::string& library,
                                const std::string& function) -> std::uint32_t {
      if (library != "helper.dll") return 0;
      return helper_.GetProc(function[0] == '#' ? function.substr(1) : function);
    };
    ASSERT_TRUE(main_.Load(ReadFile(Path("main.dll"))));
  }

  // These statics live for the whole suite, so all tests share one build in one folder.
  static inline std::string skipReason_, buildLog_, dir_;
  static inline std::unique_ptr<corvina::testing::TempFolder> folder_;
  static inline bool built_ = false;
  // Declared before the two libraries, so it is constructed before them and destroyed after them,
  // which both libraries need since they hold references to it.
  RecordingPlatform platform_;
  MemoryLibrary helper_{platform_};
  MemoryLibrary main_{platform_};
};

// Each ordinal, given as decimal text, must resolve to handle + rva, and each name must resolve to
// the same address as its ordinal. For example, ordinal 30 at rva 0x1040 under handle 0x400000
// gives 0x401040. The upper-case copy of each name must give 0, so name lookup is case-sensitive.
void ExpectExportsMatch(const MemoryLibrary& library, const Dump& dump) {
  const std::uint32_t h = library.Handle();
  for (const auto& [ordinal, rva] : dump.exportRva) {
    EXPECT_EQ(library.GetProc(std::to_string(ordinal)), h + rva) << "ordinal " << ordinal;
  }
  for (const auto& [name, ordinal] : dump.exportOrdinal) {
    ASSERT_TRUE(dump.exportRva.count(ordinal)) << name;
    EXPECT_EQ(library.GetProc(name), h + dump.exportRva.at(ordinal)) << name;
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    EXPECT_EQ(library.GetProc(upper), 0u) << upper;
  }
}

TEST_F(MingwImageTest, ExportsByNameAndOrdinalMatchTheLinkersTable) {
  LoadPair();
  const Dump mainDump = ReadDump(Path("main.dll"));
  const Dump helperDump = ReadDump(Path("helper.dll"));
  // The .def files ask for these; the comparison below is only as good as the table it compares
  // with.
  ASSERT_EQ(mainDump.exportRva.size(), 6u) << "ordinals 20, 22, 23, 25, 27, 30";
  ASSERT_EQ(mainDump.exportOrdinal.size(), 5u) << "all but by_ordinal_only have names";
  ASSERT_EQ(helperDump.exportRva.size(), 3u);
  ExpectExportsMatch(main_, mainDump);
  ExpectExportsMatch(helper_, helperDump);
  // This export is NONAME, so looking it up by its source name must fail.
  EXPECT_EQ(main_.GetProc("by_ordinal_only"), 0u);
  EXPECT_EQ(main_.GetProc("21"), 0u) << "a gap in the ordinals";
  EXPECT_EQ(main_.GetProc("19"), 0u) << "below the ordinal base";
}

TEST_F(MingwImageTest, ImportsAreBoundByNameAndOrdinalAndTheEntryPointIsCalled) {
  LoadPair();
  const Dump dump = ReadDump(Path("main.dll"));
  ASSERT_EQ(dump.imports.size(), 1u);
  const auto& imports = dump.imports[0];
  EXPECT_EQ(imports.library, "helper.dll");
  // The order follows objdump's listing, which is also the order of the import address table slots
  // checked below.
  ASSERT_EQ(imports.members, (std::vector<std::string>{"helper_add", "helper_name", "#7"}));
  std::vector<std::pair<std::string, std::string>> expectedLookups;
  for (std::size_t i = 0; i < imports.members.size(); ++i) {
    const std::string& member = imports.members[i];
    const std::uint32_t bound = helper_.GetProc(member[0] == '#' ? member.substr(1) : member);
    ASSERT_NE(bound, 0u) << member;
    EXPECT_EQ(ReadMemory32(main_.Handle() + imports.firstThunk + 4 * static_cast<std::uint32_t>(i)),
              bound)
        << member;
    expectedLookups.emplace_back("helper.dll", member);
  }
  // Every import must reach the resolver exactly once, in slot order, with ordinals passed as
  // "#7".
  EXPECT_EQ(platform_.functionLookups, expectedLookups);

  ASSERT_NE(dump.entryPoint, 0u);
  EXPECT_EQ(main_.EntryPoint(), main_.Handle() + dump.entryPoint);
  using Call = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;
  // In the tuple, reason 1 is the Windows process-attach code, and both instance and reserved are
  // expected to be 0.
  EXPECT_EQ(platform_.entryCalls, (std::vector<Call>{{main_.Handle() + dump.entryPoint, 0, 1, 0}}))
      << "helper.dll has no entry point; main.dll's is called once to attach";
}

TEST_F(MingwImageTest, EveryRelocationSiteHoldsItsValuePlusTheDelta) {
  LoadPair();
  const std::string path = Path("main.dll");
  const Dump dump = ReadDump(path);
  const auto file = ReadFile(path);
  const std::uint32_t h = main_.Handle();
  const std::uint32_t delta = h - dump.imageBase;
  // A zero delta would make every relocation check pass without anything having been applied.
  ASSERT_NE(delta, 0u);
  ASSERT_GE(dump.highLowSites.size(), 9u) << "pointers in data and code";
  EXPECT_TRUE(dump.otherRelocationTypes.empty());
  for (std::uint32_t site : dump.highLowSites) {
    // Each fixed-up word must equal its value in the file plus delta. For example, 0x21008 in the
    // file, with image base 0x20000 and handle 0x400000, must read 0x401008.
    EXPECT_EQ(ReadMemory32(h + site), Get32(file, dump.FileOffset(site)) + delta)
        << "site " << site;
  }
  // Reading the data through the exports: the pointers now lead to the mapped variables.
  const std::uint32_t counterPtr = main_.GetProc("counter_ptr");
  ASSERT_NE(counterPtr, 0u);
  // The static counter is not exported, so its address comes from nm, under the
  // underscore-prefixed name that i686 C symbols carry.
  EXPECT_EQ(ReadMemory32(counterPtr), h + SymbolRva(path, "_counter", dump.imageBase));
  EXPECT_EQ(ReadMemory32(ReadMemory32(counterPtr)), 5u);
  const std::uint32_t tablePtrs = main_.GetProc("table_ptrs");
  for (std::uint32_t i = 0; i < 4; ++i) {
    // table_ptrs[i] must now point at the mapped table[i], which holds i + 1.
    EXPECT_EQ(ReadMemory32(ReadMemory32(tablePtrs + 4 * i)), i + 1);
  }
}

TEST_F(MingwImageTest, RuntimeLibraryImportsEveryFunctionObjdumpLists) {
  // Every import then gets a made-up address from 0x70000010 upward, distinct for each library and
  // function pair, so each import address table slot can be told apart from the others.
  platform_.resolveEveryImport = true;
  const std::string path = Path("runtime.dll");
  MemoryLibrary runtime(platform_);
  ASSERT_TRUE(runtime.Load(ReadFile(path)));
  const Dump dump = ReadDump(path);
  const auto file = ReadFile(path);
  const std::uint32_t h = runtime.Handle();

  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto& library : dump.imports) {
    for (const auto& member : library.members) expected.emplace_back(library.library, member);
  }
  ASSERT_GE(expected.size(), 10u) << "the start-up code imports from KERNEL32.dll and msvcrt.dll";
  EXPECT_EQ(platform_.functionLookups, expected);
  // Each import address table entry holds the address handed out for its function, all distinct.
  std::set<std::uint32_t> seen;
  for (const auto& library : dump.imports) {
    for (std::size_t i = 0; i < library.members.size(); ++i) {
      const std::uint32_t bound =
          ReadMemory32(h + library.firstThunk + 4 * static_cast<std::uint32_t>(i));
      EXPECT_GE(bound, 0x70000000u) << library.members[i];
      // set::insert reports false for a duplicate, which would mean two slots were bound to the
      // same address.
      EXPECT_TRUE(seen.insert(bound).second) << library.members[i];
    }
  }
  const std::uint32_t delta = h - dump.imageBase;
  ASSERT_GE(dump.highLowSites.size(), 50u);
  for (std::uint32_t site : dump.highLowSites) {
    EXPECT_EQ(ReadMemory32(h + site), Get32(file, dump.FileOffset(site)) + delta)
        << "site " << site;
  }
  ExpectExportsMatch(runtime, dump);
  // Loading calls the entry point once; Free must call it a second time, which is checked by the
  // count rising to 2.
  ASSERT_EQ(platform_.entryCalls.size(), 1u);
  EXPECT_EQ(std::get<0>(platform_.entryCalls[0]), h + dump.entryPoint);
  EXPECT_TRUE(runtime.Free());
  EXPECT_EQ(platform_.entryCalls.size(), 2u);
}

}  // namespace
}  // namespace corvina::testing
