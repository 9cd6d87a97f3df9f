// The ZIP archives of the .xlsx export read back by Python's zipfile module: every entry's
// name, bytes and CRC, plain records where they fit and ZIP64 ones where they do not, and
// failures said by their cause.
#include "exchange/zip_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "outside_readers.h"
#include "temp_folder.h"

namespace corvina::exchange {
namespace {

namespace fs = std::filesystem;

// Writes each byte as two lowercase hex digits, high nibble first, so "\x1F" becomes "1f"; it
// matches the "hex" field the inspector gives for an entry's bytes.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 0xF];
  }
  return out;
}

// Keeps the low byte of each Mersenne Twister draw; the same seed gives the same bytes on every
// run, so a failure repeats exactly.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Descriptors are handed to ZipWriter by number and recorded in fds_, and the fixture closes them
// itself: before inspection, or in the destructor when a test stops early at an ASSERT.
class ZipWriterTest : public ::testing::Test {
 protected:
  // A file open for writing in the test's folder; closed by the fixture.
  int Create(const std::string& name) {
    // O_TRUNC and mode 0600 give each archive a fresh, empty file; a failed open fails the test
    // but still returns and records -1.
    const int fd = ::open((dir_ / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    fds_.push_back(fd);
    return fd;
  }
  void CloseAll() {
    for (const int fd : fds_) ::close(fd);
    fds_.clear();
  }

  // What inspect_zip.py says of the archive; an empty object when it could not read it.
  nlohmann::json Inspect(const std::string& name) {
    // Every descriptor is closed before the inspector reads the archive.
    CloseAll();
    const auto run = testing::InspectZip((dir_ / name).string());
    if (run.status != 0) {
      ADD_FAILURE() << "zipfile could not read the archive:\n" << run.out.substr(0, 4000);
      // An empty object rather than null, so a caller's contains("entries") check fails cleanly
      // instead of the test indexing a missing result.
      return nlohmann::json::object();
    }
    return nlohmann::json::parse(run.out);
  }

  ~ZipWriterTest() override { CloseAll(); }

  corvina::testing::TempFolder folder_{"corvina-zip"};
  const fs::path dir_ = folder_.path();
  std::vector<int> fds_;
};

TEST_F(ZipWriterTest, EntriesReadBackByteForByteWithPlainRecordsWhereTheyFit) {
  struct Entry {
    std::string name;
    std::vector<std::string> pieces;
    std::uint64_t mostBytes;  // 0: added whole
    bool zip64;               // expected in its local header
  };
  // Three MiB from seed 7; random bytes deflate to more than they were, so this entry tests output
  // larger than its input.
  const std::string noise = RandomBytes(3 << 20, 7);  // does not compress: output overflows
  // mostBytes 0 goes through Add in one call; any other value is the bound given to Open, followed
  // by the pieces through Write. The noise pieces split at byte 1 and byte 1 MiB + 1, and the
  // empty piece tests a zero-length Write.
  const std::vector<Entry> entries = {
      {"[Content_Types].xml", {"<Types/>"}, 0, false},
      {"empty", {}, 0, false},
      {"streamed/empty", {}, 100, false},
      {"xl/noise.bin",
       {noise.substr(0, 1), noise.substr(1, 1 << 20), noise.substr((1 << 20) + 1)},
       noise.size(),
       false},
      {"xl/repeats.xml", {std::string(3 << 20, 'x'), "", std::string(1000, 'y')}, 4 << 20, false},
      // A bound past 4 GiB puts the entry in ZIP64 form, however little then comes.
      {"xl/worksheets/sheet1.xml", {"<worksheet>", "</worksheet>"}, ZipWriter::kPlainLimit, true},
      {"after/zip64", {"last"}, 4, false},
  };
  {
    ZipWriter zip(Create("a.zip"), 3);
    for (const Entry& entry : entries) {
      if (entry.mostBytes == 0) {
        ASSERT_EQ(zip.Add(entry.name, entry.pieces.empty() ? "" : entry.pieces[0]), 0);
        continue;
      }
      ASSERT_EQ(zip.Open(entry.name, entry.mostBytes), 0);
      for (const std::string& piece : entry.pieces) ASSERT_EQ(zip.Write(piece), 0);
      ASSERT_EQ(zip.Close(), 0);
    }
    ASSERT_EQ(zip.Finish(), 0);
    // After Finish, Offset must equal the bytes on disk: 0 + every header, body and directory
    // record written.
    EXPECT_EQ(zip.Offset(), fs::file_size(dir_ / "a.zip"));
  }
  const nlohmann::json archive = Inspect("a.zip");
  ASSERT_TRUE(archive.contains("entries"));
  EXPECT_TRUE(archive["bad"].is_null()) << archive["bad"];
  EXPECT_FALSE(archive["zip64_end"]);
  ASSERT_EQ(archive["entries"].size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    const nlohmann::json& read = archive["entries"][i];
    std::string bytes;
    for (const std::string& piece : entries[i].pieces) bytes += piece;
    EXPECT_EQ(read["name"], entries[i].name);
    EXPECT_EQ(read["size"], bytes.size());
    EXPECT_EQ(read["hex"], Hex(bytes));
    EXPECT_EQ(read["local_zip64"], entries[i].zip64);
    // ZIP names version 45 as needed to extract ZIP64 and 20 for plain deflate, so the local
    // version must follow the zip64 flag.
    EXPECT_EQ(read["local_version"], entries[i].zip64 ? 45 : 20);
  }
}

TEST_F(ZipWriterTest, TheDirectoryEndTurnsZip64OnlyWhenTheEntriesOutnumberItsPlainField) {
  // The plain end record counts entries in 16 bits, and 0xFFFF marks the count as held in the
  // ZIP64 end record, so 65534 stays plain while 65535 and 65536 both need ZIP64.
  for (const std::size_t count : {65534u, 65535u, 65536u}) {
    SCOPED_TRACE(count);
    const std::string name = std::to_string(count) + ".zip";
    {
      ZipWriter zip(Create(name), 3);
      for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(zip.Add("e" + std::to_string(i), std::to_string(i * 7)), 0);
      }
      ASSERT_EQ(zip.Finish(), 0);
    }
    const nlohmann::json archive = Inspect(name);
    ASSERT_TRUE(archive.contains("entries"));
    EXPECT_TRUE(archive["bad"].is_null());
    EXPECT_EQ(archive["zip64_end"], count >= 65535);
    ASSERT_EQ(archive["entries"].size(), count);
    const nlohmann::json& last = archive["entries"].back();
    EXPECT_EQ(last["name"], "e" + std::to_string(count - 1));
    EXPECT_EQ(last["hex"], Hex(std::to_string((count - 1) * 7)));
  }
}

// A sheet of the last row's length with long cells passes 4 GiB before it is deflated.
TEST_F(ZipWriterTest, AnEntryPastFourGibibytesKeepsItsSizesInZip64Fields) {
  // 4 GiB + 3 MiB + 5 bytes: 512 full 8 MiB pieces reach 4 GiB, then a 513th write of 3 MiB + 5
  // bytes crosses it, so the sizes no longer fit 32-bit fields.
  constexpr std::uint64_t kSize = (std::uint64_t{4} << 30) + (3 << 20) + 5;
  std::string piece(8 << 20, '\0');
  for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = "<c>text</c>"[i % 11];
  {
    // The small entries on either side must stay plain and read correctly, showing that the ZIP64
    // entry does not shift their records.
    ZipWriter zip(Create("big.zip"), 1);
    ASSERT_EQ(zip.Add("before", "small"), 0);
    ASSERT_EQ(zip.Open("big.xml", kSize), 0);
    for (std::uint64_t left = kSize; left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
      ASSERT_EQ(zip.Write(std::string_view(piece).substr(0, n)), 0);
      left -= n;
    }
    ASSERT_EQ(zip.Close(), 0);
    ASSERT_EQ(zip.Add("after", "small too"), 0);
    ASSERT_EQ(zip.Finish(), 0);
  }
  const nlohmann::json archive = Inspect("big.zip");
  ASSERT_TRUE(archive.contains("entries"));
  EXPECT_TRUE(archive["bad"].is_null());  // the whole entry read back against its CRC
  ASSERT_EQ(archive["entries"].size(), 3u);
  EXPECT_EQ(archive["entries"][1]["size"], kSize);
  EXPECT_TRUE(archive["entries"][1]["local_zip64"]);
  EXPECT_FALSE(archive["entries"][0]["local_zip64"]);
  EXPECT_EQ(archive["entries"][2]["hex"], Hex("small too"));
}

// Each case's steps return the first error; after that, Add and Finish must return the same errno,
// and Offset must stay where the failure left it.
TEST_F(ZipWriterTest, AFailureIsSaidByItsCauseAndEveryLaterCallRepeatsIt) {
  const std::string noise = RandomBytes(1 << 20, 11);
  struct Case {
    const char* what;
    int fd;
    std::function<int(ZipWriter&)> steps;  // the first failure
    int error;
  };
  // Every write to /dev/full fails with ENOSPC, so the disk-full cases need no real full disk.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  fds_.push_back(full);
  const std::vector<Case> cases = {
      {"a full disk", full,
       [&](ZipWriter& zip) {
         int error = zip.Add("noise", noise);
         return error != 0 ? error : zip.Finish();
       },
       ENOSPC},
      {"a full disk, found only at the end", full,
       [&](ZipWriter& zip) {
         // Four bytes stay buffered, so the failure shows only when Finish writes them out.
         EXPECT_EQ(zip.Add("small", "text"), 0);  // still in the buffer
         return zip.Finish();
       },
       ENOSPC},
      {"a closed descriptor", -1, [&](ZipWriter& zip) { return zip.Add("noise", noise); }, EBADF},
      {"more than the entry's bound", Create("bound.zip"),
       [&](ZipWriter& zip) {
         // Ten bytes fill the bound of 10 exactly and succeed; the eleventh byte exceeds it and
         // must give EFBIG.
         EXPECT_EQ(zip.Open("x", 10), 0);
         EXPECT_EQ(zip.Write("0123456789"), 0);
         return zip.Write("!");
       },
       EFBIG},
      {"a write with no entry open", Create("order1.zip"),
       [&](ZipWriter& zip) { return zip.Write("x"); }, EINVAL},
      {"an entry opened in another", Create("order2.zip"),
       [&](ZipWriter& zip) {
         EXPECT_EQ(zip.Open("x", 10), 0);
         return zip.Open("y", 10);
       },
       EINVAL},
      {"the end with an entry open", Create("order3.zip"),
       [&](ZipWriter& zip) {
         EXPECT_EQ(zip.Open("x", 10), 0);
         return zip.Finish();
       },
       EINVAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The second constructor argument is 3 here, as in the tests that write full archives.
    ZipWriter zip(c.fd, 3);
    EXPECT_EQ(c.steps(zip), c.error);
    // Recorded after the failure so the check below shows that the later calls wrote nothing.
    const std::uint64_t offset = zip.Offset();
    EXPECT_EQ(zip.Add("later", "text"), c.error);
    EXPECT_EQ(zip.Finish(), c.error);
    EXPECT_EQ(zip.Offset(), offset);  // nothing more was taken in
  }
}

}  // namespace
}  // namespace corvina::exchange
