/*
 * Shows a screen that sends each firm of a chosen group its stored proposal by e-mail, with a
 * per-firm status list, progress, counters and a send log. All data and the run live in a
 * DeepSeekSendState that the screen owns as a child. Signals from the state redraw the screen:
 * refresh() redraws the form and the whole page, refreshProgress() redraws only buttons, progress
 * and counters, showFirms() rebuilds the status list, and statusChanged marks single rows. Changed
 * rows are gathered in a set and drawn once per frame by a FrameCoalescer. Data loading starts on
 * the first show, not at construction.
 */
#include "screens/proposals/deep_seek_send_screen.h"

#include "screens/common/card.h"
#include "screens/common/form_field.h"
#include "screens/common/frame_coalescer.h"
#include "screens/common/icons.h"
#include "screens/common/send_log_panel.h"
#include "screens/common/theme.h"
#include "screens/common/check_list.h"
#include "screens/sends/send_screen_parts.h"
#include "states/deep_seek_send_state.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// The status card keeps this fixed height however many firms the list holds; longer lists scroll
// inside it.
constexpr int kStatusCardHeight = 200;

} // namespace

DeepSeekSendScreen::StatusLook DeepSeekSendScreen::lookOf(FirmSendState::FirmStatus status)
{
    using Status = FirmSendState::FirmStatus;
    switch (status) {
    case Status::NotSent:
        // NotSent breaks out of the switch to the default look at the end. Any value outside the
        // listed cases gets that look too.
        break;
    case Status::Sending:
        return {u"Отправляется..."_s, Theme::info(), u"hourglass_empty"_s};
    case Status::Sent:
        return {u"Отправлено"_s, Theme::success(), u"check_circle"_s};
    case Status::Spam:
        return {u"В спам"_s, Theme::error(), u"warning"_s};
    case Status::Error:
        return {u"Ошибка"_s, Theme::warning(), u"error"_s};
    case Status::Skipped:
        return {u"Пропущено"_s, Theme::warning(), u"block"_s};
    }
    return {u"Не отправлено"_s, Theme::unchanged(), u"radio_button_unchecked"_s};
}

DeepSeekSendScreen::DeepSeekSendScreen(QWidget *parent)
    : QWidget(parent), m_state(new DeepSeekSendState(this))
{
    setObjectName(u"DeepSeekSendScreen"_s);
    const SendScreenParts::Frame frame
        = SendScreenParts::frame(this, u"Отправка уникальных КП с уникализацией DeepSeek"_s, buildForm());
    m_pages = frame.pages;
    m_progress = SendScreenParts::progressBar(frame.content);
    frame.column->addWidget(m_progress);
    // counters() returns the counters widget and its text label as a pair.
    std::tie(m_counters, m_countersText) = SendScreenParts::counters(frame.content);
    frame.column->addWidget(m_counters);

    frame.column->addWidget(buildStatusCard(frame.content));

    m_log = new SendLogPanel(frame.content);
    m_log->setHighlighter(&FirmSendState::spamHighlights);
    SendScreenParts::addLog(frame, m_log);

    // bindRedraw ties the state's signals to the full redraw and to the lighter progress-only
    // redraw.
    SendScreenParts::bindRedraw(this, m_state, [this] { refresh(); }, [this] { refreshProgress(); });
    connect(m_state, &DeepSeekSendState::firmsChanged, this, &DeepSeekSendScreen::showFirms);
    // A run of skipped firms changes a status per item: they are drawn once per frame.
    m_statusBatch = new FrameCoalescer([this] { showChangedStatuses(); }, this);
    connect(m_state, &DeepSeekSendState::statusChanged, this, [this](qsizetype position) {
        // Positions go into a set, so several changes to one firm within a frame draw its row
        // once.
        m_changedStatuses.insert(position);
        m_statusBatch->request();
    });
    SendScreenParts::bindLog(this, m_log, m_state);
    // Draws the list and form from the state as it is at construction, before loadData() runs on
    // the first show.
    showFirms();
    refresh();
}

QWidget *DeepSeekSendScreen::buildForm()
{
    auto *form = new QWidget;
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 8, 0);

    m_groups = SendScreenParts::comboBox(u"groupBox"_s, form);
    layout->addWidget(SendScreenParts::labelled(u"1. Выберите группу с сгенерированными КП"_s, m_groups, form));
    // The combo index is passed to the state as it is; refresh() later selects the matching entry
    // again.
    connect(m_groups, &QComboBox::currentIndexChanged, this, [this](int index) { m_state->chooseGroup(index); });

    m_subject = SendScreenParts::addSubjectField(layout, m_state);
    m_subject->lineEdit()->setText(m_state->subject());
    m_pause = SendScreenParts::addPauseField(layout, m_state);

    m_servers = SendScreenParts::addServerList(layout, m_state, u"2. Выберите SMTP-серверы для отправки"_s);
    std::tie(m_send, m_stop) = SendScreenParts::addRunButtons(layout, m_state, u"Отправить КП"_s);
    layout->addStretch();
    return form;
}

Card *DeepSeekSendScreen::buildStatusCard(QWidget *parent)
{
    // Title and subtitle start empty; showFirms() sets the title with the firm count.
    m_statusCard = new Card(QString(), QString(), parent);
    m_statusCard->setFixedHeight(kStatusCardHeight);
    m_statusPages = new QStackedWidget(m_statusCard);
    auto *empty = new QLabel(u"Выберите группу для отображения КП"_s, m_statusPages);
    empty->setObjectName(u"statusEmpty"_s);
    empty->setAlignment(Qt::AlignCenter);
    empty->setStyleSheet(u"color: grey;"_s);
    // Page 0 of m_statusPages is the empty-state label, page 1 is the status list; showFirms()
    // switches between them.
    m_statusPages->addWidget(empty);
    m_statusList = new QTreeWidget(m_statusPages);
    m_statusList->setObjectName(u"statusList"_s);
    // Column 0 holds the firm name with the status icon, column 1 holds the status text.
    m_statusList->setColumnCount(2);
    m_statusList->setHeaderHidden(true);
    m_statusList->setFrameShape(QFrame::NoFrame);
    m_statusList->setRootIsDecorated(false);
    m_statusList->setSelectionMode(QAbstractItemView::NoSelection);
    m_statusList->setFocusPolicy(Qt::NoFocus);
    m_statusList->setUniformRowHeights(true);
    m_statusList->header()->setStretchLastSection(false);
    m_statusList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_statusList->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_statusPages->addWidget(m_statusList);
    m_statusCard->addWidget(m_statusPages, 1);
    return m_statusCard;
}

void DeepSeekSendScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Guards against showing again, so the load starts only once for the life of the screen.
    if (!m_loadStarted) {
        m_loadStarted = true;
        m_state->loadData();
    }
}

void DeepSeekSendScreen::showFirms()
{
    // Queued positions belong to the old list and would point at the wrong rows once it is
    // rebuilt; every row's status is drawn below anyway.
    m_changedStatuses.clear();
    const QList<Firm> &firms = m_state->firms();
    m_statusCard->setTitle(u"Статус отправки ("_s + QString::number(firms.size()) + u" КП):"_s);
    m_statusList->clear();
    QList<QTreeWidgetItem *> items;
    items.reserve(firms.size());
    for (const Firm &firm : firms)
        items.append(new QTreeWidgetItem(QStringList{firm.name, QString()}));
    // All rows are added in one call instead of one insert per firm.
    m_statusList->addTopLevelItems(items);
    for (qsizetype i = 0; i < firms.size(); ++i)
        showStatus(i);
    m_statusPages->setCurrentIndex(firms.isEmpty() ? 0 : 1);
}

void DeepSeekSendScreen::showStatus(qsizetype position)
{
    QTreeWidgetItem *item = m_statusList->topLevelItem(int(position));
    // Positions outside the list are ignored, for example a status change queued for a list that
    // has been rebuilt shorter.
    if (!item)
        return;
    const StatusLook look = lookOf(m_state->statusAt(position));
    item->setIcon(0, Icons::icon(look.icon, look.color));
    item->setText(1, look.text);
    item->setForeground(1, look.color);
}

void DeepSeekSendScreen::refresh()
{
    // Draws any queued status rows now, before the whole page is redrawn.
    m_statusBatch->flush();
    const DeepSeekSendState &state = *m_state;
    // Page 0 is shown while the state is loading, page 1 once it has finished.
    m_pages->setCurrentIndex(state.isLoading() ? 0 : 1);

    QStringList names;
    std::optional<qsizetype> chosen;
    for (qsizetype i = 0; i < state.firmGroups().size(); ++i) {
        const FirmGroup &group = state.firmGroups().at(i);
        // A group named "Msk" with 12 firms shows as "Msk (12)"; an unknown count shows as 0.
        names.append(group.name + u" ("_s + QString::number(group.firmsCount.value_or(0)) + u')');
        // The chosen group is matched by id, so the combo stays on it even if the group list is
        // reordered.
        if (state.chosenGroup() && group.id == state.chosenGroup()->id)
            chosen = i;
    }
    SendScreenParts::fillCombo(m_groups, names, chosen);

    SendScreenParts::showText(m_subject, state.subject());
    SendScreenParts::showText(m_pause, state.pauseText());
    SendScreenParts::fillServers(m_servers, state);
    refreshProgress();
}

void DeepSeekSendScreen::refreshProgress()
{
    const DeepSeekSendState &state = *m_state;
    SendScreenParts::showRunButtons(m_send, m_stop, state);
    SendScreenParts::showProgress(m_progress, state);
    SendScreenParts::showCounters(m_counters, m_countersText, state);
}

void DeepSeekSendScreen::showChangedStatuses()
{
    // std::exchange empties the set before drawing, so positions that arrive during the loop go
    // into a fresh set for the next frame.
    for (const qsizetype position : std::exchange(m_changedStatuses, {}))
        showStatus(position);
}

} // namespace quillora
