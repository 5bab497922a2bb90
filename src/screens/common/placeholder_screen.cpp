/*
 * Builds a screen with a top bar carrying the title, a back arrow only when the screen is pushed,
 * and a centred note naming the section.
 */
#include "screens/common/placeholder_screen.h"

#include "screens/common/top_bar.h"

#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

PlaceholderScreen::PlaceholderScreen(const QString &title, bool pushed, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_topBar = new TopBar(title, this);
    m_topBar->setBackVisible(pushed);
    layout->addWidget(m_topBar);
    auto *note = new QLabel(u"Раздел «%1» появится в следующей версии."_s.arg(title), this);
    // Plain text, so a title is shown as written and never read as markup.
    note->setTextFormat(Qt::PlainText);
    note->setAlignment(Qt::AlignCenter);
    note->setObjectName(u"SecondaryText"_s);
    layout->addWidget(note, 1);
}

// Reads the title back from the top bar, which holds the only copy.
QString PlaceholderScreen::title() const { return m_topBar->title(); }

} // namespace quillora
