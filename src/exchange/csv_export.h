// The CSV export: the export list as comma-separated values that spreadsheet programs and
// scripts read alike. UTF-8 with a byte order mark (so spreadsheet programs take the text as
// UTF-8), the header row and columns of the spreadsheet export, RFC 4180 quoting, CR LF after
// every record.
//
// A cell that begins with "=", "+", "-", "@", a tab or a carriage return is written with an
// apostrophe before it: a spreadsheet program would otherwise take the cell for a formula,
// and a file name like "=HYPERLINK(...)" would run as one when the file is opened.
#pragma once

#include <string>
#include <vector>

#include "queue/row.h"

namespace corvina::exchange {

// The whole file for `exportList`. An empty list gives the byte order mark and the header.
std::string BuildCsvExport(const std::vector<QueueRow>& exportList);

}  // namespace corvina::exchange
