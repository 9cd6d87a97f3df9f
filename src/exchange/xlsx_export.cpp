#include "exchange/xlsx_export.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "exchange/file_io.h"
#include "exchange/spreadsheet_export.h"
#include "exchange/zip_writer.h"
#include "text/utf8.h"

namespace corvina::exchange {
namespace {

// Excel keeps a cell's text to 32,767 UTF-16 units, as the .xls writer does.
constexpr std::size_t kMaxCellUnits = 32767;

// zlib's level for the parts. Deflating the sheet is most of the work; measured on 100,000
// rows: level 6 gives 4.2 MB in about three times the time of level 3 (4.4 MB); level 1 is
// a tenth faster than 3 for an eighth more file; 2 and 4 are no better than 3 on either.
constexpr int kDeflateLevel = 3;

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "_xHHHH_" in a cell's text stands for the character U+HHHH to every reader of the format
// (ECMA-376, ST_Xstring), so one meant literally starts with an escaped "_".
bool EscapeLooksLikeAt(std::string_view text, std::size_t pos) {
  return pos + 7 <= text.size() && text[pos] == '_' && text[pos + 1] == 'x' &&
         IsHex(text[pos + 2]) && IsHex(text[pos + 3]) && IsHex(text[pos + 4]) &&
         IsHex(text[pos + 5]) && text[pos + 6] == '_';
}

// U+FFFE and U+FFFF cannot stand in XML at all.
constexpr std::string_view kUFFFE = "\xEF\xBF\xBE", kUFFFF = "\xEF\xBF\xBF";

// The cell's text as the workbook file holds it: valid UTF-8, escaped where the format
// needs it (control characters are escaped as the sheet is written), and cut before the first
// character that would take it past kMaxCellUnits (`cut` is then set). `valid` and `out` are
// buffers the result may live in.
std::string_view CellText(const std::string& cell, std::string& valid, std::string& out,
                          bool& cut) {
  std::string_view text = cell;
  if (!IsValidUtf8(text)) {
    valid = ToValidUtf8(text);
    text = valid;
  }
  // No more units than bytes: most texts need no count and no escape.
  if (text.size() <= kMaxCellUnits && text.find("_x") == std::string_view::npos &&
      text.find(kUFFFE) == std::string_view::npos && text.find(kUFFFF) == std::string_view::npos) {
    return text;
  }
  out.clear();
  std::size_t units = 0, written = 0;  // the cell's UTF-16 units; code points written
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t cp;
    const std::size_t length = DecodeUtf8(text, pos, cp);
    std::string_view piece = text.substr(pos, length);
    std::size_t points = 1;
    if (cp == 0xFFFE || cp == 0xFFFF || EscapeLooksLikeAt(text, pos)) {
      piece = cp == 0xFFFE ? "_xFFFE_" : cp == 0xFFFF ? "_xFFFF_" : "_x005F_";
      points = piece.size();
    }
    units += cp > 0xFFFF ? 2 : 1;
    if (units > kMaxCellUnits || written + points > kMaxCellUnits) {
      cut = true;
      break;
    }
    written += points;
    out += piece;
    pos += length;
  }
  return out;
}

// The package's fixed parts: what Excel, LibreOffice and openpyxl need around one sheet of
// inline text cells, and no more.
constexpr std::string_view kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kContentTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
    "</Types>";
constexpr std::string_view kPackageRelationships =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/>"
    "</Relationships>";
constexpr std::string_view kWorkbook =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<bookViews><workbookView/></bookViews>"
    "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>"
    "</workbook>";
constexpr std::string_view kWorkbookRelationships =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
    "Target=\"styles.xml\"/>"
    "</Relationships>";
// One font, the two fills every workbook has, one border and the one cell format all cells
// use: without them Excel calls the file damaged.
constexpr std::string_view kStyles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/>"
    "</font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
    "</cellStyleXfs>"
    "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "</cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";
constexpr std::string_view kSheetStart =
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
constexpr std::string_view kSheetEnd =
    "</sheetData>"
    "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
    "footer=\"0.3\"/>"
    "</worksheet>";

constexpr std::array<char, kSheetColumns.size()> kColumnLetters = {'A', 'B', 'C', 'D', 'E',
                                                                   'F', 'G', 'H', 'I', 'J'};
constexpr std::string_view kCellStart = "\" t=\"inlineStr\"><is><t";
constexpr std::string_view kCellEnd = "</t></is></c>";
// The markup around a row and around a cell, at most (row numbers of up to 7 digits).
constexpr std::uint64_t kMostRowMarkup = 32, kMostCellMarkup = 80;
// One byte of a cell's text becomes at most this many in the sheet: a control character
// becomes "_xHHHH_".
constexpr std::uint64_t kMostGrowth = 7;

// How each byte of a cell's text goes into the sheet.
enum : unsigned char { kCopy, kCopyPreserved, kEscape };
constexpr std::array<unsigned char, 256> kByteClass = [] {
  std::array<unsigned char, 256> classes{};
  for (int b = 0; b < 0x20; ++b) classes[b] = kEscape;
  classes['\t'] = classes['\n'] = kCopyPreserved;
  classes['&'] = classes['<'] = classes['>'] = kEscape;
  return classes;
}();

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Appends one escaped piece of a cell's text: & < > as entities; control characters other
// than tab and line feed as _xHHHH_, which XML cannot hold (or, for a carriage return, which
// a reader would turn into a line feed) and every reader of the format decodes.
void AppendEscaped(std::string& out, char c) {
  switch (c) {
    case '&': out += "&amp;"; return;
    case '<': out += "&lt;"; return;
    case '>': out += "&gt;"; return;
    default: break;
  }
  constexpr char kHex[] = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(c);
  out += "_x00";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
  out += '_';
}

// The worksheet part, written a row at a time into a buffer that goes into the archive
// whenever it holds kPiece bytes, so the sheet is never whole in memory.
class SheetWriter {
 public:
  static constexpr std::size_t kPiece = 1 << 20;

  explicit SheetWriter(ZipWriter& zip) : zip_(zip) { xml_.reserve(kPiece + (1 << 18)); }

  int Start(std::size_t rows, std::uint64_t mostBytes) {
    if (const int error = zip_.Open("xl/worksheets/sheet1.xml", mostBytes)) return error;
    xml_ += kXmlDeclaration;
    xml_ += kSheetStart;
    // Every column of the header row holds text, so the sheet spans all columns.
    xml_ += "<dimension ref=\"A1:";
    xml_ += kColumnLetters.back();
    AppendNumber(rows);
    xml_ +=
        "\"/><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
        "<sheetFormatPr defaultRowHeight=\"15\"/><sheetData>";
    return 0;
  }

  // Row `number` (from 1) of text cells from column A. An empty text leaves its cell blank:
  // the format has no empty text cell to write.
  int Row(std::size_t number, const std::array<std::string_view, kSheetColumns.size()>& cells) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    const std::string_view rowNumber(digits, static_cast<std::size_t>(written.ptr - digits));
    xml_ += "<row r=\"";
    xml_ += rowNumber;
    xml_ += "\">";
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (cells[c].empty()) continue;
      xml_ += "<c r=\"";
      xml_ += kColumnLetters[c];
      xml_ += rowNumber;
      xml_ += kCellStart;
      AppendText(cells[c]);
      xml_ += kCellEnd;
    }
    xml_ += "</row>";
    return xml_.size() >= kPiece ? Pass() : 0;
  }

  int Finish() {
    xml_ += kSheetEnd;
    if (const int error = Pass()) return error;
    return zip_.Close();
  }

 private:
  void AppendNumber(std::size_t number) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, number);
    xml_.append(digits, written.ptr);
  }

  // The rest of the <t> element: its attributes and the text. A text with white space at
  // either end, or a tab or line feed anywhere, is marked to be kept as it is: a reader may
  // otherwise trim or fold that white space.
  void AppendText(std::string_view text) {
    std::size_t plain = 0;
    while (plain < text.size() && kByteClass[static_cast<unsigned char>(text[plain])] == kCopy) {
      ++plain;
    }
    bool preserve = IsXmlSpace(text.front()) || IsXmlSpace(text.back());
    for (std::size_t i = plain; i < text.size() && !preserve; ++i) {
      preserve = kByteClass[static_cast<unsigned char>(text[i])] == kCopyPreserved;
    }
    xml_ += preserve ? " xml:space=\"preserve\">" : ">";
    xml_ += text.substr(0, plain);
    for (std::size_t i = plain; i < text.size(); ++i) {
      if (kByteClass[static_cast<unsigned char>(text[i])] == kEscape) {
        AppendEscaped(xml_, text[i]);
      } else {
        xml_ += text[i];
      }
    }
  }

  int Pass() {
    const int error = zip_.Write(xml_);
    xml_.clear();
    return error;
  }

  ZipWriter& zip_;
  std::string xml_;
};

// An upper bound of the sheet part's size, for the archive to know in advance whether it
// may pass 4 GiB.
std::uint64_t MostSheetBytes(const std::vector<QueueRow>& exportList) {
  std::uint64_t bytes =
      4096 + (exportList.size() + 1) * (kMostRowMarkup + kSheetColumns.size() * kMostCellMarkup);
  for (const char* header : kSheetHeaders) bytes += kMostGrowth * std::string_view(header).size();
  for (const QueueRow& row : exportList) {
    for (Column c : kSheetColumns) bytes += kMostGrowth * row[c].size();
  }
  return bytes;
}

int WriteWorkbook(int fd, const std::vector<QueueRow>& exportList, XlsxResult& result) {
  ZipWriter zip(fd, kDeflateLevel);
  const auto part = [&](std::string_view name, std::string_view xml) {
    return zip.Add(name, std::string(kXmlDeclaration) + std::string(xml));
  };
  if (const int error = part("[Content_Types].xml", kContentTypes)) return error;
  if (const int error = part("_rels/.rels", kPackageRelationships)) return error;
  if (const int error = part("xl/workbook.xml", kWorkbook)) return error;
  if (const int error = part("xl/_rels/workbook.xml.rels", kWorkbookRelationships)) return error;
  if (const int error = part("xl/styles.xml", kStyles)) return error;

  SheetWriter sheet(zip);
  if (const int error = sheet.Start(exportList.size() + 1, MostSheetBytes(exportList))) {
    return error;
  }
  std::array<std::string_view, kSheetColumns.size()> cells;
  for (std::size_t c = 0; c < cells.size(); ++c) cells[c] = kSheetHeaders[c];
  if (const int error = sheet.Row(1, cells)) return error;
  std::array<std::string, kSheetColumns.size()> valid, escaped;
  std::size_t number = 1;
  for (const QueueRow& listed : exportList) {
    for (std::size_t c = 0; c < cells.size(); ++c) {
      bool cut = false;
      cells[c] = CellText(listed[kSheetColumns[c]], valid[c], escaped[c], cut);
      if (cut) ++result.cellsCut;
    }
    if (const int error = sheet.Row(++number, cells)) return error;
  }
  if (const int error = sheet.Finish()) return error;
  return zip.Finish();
}

}  // namespace

XlsxResult ExportXlsx(const std::string& path, const std::vector<QueueRow>& exportList) {
  XlsxResult result;
  result.rowsInList = exportList.size();
  if (exportList.size() > kXlsxMaxDataRows) {
    result.outcome = XlsxOutcome::kTooManyRows;
    return result;
  }
  FileWriteResult written = WriteWholeFileWith(
      path, [&](int fd, const std::string&) { return WriteWorkbook(fd, exportList, result); });
  if (!written) {
    result.outcome = XlsxOutcome::kCannotWrite;
    result.writeError = std::move(written.error);
    result.cellsCut = 0;
    return result;
  }
  result.rowsWritten = exportList.size();
  return result;
}

}  // namespace corvina::exchange
