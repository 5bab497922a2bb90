/*
 * Loads Qt's Russian catalogue from the application's resources and installs it, printing a
 * console notice when the load fails.
 */
#include "screens/qt_translations.h"

#include "platform/console.h"

#include <QCoreApplication>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace quillora {

QTranslator *QtTranslations::install(QCoreApplication &application)
{
    auto *translator = new QTranslator(&application);
    if (!translator->load(u":/translations/qtbase_ru.qm"_s)) {
        Console::print(u"Не удалось загрузить перевод Qt: qtbase_ru.qm"_s);
        // Deleted at once, so a failed load leaves no translator behind under the application.
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

} // namespace quillora
