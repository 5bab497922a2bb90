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
    // Column and row limits of the file format; references beyond them are damage.
    static constexpr int kMaxColumns = 16384;
    static constexpr int kMaxRows = 1048576;
    // No honest part of a firm list comes near this; a larger one is a zip bomb.
    static constexpr qint64 kMaxPartBytes = qint64(1) << 30;
    // The shared strings are the one part held whole. A 100k-row export holds well under a
    // million; past these a tiny deflated part could take gigabytes of memory. The size is
    // what the table takes in memory: the decoded text and a fixed cost per entry.
    static constexpr qint64 kMaxSharedStrings = qint64(4) << 20;
    static constexpr qint64 kMaxSharedStringsBytes = qint64(256) << 20;

    // rowNumber counts from 1 as in the sheet; cells are placed by their reference, so a
    // gap between filled cells arrives as Empty cells and the vector is as wide as the
    // row's last cell (its last kept cell once keepColumns was called). The cells are the
    // handler's until it returns: it may move their texts out instead of sharing them.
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
