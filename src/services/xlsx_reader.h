#pragma once

#include "platform/app_error.h"
#include "services/xlsx_cell.h"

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

    // rowNumber counts from 1 as in the sheet; cells are placed by their reference, so a
    // gap between filled cells arrives as Empty cells and the vector is as wide as the
    // row's last cell.
    using RowHandler = std::function<void(int rowNumber, const std::vector<XlsxCell> &cells)>;

    // Opens the package and reads the workbook, its relationships and styles.
    // Throws XlsxFormatError for a file that is not a workbook, AppError for damage.
    explicit XlsxReader(const QString &path);
    ~XlsxReader();
    XlsxReader(const XlsxReader &) = delete;
    XlsxReader &operator=(const XlsxReader &) = delete;

    // In workbook order.
    QStringList sheetNames() const;
    bool usesDate1904() const;

    // Streams the rows of the sheet at index in sheet order; rows the file leaves out are
    // not reported. Loads the shared strings on first use. Throws AppError on damage.
    void readSheet(int index, const RowHandler &handler);

private:
    class Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace quillora
