#include "services/imports/address_list_reader.h"

#include "platform/app_error.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

constexpr char16_t kByteOrderMark = 0xFEFF;

bool isBlank(QChar ch)
{
    return ch.isSpace() || ch.unicode() == kByteOrderMark;
}

QString trimmedWithMark(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

QList<QStringList> AddressListReader::rows(const QString &text)
{
    QList<QStringList> result;
    QStringList row;
    QString field;
    bool atFieldStart = true;
    bool inQuotes = false;
    // Whether anything of the current row was read, so that text without a final line break
    // still makes its last row while a final line break adds no empty one.
    bool rowStarted = false;

    const auto endField = [&] {
        row.append(field);
        field.clear();
        atFieldStart = true;
    };
    const auto endRow = [&] {
        endField();
        result.append(row);
        row.clear();
        rowStarted = false;
    };

    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar ch = text.at(i);
        if (inQuotes) {
            if (ch == u'"') {
                if (i + 1 < size && text.at(i + 1) == u'"') {
                    field.append(u'"');
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                field.append(ch);
            }
            continue;
        }
        rowStarted = true;
        if (ch == u'"' && atFieldStart) {
            inQuotes = true;
            atFieldStart = false;
        } else if (ch == u',') {
            endField();
        } else if (ch == u'\r' || ch == u'\n') {
            // Lists saved with LF (or old CR) line ends are as common as CR LF ones; taking
            // only CR LF would merge a whole LF file into one broken address.
            if (ch == u'\r' && i + 1 < size && text.at(i + 1) == u'\n')
                ++i;
            endRow();
        } else {
            field.append(ch);
            atFieldStart = false;
        }
    }
    if (rowStarted || inQuotes)
        endRow();
    return result;
}

QStringList AddressListReader::candidates(const QString &text)
{
    QStringList result;
    for (const QStringList &row : rows(text)) {
        if (row.isEmpty())
            continue;
        const QString first = trimmedWithMark(row.first());
        if (!first.isEmpty() && first.contains(u'@'))
            result.append(first);
    }
    return result;
}

QString AddressListReader::decode(const QByteArray &bytes)
{
    // The decoder drops a leading byte-order mark, which would otherwise keep a quoted first
    // field from being read as quoted.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw AppError(u"файл не в кодировке UTF-8"_s);
    return text;
}

QStringList AddressListReader::readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(u"не удалось открыть файл "_s + QFileInfo(path).fileName() + u": "_s + file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw AppError(u"не удалось прочитать файл "_s + QFileInfo(path).fileName() + u": "_s + file.errorString());
    return candidates(decode(bytes));
}

} // namespace quillora
