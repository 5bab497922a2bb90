#!/usr/bin/python3
"""Writes a workbook for the firm list reader tests and benchmarks.

Usage: make_workbook.py RECIPE.json OUT.xlsx

RECIPE is a JSON object with "writer" one of:
  "openpyxl"          sheets written by openpyxl (inline strings)
  "xlsxwriter"        sheets written by xlsxwriter (shared strings)
  "xlsxwriter-inline" xlsxwriter in constant-memory mode (inline strings)
  "raw"               "parts": {name: text} zipped as they are (hand-assembled packages),
                      those listed in "utf16" in UTF-16; "repeat": {name: [[piece, count], ...]}
                      puts the n-th piece count times where that part's text says "{repeat<n>}",
                      each "{i}" in a piece replaced by its count from 0
  "bomb"              one sheet part of "size" bytes of blanks, deflated; "lie": true
                      makes the directory understate the size; "claim": N adds a part of N
                      random bytes and makes the sheet claim N bytes packed
  "firms"             "rows" generated firm rows, "shared": true/false (benchmarks)
  "strings"           a header row and a shared-strings part of "count" items, each "length"
                      characters long (hostile tables)
  "described"         "rows" firms with a name, an address and a "length"-character
                      description, each its own ("distinct": true) or one for all rows
                      (shared strings, as Excel stores text); "full": true adds the
                      rubric, address, city, phone and website of an export
  "unnumbered"        a header row, then "rows" rows without an "r" attribute, the first
                      "filled" of them with a name and an address (inline strings)
  "far"               "rows" firms with the name in column A and the address in XFD
  "nested"            a header row and one firm row, with "depth" nested elements either
                      inside the firm's name cell ("where": "cell", rich-text runs) or after
                      </sheetData> ("where": "after", an unknown element); with "where":
                      "names", "depth" empty elements after </sheetData>, no two of one name
  "padded"            the "described" workbook with one shared description, plus a part
                      no reader opens, "padding" bytes of random data stored as they are;
                      "lie": true makes the sheet and the shared strings claim that size packed
and "sheets": [{"name": ..., "rows": [[cell, ...], ...]}] for the two writers. A cell is
null, a string, a number, a boolean, or an object {"date": "YYYY-MM-DD"},
{"datetime": "YYYY-MM-DDTHH:MM:SS.ffffff"}, {"time": "HH:MM:SS"}, {"float": x} (a real
even when whole), {"rich": ["run", "run", ...]} (xlsxwriter only).
"""
import datetime
import json
import struct
import sys
import zipfile
import zlib


def cell_value(cell):
    if isinstance(cell, dict):
        if "date" in cell:
            return datetime.date.fromisoformat(cell["date"])
        if "datetime" in cell:
            return datetime.datetime.fromisoformat(cell["datetime"])
        if "time" in cell:
            return datetime.time.fromisoformat(cell["time"])
        if "float" in cell:
            return float(cell["float"])
    return cell


def write_openpyxl(recipe, out):
    import openpyxl
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    for sheet in recipe["sheets"]:
        ws = wb.create_sheet(sheet["name"])
        for r, row in enumerate(sheet["rows"], start=1):
            for c, cell in enumerate(row, start=1):
                if cell is not None:
                    ws.cell(row=r, column=c, value=cell_value(cell))
    wb.save(out)


def write_xlsxwriter(recipe, out, inline):
    import xlsxwriter
    wb = xlsxwriter.Workbook(out, {"constant_memory": inline})
    date_fmt = wb.add_format({"num_format": "dd.mm.yyyy"})
    datetime_fmt = wb.add_format({"num_format": "dd.mm.yyyy hh:mm:ss.000"})
    time_fmt = wb.add_format({"num_format": "[$-409]h:mm:ss AM/PM"})
    bold = wb.add_format({"bold": True})
    for sheet in recipe["sheets"]:
        ws = wb.add_worksheet(sheet["name"])
        for r, row in enumerate(sheet["rows"]):
            for c, cell in enumerate(row):
                if cell is None:
                    continue
                if isinstance(cell, dict) and "rich" in cell:
                    parts = []
                    for i, run in enumerate(cell["rich"]):
                        if i % 2:
                            parts.append(bold)
                        parts.append(run)
                    ws.write_rich_string(r, c, *parts)
                    continue
                value = cell_value(cell)
                if isinstance(value, datetime.datetime):
                    ws.write_datetime(r, c, value, datetime_fmt)
                elif isinstance(value, datetime.date):
                    ws.write_datetime(r, c, datetime.datetime.combine(value, datetime.time()), date_fmt)
                elif isinstance(value, datetime.time):
                    ws.write_datetime(r, c, value, time_fmt)
                elif isinstance(value, str):
                    ws.write_string(r, c, value)
                else:
                    ws.write(r, c, value)
    wb.close()


def write_raw(recipe, out):
    """Parts named in "utf16" are written in UTF-16 without a byte-order mark."""
    utf16 = set(recipe.get("utf16", []))
    repeat = recipe.get("repeat", {})
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in recipe["parts"].items():
            for n, (piece, count) in enumerate(repeat.get(name, [])):
                if "{i}" in piece:
                    pieces = "".join(piece.replace("{i}", str(i)) for i in range(int(count)))
                else:
                    pieces = piece * int(count)
                text = text.replace("{repeat%d}" % n, pieces)
            z.writestr(name, text.encode("utf-16-le" if name in utf16 else "utf-8"))


RAW_RELS = ('<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" '
            'Target="worksheets/sheet1.xml"/></Relationships>')
RAW_WORKBOOK = ('<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
                'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>'
                '<sheet name="Big" sheetId="1" r:id="rId1"/></sheets></workbook>')


def write_bomb(recipe, out):
    """With "lie": true the central directory claims the sheet unpacks to 1000 bytes."""
    size = int(recipe["size"])
    head = b'<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
    chunk = b" " * (1 << 20)
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("xl/workbook.xml", RAW_WORKBOOK)
        z.writestr("xl/_rels/workbook.xml.rels", RAW_RELS)
        with z.open("xl/worksheets/sheet1.xml", "w") as part:
            part.write(head)
            written = len(head)
            while written < size:
                piece = chunk[: min(len(chunk), size - written)]
                part.write(piece)
                written += len(piece)
    if recipe.get("claim"):
        import os
        with zipfile.ZipFile(out, "a", zipfile.ZIP_STORED) as z:
            z.writestr("xl/media/padding.bin", os.urandom(int(recipe["claim"])))
        claim_packed(out, (b"xl/worksheets/sheet1.xml",), int(recipe["claim"]))
    if recipe.get("lie"):
        data = bytearray(open(out, "rb").read())
        name = b"xl/worksheets/sheet1.xml"
        at = data.find(b"PK\x01\x02")
        while at >= 0:
            length = struct.unpack_from("<H", data, at + 28)[0]
            if data[at + 46:at + 46 + length] == name:
                struct.pack_into("<I", data, at + 24, 1000)
            at = data.find(b"PK\x01\x02", at + 4)
        with open(out, "wb") as f:
            f.write(data)


def write_strings(recipe, out):
    """With "empty": true each item is an empty <si/>."""
    count = int(recipe["count"])
    item = b"<si><t>" + b"x" * int(recipe.get("length", 1)) + b"</t></si>"
    if recipe.get("empty"):
        item = b"<si/>"
    rels = RAW_RELS.replace("</Relationships>",
                            '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                            'relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>')
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("xl/workbook.xml", RAW_WORKBOOK)
        z.writestr("xl/_rels/workbook.xml.rels", rels)
        z.writestr("xl/worksheets/sheet1.xml",
                   '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
                   '<row r="1"><c r="A1" t="s"><v>0</v></c></row></sheetData></worksheet>')
        with z.open("xl/sharedStrings.xml", "w") as part:
            part.write(b'<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">')
            block = item * 4096
            written = 0
            while written + 4096 <= count:
                part.write(block)
                written += 4096
            part.write(item * (count - written))
            part.write(b"</sst>")


def firm_row(i):
    return [
        "Фирма номер %d" % i,
        "Описание фирмы %d: продажа и ремонт" % i,
        "Рубрика %d" % (i % 50),
        "firm%d@example.ru" % i,
        "ул. Ленина, д. %d" % (i % 300),
        ["Москва", "Казань", "Новосибирск", "Самара"][i % 4],
        "+7 900 %07d" % i,
        "https://firm%d.example.ru" % i,
    ]


def write_firms(recipe, out):
    import xlsxwriter
    rows = int(recipe["rows"])
    wb = xlsxwriter.Workbook(out, {"constant_memory": not recipe.get("shared", True)})
    ws = wb.add_worksheet("Фирмы")
    ws.write_row(0, 0, ["Наименование", "Описание", "Рубрики", "E-mail", "Адрес", "Город", "Телефон", "Веб-сайт"])
    for i in range(1, rows + 1):
        ws.write_row(i, 0, firm_row(i))
    wb.close()


def write_described(recipe, out):
    import xlsxwriter
    rows = int(recipe["rows"])
    length = int(recipe["length"])
    distinct = recipe.get("distinct", True)
    full = recipe.get("full", False)
    # The website stays text, as in an export, not one of at most 65,530 links a sheet holds.
    wb = xlsxwriter.Workbook(out, {"strings_to_urls": False})
    ws = wb.add_worksheet("Фирмы")
    extra = ["Рубрики", "Адрес", "Город", "Телефон", "Веб-сайт"] if full else []
    ws.write_row(0, 0, ["Наименование", "Описание", "E-mail"] + extra)
    filler = "Продажа и ремонт оборудования, доставка по городу. " * (length // 50 + 1)
    for i in range(1, rows + 1):
        head = ("%d: " % i) if distinct else ""
        row = ["Фирма %d" % i, (head + filler)[:length], "firm%d@example.ru" % i]
        if full:
            row += firm_row(i)[2:3] + firm_row(i)[4:]
        ws.write_row(i, 0, row)
    wb.close()


def stream_sheet(out, head, rows):
    """A package whose sheet is head, then the pieces rows yields, then the closing tags."""
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("xl/workbook.xml", RAW_WORKBOOK)
        z.writestr("xl/_rels/workbook.xml.rels", RAW_RELS)
        with z.open("xl/worksheets/sheet1.xml", "w") as part:
            part.write(b'<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>')
            part.write(head)
            batch = []
            for piece in rows:
                batch.append(piece)
                if len(batch) == 4096:
                    part.write(b"".join(batch))
                    batch = []
            part.write(b"".join(batch))
            part.write(b"</sheetData></worksheet>")


def inline(ref, text):
    r = (' r="%s"' % ref) if ref else ""
    return ('<c%s t="inlineStr"><is><t>%s</t></is></c>' % (r, text)).encode()


def write_unnumbered(recipe, out):
    rows = int(recipe["rows"])
    filled = int(recipe.get("filled", 0))
    head = b'<row r="1">' + inline("A1", "Наименование") + inline("B1", "E-mail") + b"</row>"

    def pieces():
        for i in range(rows):
            if i < filled:
                yield b"<row>" + inline(None, "Фирма %d" % i) + inline(None, "f%d@x.ru" % i) + b"</row>"
            else:
                yield b"<row/>"
    stream_sheet(out, head, pieces())


def write_far(recipe, out):
    rows = int(recipe["rows"])
    head = b'<row r="1">' + inline("A1", "Название") + inline("XFD1", "E-mail") + b"</row>"

    def pieces():
        for r in range(2, rows + 2):
            yield (b'<row r="%d">' % r) + inline("A%d" % r, "Фирма %d" % r) + inline("XFD%d" % r, "f%d@x.ru" % r) + b"</row>"
    stream_sheet(out, head, pieces())


def write_nested(recipe, out):
    depth = int(recipe["depth"])
    where = recipe["where"]
    header = b'<row r="1">' + inline("A1", "Наименование") + inline("B1", "E-mail") + b"</row>"

    def repeated(part, piece, count):
        block = piece * 65536
        while count >= 65536:
            part.write(block)
            count -= 65536
        part.write(piece * count)

    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("xl/workbook.xml", RAW_WORKBOOK)
        z.writestr("xl/_rels/workbook.xml.rels", RAW_RELS)
        with z.open("xl/worksheets/sheet1.xml", "w") as part:
            part.write(b'<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>')
            part.write(header)
            if where == "cell":
                part.write(b'<row r="2"><c r="A2" t="inlineStr"><is>')
                repeated(part, b"<r>", depth)
                part.write("<t>Фирма</t>".encode())
                repeated(part, b"</r>", depth)
                part.write(b"</is></c>" + inline("B2", "f2@x.ru") + b"</row></sheetData>")
            else:
                part.write(b'<row r="2">' + inline("A2", "Фирма") + inline("B2", "f2@x.ru") + b"</row></sheetData>")
                if where == "names":
                    for start in range(0, depth, 65536):
                        part.write(b"".join(b"<n%d/>" % i for i in range(start, min(depth, start + 65536))))
                else:
                    repeated(part, b"<x>", depth)
                    repeated(part, b"</x>", depth)
            part.write(b"</worksheet>")


def claim_packed(out, names, size):
    """Makes the directory and the local headers of the parts named claim size packed bytes."""
    data = bytearray(open(out, "rb").read())
    # Directory entries, then local headers: where the name, its length and the packed size are.
    for signature, name_at, length_at, size_at in ((b"PK\x01\x02", 46, 28, 20), (b"PK\x03\x04", 30, 26, 18)):
        at = data.find(signature)
        while at >= 0:
            length = struct.unpack_from("<H", data, at + length_at)[0]
            if bytes(data[at + name_at:at + name_at + length]) in names:
                struct.pack_into("<I", data, at + size_at, size)
            at = data.find(signature, at + 4)
    with open(out, "wb") as f:
        f.write(data)


def write_padded(recipe, out):
    """With "lie": true the directory and the local headers claim the padding's size as the
    packed size of the sheet and of the shared strings."""
    import os
    write_described(dict(recipe, distinct=False), out)
    with zipfile.ZipFile(out, "a", zipfile.ZIP_STORED) as z:
        z.writestr("xl/media/padding.bin", os.urandom(int(recipe["padding"])))
    if recipe.get("lie"):
        claim_packed(out, (b"xl/worksheets/sheet1.xml", b"xl/sharedStrings.xml"), int(recipe["padding"]))


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        recipe = json.load(f)
    out = sys.argv[2]
    writer = recipe["writer"]
    if writer == "openpyxl":
        write_openpyxl(recipe, out)
    elif writer == "xlsxwriter":
        write_xlsxwriter(recipe, out, False)
    elif writer == "xlsxwriter-inline":
        write_xlsxwriter(recipe, out, True)
    elif writer == "raw":
        write_raw(recipe, out)
    elif writer == "bomb":
        write_bomb(recipe, out)
    elif writer == "firms":
        write_firms(recipe, out)
    elif writer == "strings":
        write_strings(recipe, out)
    elif writer == "described":
        write_described(recipe, out)
    elif writer == "unnumbered":
        write_unnumbered(recipe, out)
    elif writer == "far":
        write_far(recipe, out)
    elif writer == "nested":
        write_nested(recipe, out)
    elif writer == "padded":
        write_padded(recipe, out)
    else:
        raise SystemExit("unknown writer " + writer)


if __name__ == "__main__":
    main()
