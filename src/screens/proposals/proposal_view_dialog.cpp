/*
 * Modal dialog that shows the HTML in a group-screen preview inside a bordered frame, with action
 * buttons below. The Regenerate and Edit text buttons store their Choice and accept the dialog.
 * Close rejects it, so m_choice keeps its initial Close. Callers read choice() once the dialog has
 * finished.
 */
#include "screens/proposals/proposal_view_dialog.h"

#include "screens/common/icons.h"
#include "screens/common/theme.h"
#include "screens/proposals/proposal_preview.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

ProposalViewDialog::ProposalViewDialog(const QString &title, const QString &html, bool withRegenerate,
                                       QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setModal(true);
    // With a parent, the dialog takes 80% of the parent window's width and height. Without one it
    // keeps its default size.
    if (QWidget *window = parent ? parent->window() : nullptr)
        resize(window->width() * 8 / 10, window->height() * 8 / 10);
    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(u"Предпросмотр КП:"_s);
    heading->setStyleSheet(u"font-weight: bold;"_s);
    layout->addWidget(heading);
    auto *frame = new QFrame;
    frame->setStyleSheet(u"QFrame { border: 1px solid #BDBDBD; border-radius: 4px; }"_s);
    auto *frameLayout = new QVBoxLayout(frame);
    // The 1 px margins keep the preview inside the frame's border, so the rounded outline stays
    // visible.
    frameLayout->setContentsMargins(1, 1, 1, 1);
    ProposalPreview *preview = ProposalPreview::buildBeautifulPreview(html, ProposalPreview::OptionSet::GroupScreen);
    preview->setObjectName(u"proposalPreview"_s);
    frameLayout->addWidget(preview);
    // Stretch 1 gives the preview all the height not used by the heading and the buttons.
    layout->addWidget(frame, 1);

    auto *buttons = new QDialogButtonBox;
    if (withRegenerate) {
        QPushButton *regenerate = buttons->addButton(u"Перегенерировать"_s, QDialogButtonBox::ActionRole);
        regenerate->setObjectName(u"regenerateButton"_s);
        regenerate->setIcon(Icons::icon(u"refresh"_s, Qt::white));
        // Orange: regenerating replaces the variant shown.
        regenerate->setStyleSheet(u"QPushButton { background-color: %1; color: white; }"
                                  u" QPushButton:hover { background-color: %2; }"_s.arg(
                                      Theme::warning().name(), Theme::warning().darker(115).name()));
        // The choice is stored before accept(), so a caller woken by accepted or by exec's return
        // already sees it.
        connect(regenerate, &QPushButton::clicked, this, [this] {
            m_choice = Choice::Regenerate;
            accept();
        });
    }
    QPushButton *edit = buttons->addButton(u"Редактировать текст"_s, QDialogButtonBox::ActionRole);
    edit->setObjectName(u"editTextButton"_s);
    edit->setIcon(Icons::icon(u"edit"_s, Qt::white));
    connect(edit, &QPushButton::clicked, this, [this] {
        m_choice = Choice::EditText;
        accept();
    });
    QPushButton *close = buttons->addButton(u"Закрыть"_s, QDialogButtonBox::RejectRole);
    close->setObjectName(u"closeButton"_s);
    // Rejecting leaves m_choice at Close.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);
}

} // namespace quillora
