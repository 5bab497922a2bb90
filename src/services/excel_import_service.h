#pragma once

#include "models/excel_import_data.h"
#include "services/xlsx_cell.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace quillora {

// Reads one firm list file (an XLSX workbook or comma-separated text) into one record per
// usable row, in file order. Columns are found by their header text; a row without a name
// or without an e-mail address is dropped here and only reported on the console.
class ExcelImportService {
public:
    // Each read may also hand back the file's row (or line) number of every record, counted
    // from 1 as the user sees it in the file, so that reports can point at the right row.
    QCoro::Task<QList<ExcelImportData>> importFirmsFromExcel(QString path, QList<int> *rowNumbers = nullptr);
    QCoro::Task<QList<ExcelImportData>> importFirmsFromCsv(QString path, QList<int> *rowNumbers = nullptr);

    // How a failure of either read is quoted in reports: a file that is no workbook at all
    // reads "Unsupported operation: …", every other failure "Exception: …".
    static QString errorTextForm(const std::exception &error);

    // The text of one workbook cell; absent for an empty cell.
    static std::optional<QString> extractCellValue(const XlsxCell &cell);
    // The shortest decimal text that reads back as the same double, whole numbers with
    // ".0", exponent form from 1e21 up and below 1e-6.
    static QString formatReal(double value);

private:
    QList<ExcelImportData> readWorkbook(const QString &path, QList<int> *rowNumbers);
    QList<ExcelImportData> readCsv(const QString &path, QList<int> *rowNumbers);
};

} // namespace quillora
