/*
 * Keeps an import run's log lines in a fixed-height LogView inside a card. The card hides itself
 * when cleared and shows itself on each append.
 */
#include "screens/firms/import_log_card.h"

#include "platform/clock.h"
#include "screens/common/log_view.h"

namespace quillora {

using namespace Qt::StringLiterals;

ImportLogCard::ImportLogCard(int logHeight, QWidget *parent) : Card(u"Логи импорта"_s, u"article"_s, parent)
{
    m_view = new LogView(this);
    m_view->setFixedHeight(logHeight);
    addWidget(m_view);
    hide();
}

QString ImportLogCard::append(const QString &message)
{
    // The current local time is formatted as yyyy-MM-dd HH:mm:ss and joined to the message by
    // LogView::stamped.
    const QString line = LogView::stamped(Clock::formatLocal(Clock::now(), u"yyyy-MM-dd HH:mm:ss"_s), message);
    m_view->appendLine(line);
    show();
    return line;
}

void ImportLogCard::clear()
{
    m_view->clearLines();
    hide();
}

QStringList ImportLogCard::lines() const { return m_view->lines(); }

} // namespace quillora
