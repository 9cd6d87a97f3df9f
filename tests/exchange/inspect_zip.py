"""Prints what Python's zipfile module finds in a ZIP archive, as JSON:
- "bad": the first entry whose data does not match its size or CRC-32, or null;
- "entries": per entry its name, size, compressed size, CRC, the version its local header
  asks for, whether that header carries a ZIP64 field, and, for entries up to 4 MB, its
  bytes in hex;
- "zip64_end": whether the archive ends with a ZIP64 end of central directory record.
With "--xml" every entry is also parsed by xml.etree as it streams out of the archive:
"malformed" names the first that is not well-formed XML (with the parser's message), or is
null; "dimension" is the sheet's <dimension ref>; "preserved" counts the <t> texts marked
xml:space="preserve", and "unpreserved" lists those that begin or end with white space or
hold a tab or line feed but are not marked. Used by the exchange tests to check the
archives and workbooks they write."""
import json
import struct
import sys
import xml.etree.ElementTree as ET
import zipfile

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
SPACE = "{http://www.w3.org/XML/1998/namespace}space"
WHITE = " \t\n\r"


def local_header(raw, info):
    raw.seek(info.header_offset)
    fixed = raw.read(30)
    version, name_length, extra_length = struct.unpack("<4xH20xHH", fixed)
    raw.seek(name_length, 1)
    extra = raw.read(extra_length)
    zip64 = False
    while len(extra) >= 4:
        tag, size = struct.unpack("<HH", extra[:4])
        zip64 |= tag == 0x0001
        extra = extra[4 + size:]
    return version, zip64


def check_xml(book, out):
    out.update(malformed=None, dimension=None, preserved=0, unpreserved=[])
    for info in book.infolist():
        try:
            with book.open(info) as part:
                for _, element in ET.iterparse(part):
                    if element.tag == MAIN + "dimension":
                        out["dimension"] = element.get("ref")
                    elif element.tag == MAIN + "t":
                        text = element.text or ""
                        if element.get(SPACE) == "preserve":
                            out["preserved"] += 1
                        elif text and (text[0] in WHITE or text[-1] in WHITE
                                       or "\t" in text or "\n" in text):
                            out["unpreserved"].append(text)
                    element.clear()
        except ET.ParseError as error:
            out["malformed"] = "%s: %s" % (info.filename, error)
            return


def read_through(book, info):
    """The entry's bytes when it is small, else None; either way read to its end, where
    zipfile compares what it read with the entry's size and CRC."""
    kept = bytearray() if info.file_size <= 4 << 20 else None
    with book.open(info) as data:
        while True:
            piece = data.read(1 << 20)
            if not piece:
                return kept
            if kept is not None:
                kept += piece


def main():
    path = sys.argv[1]
    out = {"bad": None, "entries": []}
    # Unbuffered: each local header is a short read at an offset of its own.
    with zipfile.ZipFile(path) as book, open(path, "rb", buffering=0) as raw:
        for info in book.infolist():
            version, zip64 = local_header(raw, info)
            entry = {"name": info.filename, "size": info.file_size,
                     "compressed": info.compress_size, "crc": info.CRC,
                     "local_version": version, "local_zip64": zip64}
            try:
                kept = read_through(book, info)
                if kept is not None:
                    entry["hex"] = kept.hex()
            except zipfile.BadZipFile:
                out["bad"] = out["bad"] or info.filename
            out["entries"].append(entry)
        raw.seek(-22, 2)
        end = raw.tell()
        raw.seek(end - 20)
        out["zip64_end"] = raw.read(4) == b"PK\x06\x07"
        if "--xml" in sys.argv[2:]:
            check_xml(book, out)
    sys.stdout.write(json.dumps(out))


main()
