#include "platform/settings_store.h"

#include "platform/folders.h"

#include <QFileInfo>
#include <QSettings>

namespace quillora {
namespace {

QSettings settings()
{
    // Named explicitly so that tests and tools that never set the application name still
    // read the same store as the application.
    const auto make = [] {
        return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quillora"),
                         QStringLiteral("Quillora"));
    };
    // QSettings keeps the mode of the file it finds and makes a missing one under the umask:
    // made the owner's alone beforehand, the file stays so through every rewrite.
    static const QString file = make().fileName();
    Folders::makePrivatePath(QFileInfo(file).absolutePath());
    Folders::makePrivateFile(file);
    return make();
}

// QSettings only reports a failed write through its status after the file was written, and
// keeps the change in its per-process cache even then: a later read would return it and the
// next write of another key would store it. So a change that failed is undone in the cache.
template <typename Change>
void write(const QString &key, Change change)
{
    QSettings store = settings();
    const QVariant before = store.value(key);
    change(store);
    store.sync();
    if (store.status() != QSettings::AccessError)
        return;
    if (before.isValid())
        store.setValue(key, before);
    else
        store.remove(key);
    throw SettingsWriteError(QStringLiteral("не удалось записать файл настроек %1: нет доступа на запись")
                                 .arg(store.fileName()));
}

} // namespace

bool SettingsStore::contains(const QString &key) { return settings().contains(key); }

std::optional<QString> SettingsStore::getString(const QString &key)
{
    const QVariant value = settings().value(key);
    if (!value.isValid())
        return std::nullopt;
    if (value.typeId() == QMetaType::QStringList) {
        // QSettings stores a text with a comma as a list; join it back.
        return value.toStringList().join(QLatin1Char(','));
    }
    return value.toString();
}

std::optional<qint64> SettingsStore::getInt(const QString &key)
{
    const QVariant value = settings().value(key);
    if (!value.isValid())
        return std::nullopt;
    bool ok = false;
    const qint64 number = value.toString().trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

std::optional<bool> SettingsStore::getBool(const QString &key)
{
    const QVariant value = settings().value(key);
    if (!value.isValid())
        return std::nullopt;
    const QString text = value.toString().trimmed().toLower();
    if (text == u"true" || text == u"1")
        return true;
    if (text == u"false" || text == u"0")
        return false;
    return std::nullopt;
}

std::optional<QStringList> SettingsStore::getStringList(const QString &key)
{
    const QVariant value = settings().value(key);
    if (!value.isValid())
        return std::nullopt;
    if (value.typeId() == QMetaType::QString) {
        // QSettings reads a one-item list back as a plain text and an empty list as "".
        const QString text = value.toString();
        return text.isEmpty() ? QStringList() : QStringList{text};
    }
    return value.toStringList();
}

void SettingsStore::setString(const QString &key, const QString &value)
{
    write(key, [&](QSettings &store) { store.setValue(key, value); });
}
void SettingsStore::setInt(const QString &key, qint64 value)
{
    write(key, [&](QSettings &store) { store.setValue(key, value); });
}
void SettingsStore::setBool(const QString &key, bool value)
{
    write(key, [&](QSettings &store) { store.setValue(key, value); });
}
void SettingsStore::setStringList(const QString &key, const QStringList &value)
{
    write(key, [&](QSettings &store) { store.setValue(key, value); });
}
void SettingsStore::remove(const QString &key)
{
    write(key, [&](QSettings &store) { store.remove(key); });
}
QString SettingsStore::fileName() { return settings().fileName(); }

} // namespace quillora
