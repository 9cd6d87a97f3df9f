// A ZIP archive written front to back through a file descriptor, as the .xlsx workbook is
// packaged: deflated entries, each added whole or streamed in pieces, then the central
// directory. It never seeks, so it writes to a pipe as well as to a file, and holds no more
// than one entry's compressor and a small output buffer however large an entry grows.
//
// Sizes and CRC-32 of every entry follow its data in a data descriptor. The archive is in
// plain ZIP form unless something needs more: an entry that may pass 4 GiB (the caller says
// so by an upper bound of its size when it opens it) is ZIP64 from its local header on, and
// the central directory and its end record turn ZIP64 when an offset, a size or the number of
// entries does not fit the plain fields. Spreadsheet programs refuse ZIP64 records in a file
// that does not need them, so none is written then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvina::exchange {

class ZipWriter {
 public:
  // Plain fields hold sizes and offsets below this; at and above it, ZIP64 fields do.
  static constexpr std::uint64_t kPlainLimit = 0xFFFFFFFF;

  // `level`: zlib's deflate level, 1 (fastest) to 9 (smallest).
  ZipWriter(int fd, int level);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Every call returns 0, or an errno value saying why the archive cannot be finished (the
  // failed write's errno; EFBIG for an entry larger than its bound; ENOMEM when the
  // compressor cannot start; EINVAL for a call out of order). After a failure every later
  // call returns the same value and writes nothing.

  // One entry, whole.
  int Add(std::string_view name, std::string_view bytes);
  // An entry written in pieces: Open, any number of Write, Close. `mostBytes` is an upper
  // bound of its uncompressed size; one that may reach kPlainLimit is written as ZIP64.
  int Open(std::string_view name, std::uint64_t mostBytes);
  int Write(std::string_view bytes);
  int Close();
  // The central directory and its end; the writer takes no entry after it.
  int Finish();

  // Bytes written to the descriptor so far.
  std::uint64_t Offset() const { return offset_; }

 private:
  struct Entry {
    std::string name;
    std::uint64_t headerOffset = 0;
    std::uint64_t size = 0;  // uncompressed
    std::uint64_t compressed = 0;
    std::uint32_t crc = 0;
    bool zip64 = false;  // written in ZIP64 form from its local header on
  };
  struct Deflater;

  int Fail(int error);
  int Deflate(std::string_view bytes, bool last);
  void Put(std::string_view bytes);
  int Flush();

  int fd_;
  int level_;
  int error_ = 0;
  bool finished_ = false;
  std::uint64_t offset_ = 0;  // bytes handed to Put so far, written or buffered
  std::vector<Entry> entries_;
  bool open_ = false;  // entries_.back() is being written
  std::uint64_t mostBytes_ = 0;
  std::unique_ptr<Deflater> deflater_;
  std::string out_;  // bytes waiting for the descriptor
};

}  // namespace corvina::exchange
