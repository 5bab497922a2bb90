/*
 * Builds the placeholder-send screen around a PlaceholderSendState that it creates as a child,
 * using the shared SendScreenParts pieces: a check list of firm groups, a template box, subject
 * and pause fields, a server list and run buttons, then a progress bar, a counters row and a log
 * whose highlighter is PlaceholderSendState::spamHighlights. The state's signals drive refresh for
 * the whole form and refreshProgress for the buttons, bar and counters. Loading starts on the
 * first show.
 */
#include "screens/sends/placeholder_send_screen.h"

#include "screens/common/send_log_panel.h"
#include "screens/common/check_list.h"
#include "screens/sends/send_screen_parts.h"
#include "states/placeholder_send_state.h"

#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

PlaceholderSendScreen::PlaceholderSendScreen(QWidget *parent)
    : QWidget(parent), m_state(new PlaceholderSendState(this))
{
    setObjectName(u"PlaceholderSendScreen"_s);
    const SendScreenParts::Frame frame = SendScreenParts::frame(this, u"Рассылка с плейсхолдерами"_s, buildForm());
    m_pages = frame.pages;
    m_progress = SendScreenParts::progressBar(frame.content);
    frame.column->addWidget(m_progress);
    std::tie(m_counters, m_countersText) = SendScreenParts::counters(frame.content);
    frame.column->addWidget(m_counters);

    m_log = new SendLogPanel(frame.content);
    m_log->setHighlighter(&PlaceholderSendState::spamHighlights);
    SendScreenParts::addLog(frame, m_log);

    SendScreenParts::bindRedraw(this, m_state, [this] { refresh(); }, [this] { refreshProgress(); });
    SendScreenParts::bindLog(this, m_log, m_state);
    refresh();
}

QWidget *PlaceholderSendScreen::buildForm()
{
    auto *form = new QWidget;
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 8, 0);

    layout->addWidget(SendScreenParts::heading(u"1. Выберите группы фирм"_s, form));
    m_groups = SendScreenParts::checkList(u"groupList"_s, form);
    layout->addWidget(m_groups);
    m_groups->setAccessibleName(u"1. Выберите группы фирм"_s);
    // The row index goes straight to the state, so the list rows must stay in firmGroups order;
    // refresh fills them that way.
    connect(m_groups, &CheckList::rowToggled, this, [this](int row, bool ticked) { m_state->setGroupTicked(row, ticked); });

    m_templates = SendScreenParts::addTemplateBox(layout, m_state);

    m_subject = SendScreenParts::addSubjectField(layout, m_state);
    m_pause = SendScreenParts::addPauseField(layout, m_state);

    m_servers = SendScreenParts::addServerList(layout, m_state);
    std::tie(m_send, m_stop) = SendScreenParts::addRunButtons(layout, m_state);
    layout->addStretch();
    return form;
}

void PlaceholderSendScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Guarded so that hiding and showing the screen again does not reload.
    if (!m_loadStarted) {
        m_loadStarted = true;
        m_state->loadData();
    }
}

void PlaceholderSendScreen::refresh()
{
    const PlaceholderSendState &state = *m_state;
    m_pages->setCurrentIndex(state.isLoading() ? 0 : 1);

    QStringList titles, subtitles;
    QList<bool> ticked;
    for (qsizetype i = 0; i < state.firmGroups().size(); ++i) {
        const FirmGroup &group = state.firmGroups().at(i);
        titles.append(group.name);
        // A group whose count is not known yet shows as "0 фирм".
        subtitles.append(QString::number(group.firmsCount.value_or(0)) + u" фирм"_s);
        ticked.append(state.isGroupTicked(i));
    }
    SendScreenParts::fillCheckList(m_groups, titles, subtitles, ticked);

    SendScreenParts::showText(m_subject, state.subject());
    // showText writes only when the text differs, so the state's echo of what the user just typed
    // does not reset the field.
    SendScreenParts::showText(m_pause, state.pauseText());
    SendScreenParts::showCommon(m_templates, m_servers, m_send, m_stop, state);
    refreshProgress();
}

void PlaceholderSendScreen::refreshProgress()
{
    const PlaceholderSendState &state = *m_state;
    SendScreenParts::showRunButtons(m_send, m_stop, state);
    SendScreenParts::showProgress(m_progress, state);
    SendScreenParts::showCounters(m_counters, m_countersText, state);
}

} // namespace quillora
