#include "exchange/xls_writer.h"

#include <algorithm>
#include <cstring>

#include "text/encoding.h"

namespace corvina::exchange {
namespace {

// BIFF8 record types used here.
constexpr std::uint16_t kBof = 0x0809;
constexpr std::uint16_t kEof = 0x000A;
constexpr std::uint16_t kCodepage = 0x0042;
constexpr std::uint16_t kWindow1 = 0x003D;
constexpr std::uint16_t kFont = 0x0031;
constexpr std::uint16_t kXf = 0x00E0;
constexpr std::uint16_t kStyle = 0x0293;
constexpr std::uint16_t kBoundSheet = 0x0085;
constexpr std::uint16_t kSst = 0x00FC;
constexpr std::uint16_t kContinue = 0x003C;
constexpr std::uint16_t kExtSst = 0x00FF;
constexpr std::uint16_t kDimensions = 0x0200;
constexpr std::uint16_t kWindow2 = 0x023E;
constexpr std::uint16_t kLabelSst = 0x00FD;

// Longest record body a BIFF8 reader accepts; longer data goes on in CONTINUE records.
constexpr size_t kMaxRecordData = 8224;
// Excel keeps a cell's text to 32,767 characters.
constexpr size_t kMaxCellChars = 32767;
// The 15 style XFs and the one cell XF every workbook starts with; cells use the last.
constexpr std::uint16_t kCellXf = 15;

void Put8(std::string& b, unsigned v) { b += static_cast<char>(v & 0xFF); }
void Put16(std::string& b, unsigned v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void Patch16(std::string& b, size_t at, unsigned v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void Patch32(std::string& b, size_t at, std::uint32_t v) {
  Patch16(b, at, v & 0xFFFF);
  Patch16(b, at + 2, v >> 16);
}

void Record(std::string& out, std::uint16_t type, std::string_view data) {
  Put16(out, type);
  Put16(out, static_cast<unsigned>(data.size()));
  out += data;
}

std::u16string ToUtf16(std::string_view text) {
  std::u16string units = AnsiToUtf16(text);
  if (!units.empty()) units.pop_back();  // the terminator
  if (units.size() > kMaxCellChars) {
    size_t keep = kMaxCellChars;
    if (units[keep - 1] >= 0xD800 && units[keep - 1] <= 0xDBFF) --keep;  // whole pairs only
    units.resize(keep);
  }
  return units;
}

bool FitsOneByte(const std::u16string& units) {
  return std::all_of(units.begin(), units.end(), [](char16_t u) { return u <= 0xFF; });
}

void PutChars(std::string& b, const char16_t* units, size_t count, bool wide) {
  const size_t at = b.size();
  b.resize(at + count * (wide ? 2 : 1));
  char* w = b.data() + at;
  for (size_t i = 0; i < count; ++i) {
    *w++ = static_cast<char>(units[i] & 0xFF);
    if (wide) *w++ = static_cast<char>(units[i] >> 8);
  }
}

// A short string with an 8-bit length (sheet and font names).
void PutShortString(std::string& b, std::string_view text) {
  const std::u16string units = ToUtf16(text);
  const size_t count = std::min<size_t>(units.size(), 255);
  const bool wide = !FitsOneByte(units);
  Put8(b, static_cast<unsigned>(count));
  Put8(b, wide ? 1 : 0);
  PutChars(b, units.data(), count, wide);
}

std::string BofData(std::uint16_t substreamType) {
  std::string d;
  Put16(d, 0x0600);         // BIFF8
  Put16(d, substreamType);  // 0x0005 workbook globals, 0x0010 worksheet
  Put16(d, 0x0DBB);         // build
  Put16(d, 0x07CC);         // year
  Put32(d, 0);              // file history flags
  Put32(d, 0x00000006);     // lowest BIFF version that can read the file
  return d;
}

std::string FontData() {
  std::string d;
  Put16(d, 220);     // 11 points, in twips
  Put16(d, 0);       // no italic, strike-out ...
  Put16(d, 0x7FFF);  // automatic colour
  Put16(d, 400);     // normal weight
  Put16(d, 0);       // no super/subscript
  Put8(d, 0);        // no underline
  Put8(d, 0);        // font family
  Put8(d, 134);      // GB2312 character set
  Put8(d, 0);
  PutShortString(d, "宋体");
  return d;
}

std::string XfData(std::uint16_t font, bool style) {
  std::string d;
  Put16(d, font);
  Put16(d, 0);                        // "General" number format
  Put16(d, style ? 0xFFF5 : 0x0001);  // locked; style XFs have no parent (0xFFF)
  Put8(d, 0x20);                      // bottom-aligned, no wrap
  Put8(d, 0);                         // no rotation
  Put8(d, 0);                         // no indent
  Put8(d, style ? 0xF4 : 0x00);       // attribute groups this XF overrides
  Put32(d, 0);                        // no borders
  Put32(d, 0);
  Put16(d, 0x20C0);  // pattern colours: system foreground / background
  return d;
}

// Writes the shared string table as SST and CONTINUE records, then EXTSST. A string's
// 3-byte header never splits; when its characters run over a record end, the next
// CONTINUE starts with a repeated flag byte. Surrogate pairs stay in one record.
void WriteStringTable(std::string& out, size_t base, const std::vector<const std::string*>& strings,
                      std::uint32_t totalRefs) {
  const size_t dsst = std::max<size_t>(8, (strings.size() + 127) / 128);
  std::vector<std::pair<std::uint32_t, std::uint16_t>> buckets;

  size_t recordStart = out.size();
  Put16(out, kSst);
  Put16(out, 0);  // length, patched when the record is closed
  Put32(out, totalRefs);
  Put32(out, static_cast<std::uint32_t>(strings.size()));
  auto used = [&] { return out.size() - recordStart - 4; };
  auto startContinue = [&] {
    Patch16(out, recordStart + 2, static_cast<unsigned>(used()));
    recordStart = out.size();
    Put16(out, kContinue);
    Put16(out, 0);
  };

  for (size_t i = 0; i < strings.size(); ++i) {
    const std::u16string units = ToUtf16(*strings[i]);
    const bool wide = !FitsOneByte(units);
    const size_t charBytes = wide ? 2 : 1;
    const size_t headerAndOneChar = 3 + (units.empty() ? 0 : charBytes);
    if (used() + headerAndOneChar > kMaxRecordData) startContinue();
    if (i % dsst == 0) {
      buckets.emplace_back(static_cast<std::uint32_t>(out.size() - base),
                           static_cast<std::uint16_t>(out.size() - recordStart));
    }
    Put16(out, static_cast<unsigned>(units.size()));
    Put8(out, wide ? 1 : 0);
    size_t done = 0;
    while (done < units.size()) {
      size_t fit = (kMaxRecordData - used()) / charBytes;
      if (fit > 0 && done + fit < units.size() && units[done + fit - 1] >= 0xD800 &&
          units[done + fit - 1] <= 0xDBFF) {
        --fit;
      }
      if (fit == 0) {
        startContinue();
        Put8(out, wide ? 1 : 0);
        continue;
      }
      const size_t n = std::min(fit, units.size() - done);
      PutChars(out, units.data() + done, n, wide);
      done += n;
    }
  }
  Patch16(out, recordStart + 2, static_cast<unsigned>(used()));

  std::string ext;
  Put16(ext, static_cast<unsigned>(dsst));
  for (const auto& [position, offset] : buckets) {
    Put32(ext, position);
    Put16(ext, offset);
    Put16(ext, 0);
  }
  Record(out, kExtSst, ext);
}

}  // namespace

XlsWorkbook::XlsWorkbook(std::string sheetName) : sheetName_(std::move(sheetName)) {}

void XlsWorkbook::Reserve(std::size_t cells) {
  cells_.reserve(cells);
  stringIndex_.reserve(cells);
  strings_.reserve(cells);
}

std::uint32_t XlsWorkbook::Intern(std::string_view text) {
  if (auto found = stringIndex_.find(text); found != stringIndex_.end()) return found->second;
  auto [it, inserted] =
      stringIndex_.try_emplace(std::string(text), static_cast<std::uint32_t>(strings_.size()));
  if (inserted) strings_.push_back(&it->first);
  return it->second;
}

bool XlsWorkbook::AddRow(std::span<const std::string_view> cells) {
  if (rowCount_ >= kMaxRows) return false;
  const size_t count = std::min(cells.size(), kMaxColumns);
  for (size_t c = 0; c < count; ++c) {
    cells_.push_back(Cell{static_cast<std::uint16_t>(rowCount_), static_cast<std::uint16_t>(c),
                          Intern(cells[c])});
  }
  columnCount_ = std::max(columnCount_, count);
  ++rowCount_;
  return true;
}

std::string XlsWorkbook::WorkbookStream() const {
  std::string out;
  AppendWorkbookStream(out);
  return out;
}

void XlsWorkbook::AppendWorkbookStream(std::string& file) const {
  // Offsets inside the stream count from its first byte, not from the file's.
  const size_t base = file.size();
  std::string& out = file;
  // Room for the whole file, so that neither the stream nor the compound file's tables
  // move it again: cells, strings (UTF-16 takes at most twice the UTF-8 bytes), the FAT.
  size_t estimate = 8192 + cells_.size() * 14;
  for (const std::string* text : strings_) estimate += 3 + 2 * text->size();
  estimate += estimate / 100 + 4096;
  out.reserve(base + estimate);

  // Workbook globals.
  Record(out, kBof, BofData(0x0005));
  {
    std::string d;
    Put16(d, 1200);  // strings are UTF-16
    Record(out, kCodepage, d);
  }
  {
    std::string d;
    Put16(d, 0);  // window position and size, in twips
    Put16(d, 0);
    Put16(d, 0x3000);
    Put16(d, 0x1E00);
    Put16(d, 0x0038);  // scroll bars and sheet tabs shown
    Put16(d, 0);       // active sheet
    Put16(d, 0);       // first visible tab
    Put16(d, 1);       // selected sheets
    Put16(d, 600);     // tab bar width ratio
    Record(out, kWindow1, d);
  }
  // Font indexes skip 4, so five records give fonts 0-3 and 5.
  const std::string font = FontData();
  for (int i = 0; i < 5; ++i) Record(out, kFont, font);
  static constexpr std::uint16_t kStyleFonts[15] = {0, 1, 1, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (std::uint16_t f : kStyleFonts) Record(out, kXf, XfData(f, true));
  Record(out, kXf, XfData(0, false));
  {
    std::string d;
    Put16(d, 0x8000);  // built-in style on XF 0
    Put8(d, 0);        // "Normal"
    Put8(d, 0xFF);
    Record(out, kStyle, d);
  }
  size_t sheetOffsetAt;
  {
    std::string d;
    Put32(d, 0);  // stream offset of the sheet's BOF, patched below
    Put8(d, 0);   // visible
    Put8(d, 0);   // worksheet
    PutShortString(d, sheetName_);
    sheetOffsetAt = out.size() + 4;
    Record(out, kBoundSheet, d);
  }
  std::uint32_t totalRefs = static_cast<std::uint32_t>(cells_.size());
  WriteStringTable(out, base, strings_, totalRefs);
  Record(out, kEof, {});

  // The worksheet.
  Patch32(out, sheetOffsetAt, static_cast<std::uint32_t>(out.size() - base));
  Record(out, kBof, BofData(0x0010));
  {
    std::string d;
    Put32(d, 0);                                      // first row
    Put32(d, static_cast<std::uint32_t>(rowCount_));  // last row + 1
    Put16(d, 0);                                      // first column
    Put16(d, static_cast<unsigned>(columnCount_));    // last column + 1
    Put16(d, 0);
    Record(out, kDimensions, d);
  }
  for (const Cell& cell : cells_) {
    const char record[14] = {static_cast<char>(kLabelSst & 0xFF),
                             static_cast<char>(kLabelSst >> 8),
                             10,
                             0,
                             static_cast<char>(cell.row & 0xFF),
                             static_cast<char>(cell.row >> 8),
                             static_cast<char>(cell.column & 0xFF),
                             static_cast<char>(cell.column >> 8),
                             static_cast<char>(kCellXf),
                             0,
                             static_cast<char>(cell.string & 0xFF),
                             static_cast<char>((cell.string >> 8) & 0xFF),
                             static_cast<char>((cell.string >> 16) & 0xFF),
                             static_cast<char>(cell.string >> 24)};
    out.append(record, sizeof record);
  }
  {
    std::string d;
    Put16(d, 0x06B6);  // grid, headers, zeros, outline symbols shown; sheet selected
    Put16(d, 0);       // top row
    Put16(d, 0);       // left column
    Put16(d, 0x40);    // grid line colour: automatic
    Put16(d, 0);
    Put16(d, 0);  // zoom: default
    Put16(d, 0);
    Put32(d, 0);
    Record(out, kWindow2, d);
  }
  Record(out, kEof, {});
}

std::string XlsWorkbook::FileBytes() const {
  std::string file(512, '\0');  // room for the compound file header
  AppendWorkbookStream(file);
  FinishCompoundFile(file);
  return file;
}

std::string CompoundFileWithWorkbook(std::string stream) {
  stream.insert(0, 512, '\0');
  FinishCompoundFile(stream);
  return stream;
}

void FinishCompoundFile(std::string& out) {
  constexpr size_t kSector = 512;
  constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
  constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
  constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
  constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
  constexpr std::uint32_t kNoStream = 0xFFFFFFFF;
  constexpr size_t kHeaderDifat = 109;
  constexpr size_t kEntriesPerSector = kSector / 4;

  // `out` holds a header's room and then the stream. Streams under 4,096 bytes would
  // belong in the mini stream; padding keeps one layout.
  if (out.size() < kSector + 4096) out.resize(kSector + 4096, '\0');
  const size_t streamSize = out.size() - kSector;
  const size_t streamSectors = (streamSize + kSector - 1) / kSector;
  const size_t dirSector = streamSectors;
  size_t fatSectors = 0, difatSectors = 0;
  for (;;) {
    const size_t total = streamSectors + 1 + fatSectors + difatSectors;
    const size_t needFat = (total + kEntriesPerSector - 1) / kEntriesPerSector;
    const size_t needDifat =
        needFat > kHeaderDifat
            ? (needFat - kHeaderDifat + kEntriesPerSector - 2) / (kEntriesPerSector - 1)
            : 0;
    if (needFat == fatSectors && needDifat == difatSectors) break;
    fatSectors = needFat;
    difatSectors = needDifat;
  }
  const size_t firstFat = dirSector + 1;
  const size_t firstDifat = firstFat + fatSectors;
  const size_t totalSectors = firstDifat + difatSectors;

  out.reserve(kSector * (1 + totalSectors));
  out.append(streamSectors * kSector - streamSize, '\0');

  std::string header;
  header.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  header.append(16, '\0');  // class id
  Put16(header, 0x003E);    // minor version
  Put16(header, 0x0003);    // major version 3: 512-byte sectors
  Put16(header, 0xFFFE);    // little-endian
  Put16(header, 9);         // sector size 2^9
  Put16(header, 6);         // mini sector size 2^6
  header.append(6, '\0');
  Put32(header, 0);  // directory sectors (always 0 in version 3)
  Put32(header, static_cast<std::uint32_t>(fatSectors));
  Put32(header, static_cast<std::uint32_t>(dirSector));
  Put32(header, 0);            // transaction signature
  Put32(header, 4096);         // mini stream cutoff
  Put32(header, kEndOfChain);  // no mini FAT
  Put32(header, 0);
  Put32(header, difatSectors ? static_cast<std::uint32_t>(firstDifat) : kEndOfChain);
  Put32(header, static_cast<std::uint32_t>(difatSectors));
  for (size_t i = 0; i < kHeaderDifat; ++i) {
    Put32(header, i < fatSectors ? static_cast<std::uint32_t>(firstFat + i) : kFreeSect);
  }

  out.replace(0, kSector, header);

  // Directory: the root, the workbook stream, two unused entries.
  auto entry = [&](std::u16string_view name, std::uint8_t type, std::uint32_t child,
                   std::uint32_t start, std::uint32_t size) {
    for (char16_t u : name) Put16(out, u);
    out.append(64 - 2 * name.size(), '\0');
    Put16(out, name.empty() ? 0 : static_cast<unsigned>(2 * (name.size() + 1)));
    Put8(out, type);
    Put8(out, type ? 1 : 0);  // black
    Put32(out, kNoStream);    // left sibling
    Put32(out, kNoStream);    // right sibling
    Put32(out, child);
    out.append(16 + 4 + 8 + 8, '\0');  // class id, state bits, times
    Put32(out, start);
    Put32(out, size);
    Put32(out, 0);
  };
  entry(u"Root Entry", 5, 1, kEndOfChain, 0);
  entry(u"Workbook", 2, kNoStream, 0, static_cast<std::uint32_t>(streamSize));
  entry(u"", 0, kNoStream, 0, 0);
  entry(u"", 0, kNoStream, 0, 0);

  // FAT.
  for (size_t s = 0; s < fatSectors * kEntriesPerSector; ++s) {
    std::uint32_t next = kFreeSect;
    if (s < streamSectors) {
      next = s + 1 < streamSectors ? static_cast<std::uint32_t>(s + 1) : kEndOfChain;
    } else if (s == dirSector) {
      next = kEndOfChain;
    } else if (s >= firstFat && s < firstDifat) {
      next = kFatSect;
    } else if (s >= firstDifat && s < totalSectors) {
      next = kDifSect;
    }
    Put32(out, next);
  }

  // DIFAT sectors: the FAT sector numbers past the header's 109, 127 a sector, each sector
  // ending with the number of the next.
  for (size_t d = 0; d < difatSectors; ++d) {
    for (size_t i = 0; i < kEntriesPerSector - 1; ++i) {
      const size_t fat = kHeaderDifat + d * (kEntriesPerSector - 1) + i;
      Put32(out, fat < fatSectors ? static_cast<std::uint32_t>(firstFat + fat) : kFreeSect);
    }
    Put32(out, d + 1 < difatSectors ? static_cast<std::uint32_t>(firstDifat + d + 1) : kEndOfChain);
  }
}

}  // namespace corvina::exchange
