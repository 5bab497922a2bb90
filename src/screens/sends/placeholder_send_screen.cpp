#include "screens/sends/placeholder_send_screen.h"

#include "screens/common/form_field.h"
#include "screens/common/message_bar.h"
#include "screens/common/send_log_panel.h"
#include "screens/common/top_bar.h"
#include "screens/sends/send_screen_parts.h"
#include "services/placeholder_send_state.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

PlaceholderSendScreen::PlaceholderSendScreen(QWidget *parent)
    : QWidget(parent), m_state(new PlaceholderSendState(this))
{
    setObjectName(u"PlaceholderSendScreen"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *topBar = new TopBar(u"Рассылка с плейсхолдерами"_s, this);
    topBar->setBackVisible(true);
    layout->addWidget(topBar);

    m_pages = new QStackedWidget(this);
    m_pages->addWidget(SendScreenParts::busyPage(m_pages));
    auto *content = new QWidget(m_pages);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 12);
    auto *scroll = new QScrollArea(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(buildForm());
    column->addWidget(scroll, 3);

    m_progress = new QProgressBar(content);
    m_progress->setObjectName(u"progress"_s);
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    column->addWidget(m_progress);
    m_counters = new QWidget(content);
    auto *countersRow = new QHBoxLayout(m_counters);
    countersRow->setContentsMargins(0, 2, 0, 2);
    m_countersText = new QLabel(m_counters);
    m_countersText->setObjectName(u"counters"_s);
    m_countersText->setTextFormat(Qt::PlainText);
    countersRow->addWidget(m_countersText);
    countersRow->addStretch();
    column->addWidget(m_counters);

    m_log = new SendLogPanel(content);
    m_log->setHighlighter(&PlaceholderSendState::spamHighlights);
    column->addWidget(m_log, 2);
    m_pages->addWidget(content);
    layout->addWidget(m_pages, 1);

    connect(m_state, &PlaceholderSendState::changed, this, &PlaceholderSendScreen::refresh);
    connect(m_state, &PlaceholderSendState::logAdded, m_log, &SendLogPanel::appendLine);
    connect(m_state, &PlaceholderSendState::logCleared, m_log, [this] { m_log->setLines({}); });
    connect(m_state, &PlaceholderSendState::notice, this, [this](const QString &text) { MessageBar::show(this, text); });
    connect(m_log, &SendLogPanel::copyRequested, this,
            [this] { SendScreenParts::copyLogs(this, m_state->logLines()); });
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
    connect(m_groups, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        m_state->setGroupTicked(m_groups->row(item), item->checkState() == Qt::Checked);
    });

    m_templates = SendScreenParts::addTemplateBox(layout, m_state);

    m_subject = new FormField(u"Тема письма"_s, false, form);
    m_subject->setObjectName(u"subjectField"_s);
    layout->addWidget(m_subject);
    connect(m_subject->lineEdit(), &QLineEdit::textEdited, this, [this](const QString &text) { m_state->setSubject(text); });

    m_pause = new FormField(u"Пауза между письмами (сек)"_s, false, form);
    m_pause->setObjectName(u"pauseField"_s);
    m_pause->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    m_pause->lineEdit()->setText(m_state->pauseText());
    layout->addWidget(m_pause);
    connect(m_pause->lineEdit(), &QLineEdit::textEdited, this, [this](const QString &text) { m_state->setPauseText(text); });

    m_servers = SendScreenParts::addServerList(layout, m_state);
    std::tie(m_send, m_stop) = SendScreenParts::addRunButtons(layout, m_state);
    layout->addStretch();
    return form;
}

void PlaceholderSendScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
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
        subtitles.append(QString::number(group.firmsCount.value_or(0)) + u" фирм"_s);
        ticked.append(state.isGroupTicked(i));
    }
    SendScreenParts::fillCheckList(m_groups, titles, subtitles, ticked);

    if (m_subject->lineEdit()->text() != state.subject())
        m_subject->lineEdit()->setText(state.subject());
    if (m_pause->lineEdit()->text() != state.pauseText())
        m_pause->lineEdit()->setText(state.pauseText());
    SendScreenParts::showCommon(m_templates, m_servers, m_send, m_stop, state);
    m_progress->setVisible(state.isSending());
    m_progress->setValue(int(state.progress() * 1000));
    m_counters->setVisible(state.isSending());
    m_countersText->setText(u"Отправлено: "_s + QString::number(state.sentCount()) + u"    Ошибки: "_s
                            + QString::number(state.errorCount()) + u"    Спам: "_s + QString::number(state.spamCount()));
}

} // namespace quillora
