#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>

// A benchmark's own HOME with its settings, data and Documents folders, so that the store and
// the settings it measures are never the machine's. Set before the application object exists.
inline void useBenchHome(const QString &homePath)
{
    qputenv("HOME", homePath.toUtf8());
    qputenv("XDG_CONFIG_HOME", QString(homePath + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", QString(homePath + QStringLiteral("/data")).toUtf8());
    QDir().mkpath(homePath + QStringLiteral("/Documents"));
}
