#include "exchange/data_package.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "text/encoding.h"

namespace corvina::exchange {
namespace {

constexpr std::string_view kOpen = "【";
constexpr std::string_view kClose = "】";
constexpr std::string_view kSeparator = "======";

}  // namespace

namespace {

void AppendRecord(std::string& text, const QueueRow& row) {
  text += kOpen;
  for (size_t f = 0; f < kPackageFields.size(); ++f) {
    if (f > 0) text += kSeparator;
    text += row[kPackageFields[f]];
  }
  text += kClose;
  text += "\r\n";
}

}  // namespace

PackageExport BuildDataPackage(const std::vector<QueueRow>& queue, PackageSelection selection) {
  auto selected = [selection](const QueueRow& row) {
    return selection == PackageSelection::kAll || !IsShared(row);
  };
  PackageExport out;
  size_t estimate = 0;
  for (const QueueRow& row : queue) {
    for (Column c : kPackageFields) estimate += row[c].size();
  }
  out.bytes.reserve(estimate + queue.size() * 70);
  out.exportList.reserve(queue.size());

  // Records are converted one by one; text the tables cannot take is converted as a whole.
  std::string record;
  bool converted = true;
  for (const QueueRow& row : queue) {
    if (!selected(row)) continue;
    record.clear();
    AppendRecord(record, row);
    if (converted) converted = AppendUtf8AsGbk(out.bytes, record);

    QueueRow& listed = out.exportList.emplace_back();
    listed[kNumber] = std::to_string(out.exportList.size());
    for (Column c : {kName, kStatus, kLink, kCode, kShareTime, kAccount, kValidity, kSize}) {
      listed[c] = row[c];
    }
  }
  if (!converted) {
    std::string text;
    for (const QueueRow& row : queue) {
      if (selected(row)) AppendRecord(text, row);
    }
    out.bytes = Utf8ToGbk(text);
  }
  return out;
}

namespace {

constexpr std::string_view kCloseOpen = "】【";
constexpr std::string_view kEuro = "€";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Bytes of a line taken at a time when no line end comes; also the piece read from a file.
constexpr std::size_t kWindowBytes = 4u << 20;
constexpr std::size_t kReadBytes = 1u << 20;

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// A byte that is always a whole character in GB18030 and in UTF-8 (never a lead, trail or
// the second or fourth byte of a four-byte form): a line may be cut after it.
bool IsCutByte(unsigned char b) { return b <= 0x2F || (b >= 0x3A && b <= 0x3F); }

// GBK / GB18030 bytes to UTF-8, appended. A lone 0x80 is the system code page's euro sign,
// which GB18030 has no single byte for.
void AppendGbkPiece(std::string& out, std::string_view bytes) {
  const std::size_t before = out.size();
  if (!AppendGbkAsUtf8(out, bytes)) {
    out.resize(before);
    out += GbkToUtf8(bytes);
  }
}

void AppendDecoded(std::string& out, std::string_view bytes) {
  if (bytes.find('\x80') == std::string_view::npos) {
    AppendGbkPiece(out, bytes);
    return;
  }
  std::size_t start = 0, i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == 0x80) {
      AppendGbkPiece(out, bytes.substr(start, i - start));
      out += kEuro;
      start = ++i;
    } else if (b >= 0x81 && b <= 0xFE && i + 1 < bytes.size()) {
      const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
      i += (b1 >= 0x30 && b1 <= 0x39) ? 4 : 2;
    } else {
      ++i;
    }
  }
  if (start < bytes.size()) AppendGbkPiece(out, bytes.substr(start));
}

// Reads records from decoded text. Positions of the marks are listed once per text, so that
// trying a record at every "【" of a hostile line stays cheap.
class RecordScanner {
 public:
  void Index(std::string_view text) {
    text_ = text;
    opens_.clear();
    closes_.clear();
    closeOpens_.clear();
    runs_.clear();
    for (std::size_t i = 0; i < text.size();) {
      const char c = text[i];
      if (c == '=') {
        std::size_t end = i;
        while (end < text.size() && text[end] == '=') ++end;
        if (end - i >= kSeparator.size()) runs_.emplace_back(i, end);
        i = end;
      } else if (c == kOpen[0] && text.substr(i, kOpen.size()) == kOpen) {
        opens_.push_back(i);
        i += kOpen.size();
      } else if (c == kClose[0] && text.substr(i, kClose.size()) == kClose) {
        closes_.push_back(i);
        if (text.substr(i, kCloseOpen.size()) == kCloseOpen) closeOpens_.push_back(i);
        i += kClose.size();
      } else {
        ++i;
      }
    }
  }
  const std::vector<std::size_t>& Opens() const { return opens_; }

  // Reads the record opened at `open`, ending before `limit`; its end, or npos. What follows
  // the record is looked at up to `lookLimit`.
  std::size_t Read(std::size_t open, std::size_t limit, std::size_t lookLimit,
                   QueueRow& row) const {
    std::array<std::size_t, 11> begins{}, ends{};
    std::size_t pos = open + kOpen.size();
    for (std::size_t f = 0; f + 1 < kPackageFields.size(); ++f) {
      const std::size_t sep = NextSeparator(pos);
      if (sep == npos || sep + kSeparator.size() > limit) return npos;
      begins[f] = pos;
      ends[f] = sep;
      pos = sep + kSeparator.size();
    }
    const std::size_t close = Next(closes_, pos);
    if (close == npos || close + kClose.size() > limit) return npos;
    // Across "】【" the record took the next one in: the "】" was its own end.
    const std::size_t boundary = Next(closeOpens_, open);
    if (boundary != npos && boundary < close) return npos;
    // The record lost its "】" and ran into the next one when a "【" in its last field has
    // ten separators after it (the next record whole), or when the "】" it found is followed
    // by a separator before any "【" or the line's end (a "】" inside the next record's
    // fields). An export never writes either.
    const std::size_t inner = Next(opens_, pos);
    if (inner != npos && inner < close) {
      std::size_t p = inner + kOpen.size();
      int found = 0;
      for (; found < 10; ++found) {
        const std::size_t sep = NextSeparator(p);
        if (sep == npos || sep + kSeparator.size() > close) break;
        p = sep + kSeparator.size();
      }
      if (found == 10) return npos;
    }
    const std::size_t after = close + kClose.size();
    const std::size_t sep = NextSeparator(after);
    if (sep != npos && sep + kSeparator.size() <= lookLimit && sep < Next(opens_, after))
      return npos;
    begins.back() = pos;
    ends.back() = close;
    for (std::size_t f = 0; f < kPackageFields.size(); ++f) {
      row[kPackageFields[f]].assign(text_.substr(begins[f], ends[f] - begins[f]));
    }
    return close + kClose.size();
  }

  static constexpr std::size_t npos = std::string_view::npos;

 private:
  static std::size_t Next(const std::vector<std::size_t>& positions, std::size_t from) {
    const auto it = std::lower_bound(positions.begin(), positions.end(), from);
    return it == positions.end() ? npos : *it;
  }
  // The first "======" starting at or after `from`.
  std::size_t NextSeparator(std::size_t from) const {
    const auto it =
        std::lower_bound(runs_.begin(), runs_.end(), from,
                         [](const std::pair<std::size_t, std::size_t>& run, std::size_t p) {
                           return run.second - kSeparator.size() < p;
                         });
    return it == runs_.end() ? npos : std::max(it->first, from);
  }

  std::string_view text_;
  std::vector<std::size_t> opens_, closes_, closeOpens_;
  std::vector<std::pair<std::size_t, std::size_t>> runs_;  // runs of six or more "="
};

// Takes a package piece by piece: lines are cut at CR or LF, decoded and read; a line longer
// than kWindowBytes is read in windows, keeping only the part where a record could still end.
class PackageReader {
 public:
  explicit PackageReader(PackageImport& out) : out_(out) {}

  // False once the import has to stop (too many records).
  bool Feed(std::string_view bytes) {
    if (atStart_) {
      // The first three bytes decide whether the file starts with a byte order mark.
      const std::size_t want = 3 - head_.size();
      head_.append(bytes.substr(0, want));
      bytes.remove_prefix(std::min(want, bytes.size()));
      if (head_.size() < 3) return true;
      atStart_ = false;
      if (head_ == kByteOrderMark) {
        bom_ = true;
      } else if (!Take(head_)) {
        return false;
      }
      head_.clear();
    }
    return Take(bytes);
  }

  bool Finish() {
    if (atStart_) {
      atStart_ = false;
      if (head_ == kByteOrderMark) head_.clear();
      if (!Take(head_)) return false;
    }
    return EndLine();
  }

 private:
  bool Take(std::string_view bytes) {
    while (!bytes.empty()) {
      const auto end = std::find_if(bytes.begin(), bytes.end(), IsLineEnd);
      const std::size_t n = static_cast<std::size_t>(end - bytes.begin());
      line_.append(bytes.substr(0, n));
      if (n == bytes.size()) {
        if (line_.size() >= kWindowBytes && !TakeWindow()) return false;
        return true;
      }
      if (!EndLine()) return false;
      bytes.remove_prefix(n + 1);
    }
    return true;
  }

  void Decode(std::string_view bytes) {
    if (bom_ && IsValidUtf8(bytes)) {
      text_ += bytes;
    } else {
      AppendDecoded(text_, bytes);
    }
    if (!nonBlank_) nonBlank_ = text_.find_first_not_of(" \t\v\f") != std::string::npos;
  }

  // A long line: decode up to the last byte that is surely a whole character, read the
  // records that are decided, keep the rest.
  bool TakeWindow() {
    std::size_t cut = line_.size();
    while (cut > 0 && !IsCutByte(static_cast<unsigned char>(line_[cut - 1]))) --cut;
    if (cut == 0) cut = line_.size();  // no safe place: a character may come out broken
    Decode(std::string_view(line_).substr(0, cut));
    line_.erase(0, cut);
    return ReadRecords(false);
  }

  bool EndLine() {
    Decode(line_);
    line_.clear();
    const bool ok = ReadRecords(true);
    if (nonBlank_ && !lineHadRecord_) ++out_.skippedLines;
    nonBlank_ = false;
    lineHadRecord_ = false;
    text_.clear();
    return ok;
  }

  // Reads the records of text_. Unless the line is complete, a record that could still end
  // in text yet to come is left, with everything after it, for the next call.
  bool ReadRecords(bool lineComplete) {
    scanner_.Index(text_);
    const auto& opens = scanner_.Opens();
    std::size_t keepFrom = text_.size();
    std::size_t next = 0;  // the first text position still to be read
    for (std::size_t i = 0; i < opens.size(); ++i) {
      const std::size_t open = opens[i];
      if (open < next) continue;
      // Decided: the record and the text looked at after it are all here.
      if (!lineComplete && open + 2 * kMaxRecordBytes > text_.size()) {
        keepFrom = open;
        break;
      }
      const std::size_t limit = std::min(text_.size(), open + kMaxRecordBytes);
      QueueRow& row = out_.rows.emplace_back();
      const std::size_t lookLimit = std::min(text_.size(), open + 2 * kMaxRecordBytes);
      const std::size_t end = scanner_.Read(open, limit, lookLimit, row);
      if (end == RecordScanner::npos) {
        out_.rows.pop_back();
        continue;
      }
      row[kNumber] = std::to_string(out_.rows.size());
      lineHadRecord_ = true;
      next = end;
      if (out_.rows.size() > kMaxImportRows) return false;
    }
    if (!lineComplete) text_.erase(0, keepFrom);
    return true;
  }

  PackageImport& out_;
  bool atStart_ = true;
  std::string head_;
  bool bom_ = false;
  std::string line_;  // bytes of the line not decoded yet
  std::string text_;  // decoded text of the line not read yet
  bool nonBlank_ = false;
  bool lineHadRecord_ = false;
  RecordScanner scanner_;
};

void Fail(PackageImport& result, ImportFailure failure) {
  result.rows.clear();
  result.rows.shrink_to_fit();
  result.failure = failure;
}

void FinishImport(PackageImport& result, bool complete) {
  if (!complete) {
    Fail(result, ImportFailure::kTooManyRecords);
  } else if (result.rows.empty()) {
    Fail(result, ImportFailure::kNoRecords);
  }
}

}  // namespace

PackageImport ParseDataPackage(std::string_view fileBytes) {
  PackageImport result;
  PackageReader reader(result);
  bool complete = true;
  while (complete && !fileBytes.empty()) {
    const std::size_t n = std::min(fileBytes.size(), kReadBytes);
    complete = reader.Feed(fileBytes.substr(0, n));
    fileBytes.remove_prefix(n);
  }
  if (complete) complete = reader.Finish();
  FinishImport(result, complete);
  return result;
}

PackageImport ImportDataPackageFile(const std::string& path, const ImportControl& control) {
  PackageImport result;
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    Fail(result, ImportFailure::kCannotRead);
    return result;
  }
  std::uint64_t total = 0;
  if (std::fseek(file.get(), 0, SEEK_END) == 0) {
    const long size = std::ftell(file.get());
    if (size > 0) total = static_cast<std::uint64_t>(size);
    std::fseek(file.get(), 0, SEEK_SET);
  }
  PackageReader reader(result);
  std::string buffer(kReadBytes, '\0');
  std::uint64_t read = 0;
  bool complete = true;
  for (;;) {
    if (control.cancel && control.cancel->load()) {
      Fail(result, ImportFailure::kCancelled);
      return result;
    }
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (got == 0) break;
    read += got;
    complete = reader.Feed(std::string_view(buffer).substr(0, got));
    if (control.progress) control.progress(read, std::max(total, read));
    if (!complete) break;
  }
  if (std::ferror(file.get())) {
    Fail(result, ImportFailure::kCannotRead);
    return result;
  }
  if (complete) complete = reader.Finish();
  FinishImport(result, complete);
  return result;
}

}  // namespace corvina::exchange
