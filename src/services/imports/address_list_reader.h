#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace quillora {

// Reads an address list file (CSV or plain text, UTF-8) into the candidate addresses of an
// import: the first field of every row, trimmed, when it holds "@". Nothing else is checked
// here; the address base refuses malformed addresses itself. Plain functions without state,
// safe to call on any thread.
class AddressListReader {
public:
    // Rows and their fields. A row ends at CR LF, LF or CR outside quotes; fields are split at
    // commas; a field that begins with a double quote runs to its closing quote and may hold
    // commas and line breaks, "" inside it standing for one quote; a quote anywhere else is
    // ordinary text. Nothing is trimmed.
    static QList<QStringList> rows(const QString &text);

    // The candidates of a decoded text, in file order, duplicates kept.
    static QStringList candidates(const QString &text);

    // Throws AppError when the bytes are not valid UTF-8. A leading byte-order mark is dropped.
    static QString decode(const QByteArray &bytes);

    // The candidates of a file; throws AppError when it cannot be read or is not UTF-8.
    static QStringList readFile(const QString &path);
};

} // namespace quillora
