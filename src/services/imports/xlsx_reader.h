#pragma once

#include "platform/app_error.h"
#include "services/imports/xlsx_cell.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace quillora {

// Thrown when the file is not an XLSX package at all (a legacy .xls, a text file, a zip
// without a workbook), as opposed to a workbook that is damaged inside.
class XlsxFormatError : public AppError {
public:
    XlsxFormatError();
};

// Reads XLSX workbooks without holding their parts: every XML part goes from the zip entry
// to the XML parser in fixed-size chunks, and rows are handed out one at a time, so memory
// stays flat however long the sheet is. Only the shared strings, which any row may refer
// to, are kept for the whole read.
class XlsxReader {
public:
    // Column and row limits of the file format. A reference beyond them is damage; a sheet
    // whose rows, numbered or not, go on past the last row is too large to import.
    static constexpr int kMaxColumns = 16384;
    static constexpr int kMaxRows = 1048576;

    // A file is refused by what it costs against what it holds, each with a "Файл Excel
    // слишком велик для импорта: …" message and its figures. Honest exports unpack at 9:1 to 25:1 and zip bombs at
    // 400:1 to 1000:1, so a part may unpack to at most kMaxExpansion times its packed size,
    // past a first kExpansionFloorBytes that all the parts of a read share.
    static constexpr qint64 kMaxExpansion = 200;
    static constexpr qint64 kExpansionFloorBytes = qint64(64) << 20;
    // Budgets far above any real export: a million rows with inline strings unpack to 1.3 GB,
    // and with shared strings hold 3 M strings in about 300 MB. The table's size is what it
    // takes in memory: the decoded text and a fixed cost per entry, every entry charged. Past
    // its first kSharedStringsFloorBytes it may take at most kMaxExpansion times its packed
    // size (honest tables take 2 to 50).
    static constexpr qint64 kMaxPartBytes = qint64(8) << 30;
    static constexpr qint64 kMaxSharedStrings = qint64(16) << 20;
    static constexpr qint64 kMaxSharedStringsBytes = qint64(2) << 30;
    static constexpr qint64 kSharedStringsFloorBytes = qint64(16) << 20;
    // What one byte of XML may cost the parser: SpreadsheetML nests fewer than ten levels,
    // and the parser's own memory (open elements, the names it has seen, a tag not yet
    // ended) stays far below kMaxParserBytes for any real part. Past either the part is damaged.
    static constexpr int kMaxDepth = 100;
    // What the reader keeps per sheet and per cell format: real workbooks hold a few dozen
    // sheets (spreadsheet programs stop at 10,000, if at all) and at most about 64,000 cell
    // formats, and past these the kept entries would cost memory out of all proportion.
    static constexpr int kMaxSheets = 10000;
    static constexpr int kMaxCellFormats = 65536;
    static constexpr qint64 kMaxParserBytes = qint64(16) << 20;
    // A shared string costs the file its few bytes however many cells use it: the text of
    // the cells handed out may come to at most kMaxTextPerReadByte characters per packed byte
    // of the parts read (parts the read never opens do not count), past the first
    // kTextFloorChars. Honest exports hand out 4 to 9, and one with a 4,000-character
    // boilerplate text in every row about 130.
    static constexpr qint64 kMaxTextPerReadByte = 400;
    static constexpr qint64 kTextFloorChars = qint64(16) << 20;

    // rowNumber counts from 1 as in the sheet; cells holds the row's cells that have a value
    // (once keepColumns was called, only the kept ones), in column order, each with its
    // column, so a row's cost is that of its values however far apart they stand. The cells
    // are the handler's until it returns: it may move their texts out instead of sharing them.
    using RowHandler = std::function<void(int rowNumber, std::vector<XlsxCell> &cells)>;

    // Opens the package and reads the workbook, its relationships and styles.
    // Throws XlsxFormatError for a file that is not a workbook, AppError for damage.
    explicit XlsxReader(const QString &path);
    ~XlsxReader();
    XlsxReader(const XlsxReader &) = delete;
    XlsxReader &operator=(const XlsxReader &) = delete;

    // In workbook order.
    QStringList sheetNames() const;
    bool usesDate1904() const;

    struct SheetSummary {
        bool found = false;    // false: the workbook names the sheet, but its part is missing
        bool anyValue = false; // some cell, kept or not, holds a value
        int lastRow = 0;
        int width = 0;         // the widest row, counting the cells that were not kept
    };

    // Streams the rows of the sheet at index in sheet order; rows the file leaves out are
    // not reported. Loads the shared strings on first use. Throws AppError on damage.
    SheetSummary readSheet(int index, const RowHandler &handler);

    // From the next row on, only the columns whose entry is true are decoded and reported;
    // the others are still checked for order but cost nothing else, so a row with one cell
    // far to the right does not arrive thousands of cells wide. May be called from the
    // handler, typically after the header row.
    void keepColumns(std::vector<bool> wanted);

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace quillora
