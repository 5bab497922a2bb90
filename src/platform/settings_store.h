#pragma once

#include "platform/app_error.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quillora {

// A settings change that could not reach the settings file (its folder or the file itself
// cannot be written); the change is then lost at the next start.
class SettingsWriteError : public AppError {
public:
    using AppError::AppError;
};

// The key-value settings of the application (QSettings, INI format, per user). Values are
// read back in the type asked for: an INI file hands integers and booleans back as text.
// Every change is written to the file before the call returns and throws SettingsWriteError
// when it could not be.
class SettingsStore {
public:
    static bool contains(const QString &key);
    static std::optional<QString> getString(const QString &key);
    static std::optional<qint64> getInt(const QString &key);
    static std::optional<bool> getBool(const QString &key);
    static std::optional<QStringList> getStringList(const QString &key);

    static void setString(const QString &key, const QString &value);
    static void setInt(const QString &key, qint64 value);
    static void setBool(const QString &key, bool value);
    static void setStringList(const QString &key, const QStringList &value);
    static void remove(const QString &key);

    // Where the settings live, for the README and diagnostics.
    static QString fileName();
};

} // namespace quillora
