#pragma once

#include "models/excel_import_data.h"
#include "services/imports/firm_record_feed.h"
#include "services/imports/xlsx_cell.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quillora {

// Reads one firm list file (an XLSX workbook, or text separated by commas or semicolons) into
// one record per usable row, in file order. Columns are found by their header text; a row
// without a name or without an e-mail address is dropped here and only reported on the console.
class ExcelImportService {
public:
    // Each read may also hand back the file's row (or line) number of every record, counted
    // from 1 as the user sees it in the file, so that reports can point at the right row.
    QCoro::Task<QList<ExcelImportData>> importFirmsFromExcel(QString path, QList<int> *rowNumbers = nullptr);
    QCoro::Task<QList<ExcelImportData>> importFirmsFromCsv(QString path, QList<int> *rowNumbers = nullptr);
    // The same reads, started on a worker and handing their records over while they run; the
    // feed ends with the read's failure, if any.
    std::shared_ptr<FirmRecordFeed> streamFirmsFromExcel(QString path);
    std::shared_ptr<FirmRecordFeed> streamFirmsFromCsv(QString path);

    // How a failure of either read is quoted in reports: its message, which says in the
    // user's language what is wrong with the file and, for a refusal, by how much.
    static QString errorTextForm(const std::exception &error);

    // The text of one workbook cell; absent for an empty cell.
    static std::optional<QString> extractCellValue(const XlsxCell &cell);
    // The same, taking a text cell's text instead of sharing it.
    static std::optional<QString> extractCellValue(XlsxCell &&cell);
    // The shortest decimal text that reads back as the same double, whole numbers with
    // ".0", exponent form from 1e21 up and below 1e-6.
    static QString formatReal(double value);

    // The two reads done in place, blocking: for a thread that may block (the tasks above run
    // them on a worker), and for tools that drive the readers directly.
    static QList<ExcelImportData> readWorkbook(const QString &path, QList<int> *rowNumbers);
    static QList<ExcelImportData> readCsv(const QString &path, QList<int> *rowNumbers);
    // The same, each record handed to the sink, with its row number, as soon as its row is read.
    using RecordSink = std::function<void(ExcelImportData &&record, int row)>;
    static void readWorkbook(const QString &path, const RecordSink &sink);
    static void readCsv(const QString &path, const RecordSink &sink);
    using Reader = void (*)(const QString &, const RecordSink &);

private:
    static QCoro::Task<QList<ExcelImportData>> readOffThread(QString path, QList<int> *rowNumbers, Reader reader);
    static std::shared_ptr<FirmRecordFeed> readInto(QString path, Reader reader);
};

} // namespace quillora
