/*
 * Builds a ZIP archive in one forward pass. Open writes an entry's local header, Write hashes and
 * deflates its bytes, Close ends the deflate stream and appends a data descriptor, and Finish
 * writes the central directory from the Entry kept for each entry. Put and Deflate both append to
 * out_ and advance offset_, so offset_ is the file position of the next byte whether or not it has
 * reached the descriptor. Flush hands out_ to WriteAll once it passes kOutBuffer, and again at the
 * end. The first failure is kept through Fail, and each of Open, Write, Close and Finish returns
 * it before doing anything.
 */
#include "exchange/zip_writer.h"

#include <zlib.h>

#include <cerrno>

#include "exchange/file_io.h"

namespace corvina::exchange {
namespace {

constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::uint32_t kDataDescriptor = 0x08074b50;
constexpr std::uint32_t kCentralHeader = 0x02014b50;
constexpr std::uint32_t kZip64End = 0x06064b50;
constexpr std::uint32_t kZip64EndLocator = 0x07064b50;
constexpr std::uint32_t kEnd = 0x06054b50;
constexpr std::uint16_t kZip64Extra = 0x0001;

// Version needed to extract is 20 for deflate and 45 whenever a header uses ZIP64 fields. Flag bit
// 3 tells readers that the CRC and sizes come in the descriptor after the data.
constexpr std::uint16_t kVersionPlain = 20;  // deflate
constexpr std::uint16_t kVersionZip64 = 45;
constexpr std::uint16_t kFlagDataDescriptor = 0x0008;
constexpr std::uint16_t kMethodDeflate = 8;
// 1980-01-01 00:00, the earliest the format can say: the workbook's date is in the file
// system, and the same list always packs to the same bytes.
constexpr std::uint16_t kDosTime = 0, kDosDate = (1 << 5) | 1;

constexpr std::uint16_t kMostPlainEntries = 0xFFFF;
constexpr std::size_t kOutBuffer = 256 * 1024;
// zlib takes at most this much in one call (its lengths are 32 bits).
constexpr std::size_t kMostPerCall = 1u << 30;

// ZIP fields are little-endian: Le16(0x1234) appends 0x34, then 0x12. Le32 and Le64 build on it,
// low half first.
void Le16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}
void Le32(std::string& out, std::uint32_t value) {
  Le16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  Le16(out, static_cast<std::uint16_t>(value >> 16));
}
void Le64(std::string& out, std::uint64_t value) {
  Le32(out, static_cast<std::uint32_t>(value & 0xFFFFFFFF));
  Le32(out, static_cast<std::uint32_t>(value >> 32));
}

// The limit itself counts as too large, because 0xFFFFFFFF in a plain field is the marker that
// sends readers to the ZIP64 field.
bool NeedsZip64(std::uint64_t value) { return value >= ZipWriter::kPlainLimit; }
std::uint32_t Plain(std::uint64_t value) {
  return NeedsZip64(value) ? 0xFFFFFFFF : static_cast<std::uint32_t>(value);
}

}  // namespace

struct ZipWriter::Deflater {
  z_stream stream{};
  bool started = false;
  ~Deflater() {
    if (started) deflateEnd(&stream);
  }
};

ZipWriter::ZipWriter(int fd, int level) : fd_(fd), level_(level), deflater_(new Deflater) {
  out_.reserve(kOutBuffer + 1024);
}

ZipWriter::~ZipWriter() = default;

// Only the first error is kept, so every later call returns the cause of the first failure.
int ZipWriter::Fail(int error) {
  if (error_ == 0) error_ = error;
  return error_;
}

void ZipWriter::Put(std::string_view bytes) {
  out_ += bytes;
  offset_ += bytes.size();
}

// The buffer is emptied even when the write fails. The error is recorded, and later calls return
// it before adding anything.
int ZipWriter::Flush() {
  if (out_.empty()) return 0;
  const int error = WriteAll(fd_, out_);
  out_.clear();
  return error == 0 ? 0 : Fail(error);
}

// The entry's exact size is its bound. It is ZIP64 only if that size, or its compressed worst
// case, could reach the limit.
int ZipWriter::Add(std::string_view name, std::string_view bytes) {
  if (const int error = Open(name, bytes.size())) return error;
  if (const int error = Write(bytes)) return error;
  return Close();
}

int ZipWriter::Open(std::string_view name, std::uint64_t mostBytes) {
  if (error_) return error_;
  if (open_ || finished_ || name.empty() || name.size() > 0xFFFF) return Fail(EINVAL);
  Deflater& d = *deflater_;
  // The first entry initializes the stream and later entries reset it. Negative window bits give
  // raw deflate with no zlib header or trailer, the form that ZIP method 8 holds.
  const int started =
      d.started ? deflateReset(&d.stream)
                : deflateInit2(&d.stream, level_, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  if (started != Z_OK) return Fail(started == Z_MEM_ERROR ? ENOMEM : EINVAL);
  d.started = true;

  Entry& entry = entries_.emplace_back();
  entry.name = name;
  entry.headerOffset = offset_;
  // Deflate may come out a little longer than its input when the input does not compress.
  const std::uint64_t mostCompressed = mostBytes + (mostBytes >> 8) + 1024;
  entry.zip64 = NeedsZip64(mostBytes) || NeedsZip64(mostCompressed);
  mostBytes_ = mostBytes;
  open_ = true;

  std::string header;
  Le32(header, kLocalHeader);
  Le16(header, entry.zip64 ? kVersionZip64 : kVersionPlain);
  Le16(header, kFlagDataDescriptor);
  Le16(header, kMethodDeflate);
  Le16(header, kDosTime);
  Le16(header, kDosDate);
  // CRC and sizes follow the data; a ZIP64 entry says so by the marker sizes and an extra
  // field whose sizes are left zero likewise.
  Le32(header, 0);
  Le32(header, entry.zip64 ? 0xFFFFFFFF : 0);
  Le32(header, entry.zip64 ? 0xFFFFFFFF : 0);
  Le16(header, static_cast<std::uint16_t>(name.size()));
  Le16(header, entry.zip64 ? 20 : 0);
  header += name;
  if (entry.zip64) {
    Le16(header, kZip64Extra);
    Le16(header, 16);
    Le64(header, 0);
    Le64(header, 0);
  }
  Put(header);
  return 0;
}

// Feeds bytes to the stream in pieces of at most kMostPerCall. With last set, only the final piece
// is deflated with Z_FINISH, which ends the entry's stream.
int ZipWriter::Deflate(std::string_view bytes, bool last) {
  z_stream& stream = deflater_->stream;
  Entry& entry = entries_.back();
  do {
    const std::size_t piece = std::min(bytes.size(), kMostPerCall);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(piece);
    const bool finishing = last && piece == bytes.size();
    int status;
    do {
      // The compressor writes straight into the free end of the output buffer.
      if (out_.size() >= kOutBuffer && Flush() != 0) return error_;
      // out_ is grown to its capacity so deflate can write into the spare room, then cut back to
      // what it produced. Each produced byte is counted in offset_ and in the entry's compressed
      // size.
      const std::size_t used = out_.size();
      out_.resize(out_.capacity());
      stream.next_out = reinterpret_cast<Bytef*>(out_.data() + used);
      stream.avail_out = static_cast<uInt>(out_.size() - used);
      status = deflate(&stream, finishing ? Z_FINISH : Z_NO_FLUSH);
      const std::size_t produced = out_.size() - used - stream.avail_out;
      out_.resize(used + produced);
      offset_ += produced;
      entry.compressed += produced;
      // Only Z_STREAM_ERROR is a failure. Z_BUF_ERROR, returned when there is nothing to do,
      // leaves output space free and so ends the loop.
      if (status == Z_STREAM_ERROR) return Fail(EIO);
    } while (stream.avail_out == 0 || (finishing && status != Z_STREAM_END));
    bytes.remove_prefix(piece);
  } while (!bytes.empty());
  return 0;
}

int ZipWriter::Write(std::string_view bytes) {
  if (error_) return error_;
  if (!open_) return Fail(EINVAL);
  Entry& entry = entries_.back();
  // entry.size never exceeds mostBytes_, so the subtraction cannot wrap. A piece that would pass
  // the bound fails with EFBIG before it is hashed or compressed.
  if (bytes.size() > mostBytes_ - entry.size) return Fail(EFBIG);
  // The CRC runs over the uncompressed bytes across every Write of the entry. It starts from the 0
  // in Entry, which is zlib's initial CRC value.
  for (std::string_view rest = bytes; !rest.empty();) {
    const std::size_t piece = std::min(rest.size(), kMostPerCall);
    entry.crc = static_cast<std::uint32_t>(
        crc32_z(entry.crc, reinterpret_cast<const Bytef*>(rest.data()), piece));
    rest.remove_prefix(piece);
  }
  entry.size += bytes.size();
  if (bytes.empty()) return 0;
  return Deflate(bytes, false);
}

int ZipWriter::Close() {
  if (error_) return error_;
  if (!open_) return Fail(EINVAL);
  if (Deflate({}, true) != 0) return error_;
  open_ = false;
  const Entry& entry = entries_.back();
  // A plain entry whose real sizes reach the limit cannot be stated in its 32-bit descriptor
  // fields, so the archive fails with EFBIG.
  if (!entry.zip64 && (NeedsZip64(entry.size) || NeedsZip64(entry.compressed))) {
    return Fail(EFBIG);
  }
  std::string descriptor;
  Le32(descriptor, kDataDescriptor);
  Le32(descriptor, entry.crc);
  // The sizes are 8 bytes for an entry whose local header carried the ZIP64 extra field, and 4
  // bytes otherwise. The compressed size comes first.
  if (entry.zip64) {
    Le64(descriptor, entry.compressed);
    Le64(descriptor, entry.size);
  } else {
    Le32(descriptor, static_cast<std::uint32_t>(entry.compressed));
    Le32(descriptor, static_cast<std::uint32_t>(entry.size));
  }
  Put(descriptor);
  return 0;
}

int ZipWriter::Finish() {
  if (error_) return error_;
  if (open_ || finished_) return Fail(EINVAL);
  finished_ = true;
  const std::uint64_t directoryStart = offset_;
  for (const Entry& entry : entries_) {
    // The ZIP64 extra field holds, in this order, each value whose plain field is the marker.
    std::string extra;
    if (entry.zip64) {
      Le64(extra, entry.size);
      Le64(extra, entry.compressed);
    }
    // An entry can be plain in its local header and still need a ZIP64 central header, only
    // because it starts past the limit. Then the extra field holds just the offset.
    if (NeedsZip64(entry.headerOffset)) Le64(extra, entry.headerOffset);
    const bool zip64 = entry.zip64 || !extra.empty();
    std::string header;
    Le32(header, kCentralHeader);
    Le16(header, zip64 ? kVersionZip64 : kVersionPlain);  // made by: MS-DOS attributes
    Le16(header, zip64 ? kVersionZip64 : kVersionPlain);
    Le16(header, kFlagDataDescriptor);
    Le16(header, kMethodDeflate);
    Le16(header, kDosTime);
    Le16(header, kDosDate);
    Le32(header, entry.crc);
    Le32(header, entry.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(entry.compressed));
    Le32(header, entry.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(entry.size));
    Le16(header, static_cast<std::uint16_t>(entry.name.size()));
    Le16(header, static_cast<std::uint16_t>(extra.empty() ? 0 : extra.size() + 4));
    Le16(header, 0);  // comment
    Le16(header, 0);  // disk
    Le16(header, 0);  // internal attributes
    Le32(header, 0);  // external attributes
    Le32(header, Plain(entry.headerOffset));
    header += entry.name;
    if (!extra.empty()) {
      Le16(header, kZip64Extra);
      Le16(header, static_cast<std::uint16_t>(extra.size()));
      header += extra;
    }
    Put(header);
    if (out_.size() >= kOutBuffer && Flush() != 0) return error_;
  }
  const std::uint64_t directorySize = offset_ - directoryStart;
  const std::uint64_t count = entries_.size();
  std::string end;
  // For example, 70,000 entries fit no 16-bit count. A ZIP64 end record and its locator are
  // written with the real count, while the plain end record below holds 0xFFFF.
  if (count >= kMostPlainEntries || NeedsZip64(directorySize) || NeedsZip64(directoryStart)) {
    const std::uint64_t zip64End = offset_;
    Le32(end, kZip64End);
    Le64(end, 44);  // the record's size after this field
    Le16(end, kVersionZip64);
    Le16(end, kVersionZip64);
    Le32(end, 0);
    Le32(end, 0);
    Le64(end, count);
    Le64(end, count);
    Le64(end, directorySize);
    Le64(end, directoryStart);
    Le32(end, kZip64EndLocator);
    Le32(end, 0);
    Le64(end, zip64End);
    Le32(end, 1);
  }
  const std::uint16_t plainCount =
      count >= kMostPlainEntries ? kMostPlainEntries : static_cast<std::uint16_t>(count);
  Le32(end, kEnd);
  Le16(end, 0);
  Le16(end, 0);
  Le16(end, plainCount);
  Le16(end, plainCount);
  Le32(end, Plain(directorySize));
  Le32(end, Plain(directoryStart));
  Le16(end, 0);  // comment
  Put(end);
  return Flush();
}

}  // namespace corvina::exchange
