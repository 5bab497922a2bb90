#pragma once

// Shared by the fuzz targets: the input as text, and as a file for the readers that open one.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace quillora::fuzz {

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

inline QString text(const uint8_t *data, size_t size) { return QString::fromUtf8(bytes(data, size)); }

// One file per process, rewritten for every input.
inline QString writeInput(const uint8_t *data, size_t size, const char *suffix)
{
    static const QString path = QDir::tempPath() + QStringLiteral("/quillora-fuzz-")
                                + QString::number(QCoreApplication::applicationPid()) + QString::fromLatin1(suffix);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        abort();
    file.write(bytes(data, size));
    return path;
}

// Console lines of the readers would drown the fuzzer's own output.
inline void quiet()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtFatalMsg) {
            fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
            abort();
        }
    });
}

} // namespace quillora::fuzz
