/*
 * Lays out a content area on the left and the view and generate buttons on the right; each button
 * emits the firm last passed to showFirm. When the firm and both flags match what is already
 * shown, showFirm does nothing. Otherwise it throws away the content area's labels and rebuilds
 * them. The tone, badge and status icon are chosen from the current and queued flags and from
 * whether the firm has a proposal.
 */
#include "screens/proposals/proposal_firm_card.h"

#include "screens/common/icons.h"
#include "screens/common/theme.h"
#include "states/proposals_screen_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

ProposalFirmCard::ProposalFirmCard(QWidget *parent) : Card(parent)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget;
    row->addWidget(m_content, 1);
    m_view = new QToolButton;
    m_view->setObjectName(u"viewProposalButton"_s);
    m_view->setIcon(Icons::icon(u"visibility"_s, Theme::primary()));
    m_view->setToolTip(u"Просмотр сгенерированного КП"_s);
    m_view->setAutoRaise(true);
    m_generate = new QToolButton;
    m_generate->setObjectName(u"generateProposalButton"_s);
    m_generate->setIcon(Icons::icon(u"auto_awesome"_s, Theme::primary()));
    m_generate->setToolTip(u"Генерация КП"_s);
    m_generate->setAutoRaise(true);
    row->addWidget(m_view, 0, Qt::AlignTop);
    row->addWidget(m_generate, 0, Qt::AlignTop);
    bodyLayout()->addLayout(row);
    // The lambdas read m_firm when clicked, so the signals carry whichever firm the card shows at
    // that moment.
    connect(m_view, &QToolButton::clicked, this, [this] { Q_EMIT viewRequested(m_firm); });
    connect(m_generate, &QToolButton::clicked, this, [this] { Q_EMIT generateRequested(m_firm); });
}

void ProposalFirmCard::showFirm(const Firm &firm, bool queued, bool current)
{
    // The first call never returns here because m_shown starts false. Later calls skip only when
    // all three inputs equal the stored ones.
    if (m_shown && queued == m_queued && current == m_current && firm == m_firm)
        return;
    m_shown = true;
    m_queued = queued;
    m_current = current;
    m_firm = firm;
    // Icons alone: an assistive tool needs the action and the firm it is for.
    m_view->setAccessibleName(u"Просмотр сгенерированного КП для «"_s + firm.name + u"»"_s);
    m_generate->setAccessibleName(u"Генерация КП для «"_s + firm.name + u"»"_s);
    const bool proposal = ProposalsScreenState::hasProposal(firm);
    // Current wins over having a proposal, which wins over plain. For example, a current firm that
    // already has a proposal gets the Info tone.
    setTone(current ? Tone::Info : proposal ? Tone::Success : Tone::Plain);

    // The old layout must go before a new QVBoxLayout can be set on m_content. Deleting a layout
    // does not delete its widgets, so the direct children are deleted separately.
    delete m_content->layout();
    for (QWidget *child : m_content->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        delete child;
    auto *layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    auto *title = new QHBoxLayout;
    auto *name = new QLabel(firm.name);
    name->setObjectName(u"firmName"_s);
    name->setTextFormat(Qt::PlainText);
    name->setStyleSheet(current ? u"font-weight: bold; color: #0d47a1;"_s : u"font-weight: bold;"_s);
    title->addWidget(name);
    if (current) {
        auto *badge = new QLabel(u"Генерация..."_s);
        badge->setObjectName(u"generatingBadge"_s);
        badge->setStyleSheet(u"background: "_s + Theme::primary().name()
                             + u"; color: white; border-radius: 8px; padding: 1px 8px; font-size: 11px;"_s);
        title->addWidget(badge);
    }
    QString icon;
    QColor colour;
    // Queued shows the hourglass only when the firm is not current. A current, queued firm without
    // a proposal therefore gets the pending icon while its tone is Info.
    if (queued && !current) {
        m_status = u"queued"_s;
        icon = u"hourglass_top"_s;
        colour = Theme::primary();
    } else if (proposal) {
        m_status = u"done"_s;
        icon = u"check_circle"_s;
        colour = Theme::success();
    } else {
        m_status = u"pending"_s;
        icon = u"pending"_s;
        colour = Theme::warning();
    }
    auto *status = new QLabel;
    status->setObjectName(u"status"_s);
    status->setPixmap(Icons::pixmap(icon, 20, colour, devicePixelRatioF()));
    // The same status name serves as the tooltip and as the value statusName() returns.
    status->setToolTip(m_status);
    title->addWidget(status);
    title->addStretch(1);
    layout->addLayout(title);

    const QList<std::pair<QString, std::optional<QString>>> lines = {
        {u"Email: "_s, firm.email},     {u"Телефон: "_s, firm.phone},       {u"Адрес: "_s, firm.address},
        {u"Город: "_s, firm.city},      {u"Описание: "_s, firm.description}, {u"Рубрики: "_s, firm.rubrics},
    };
    // Missing and empty values both skip their line, so a firm with no optional fields shows only
    // the title row.
    for (const auto &[label, value] : lines) {
        if (!value || value->isEmpty())
            continue;
        auto *line = new QLabel(label + *value);
        line->setTextFormat(Qt::PlainText);
        line->setWordWrap(true);
        layout->addWidget(line);
    }
    if (proposal) {
        // An absent or empty generator name falls back to "Неизвестно".
        const QString by = firm.proposalGeneratedBy && !firm.proposalGeneratedBy->isEmpty() ? *firm.proposalGeneratedBy
                                                                                              : u"Неизвестно"_s;
        auto *generated = new QLabel(u"Сгенерировано: "_s + by);
        generated->setObjectName(u"generatedBy"_s);
        generated->setTextFormat(Qt::PlainText);
        generated->setStyleSheet(u"color: grey; font-size: 11px;"_s);
        layout->addWidget(generated);
    }
    // Viewing needs a proposal, so this button hides without one, while the generate button always
    // stays visible.
    m_view->setVisible(proposal);
}

} // namespace quillora
