/*
 * Builds the screen for one campaign: a stacked body shows a busy page until the template, the
 * SMTP server and the optional group are fetched, then a scrolling page with status, details and
 * log cards. redrawStatus() and redrawDetails() rebuild the status and details cards from
 * m_campaign whenever that copy changes, whether by a refresh, by a run start or by a sender
 * writing it. Runs are started through a CampaignRunStarter, whose signals feed the log, the
 * campaign copy and the enabled state of the start buttons. The first show triggers the one-time
 * load, and refreshCampaign() can be called at any time after that.
 */
#include "screens/campaigns/campaign_detail_screen.h"

#include "platform/app_error.h"
#include "platform/console.h"
#include "screens/campaigns/campaign_progress_bar.h"
#include "screens/campaigns/campaign_run_starter.h"
#include "screens/campaigns/campaign_screen_parts.h"
#include "screens/common/card.h"
#include "screens/common/icons.h"
#include "screens/common/log_view.h"
#include "screens/common/message_bar.h"
#include "screens/common/theme.h"
#include "screens/common/top_bar.h"
#include "services/campaigns/campaign_progress.h"
#include "services/campaigns/campaign_runs.h"
#include "services/campaigns/campaign_sender.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// Indices into m_body; the pages are inserted at these values, so setCurrentIndex(LoadingPage) and
// setCurrentIndex(ContentPage) pick the right page.
enum Page { LoadingPage, ContentPage };

// Empties a layout whose contents are about to be rebuilt. Widgets are hidden at once so they
// leave the screen now, and deleteLater rather than delete lets a widget whose own signal led to
// this rebuild finish handling it. Nested layouts are emptied recursively before their item is
// deleted.
void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        if (QLayout *inner = item->layout())
            clearLayout(inner);
        delete item;
    }
}

// A card title: a plain label carrying a true "heading" property.
QLabel *heading(const QString &text)
{
    auto *label = CampaignScreenParts::plainLabel(text);
    label->setProperty("heading", true);
    return label;
}

} // namespace

CampaignDetailScreen::CampaignDetailScreen(Campaign campaign, QWidget *parent)
    : QWidget(parent), m_campaign(std::move(campaign))
{
    setObjectName(u"campaignDetailScreen"_s);
    // The starter is created before anything is drawn, because redrawStatus() at the end of the
    // constructor asks it whether a run is active.
    m_runStarter = new CampaignRunStarter(
        CampaignSender::Variant::Detail,
        CampaignSender::Access{m_campaignDao, m_templateDao, m_smtpServerDao, m_emailGroupDao, CampaignOutcomeDao()},
        u"[CampaignDetailScreen]"_s, this);
    // Whenever the starter's busy state may have flipped, the start and restart buttons are
    // enabled or disabled again.
    connect(m_runStarter, &CampaignRunStarter::runStateChanged, this, &CampaignDetailScreen::updateStartControls);
    // When a chosen run has been stored, the shown campaign is replaced by the one the run opened
    // with. restarted is true for a run from the first address and false for a continuation, and
    // the log line says which.
    connect(m_runStarter, &CampaignRunStarter::campaignStarted, this,
            [this](const Campaign &started, bool restarted) {
                addLog(restarted ? u"Кампания сброшена и начата сначала"_s
                                 : u"Кампания продолжена с места остановки"_s);
                m_campaign = started;
                redrawStatus();
            });
    // Each new sender is hooked before its dialog exists. This way the screen's log receives every
    // message of the run, and the status card follows every campaign the sender writes.
    connect(m_runStarter, &CampaignRunStarter::senderCreated, this, [this](CampaignSender *sender) {
        connect(sender, &CampaignSender::logged, this, &CampaignDetailScreen::addLog);
        connect(sender, &CampaignSender::campaignWritten, this, [this](const Campaign &written) {
            m_campaign = written;
            redrawStatus();
        });
    });
    connect(m_runStarter, &CampaignRunStarter::runEnded, this, &CampaignDetailScreen::runEnded);

    auto *topBar = new TopBar(m_campaign.name);
    topBar->setBackVisible(true);
    QToolButton *refresh = topBar->addAction(u"refresh"_s, u"Обновить"_s);
    refresh->setObjectName(u"refreshButton"_s);
    // The returned task is dropped; the refresh runs on its own, and its result reaches the screen
    // only through the redraws at its end.
    connect(refresh, &QToolButton::clicked, this, [this] { refreshCampaign(); });

    auto *progress = new QProgressBar;
    // A range of 0..0 makes the bar an indeterminate busy indicator instead of a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setMaximumWidth(200);
    auto *loadingPage = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loadingPage);
    loadingLayout->addWidget(progress, 0, Qt::AlignCenter);

    auto *statusCard = new Card;
    statusCard->setObjectName(u"statusCard"_s);
    statusCard->addWidget(heading(u"Статус кампании"_s));
    // Only m_statusBody and m_detailsBody are emptied and refilled later; the card titles above
    // them stay.
    m_statusBody = new QVBoxLayout;
    statusCard->bodyLayout()->addLayout(m_statusBody);

    auto *detailsCard = new Card;
    detailsCard->setObjectName(u"detailsCard"_s);
    detailsCard->addWidget(heading(u"Детали кампании"_s));
    m_detailsBody = new QVBoxLayout;
    m_detailsBody->setSpacing(4);
    detailsCard->bodyLayout()->addLayout(m_detailsBody);

    auto *logCard = new Card;
    logCard->setObjectName(u"logCard"_s);
    auto *copy = new QToolButton;
    copy->setObjectName(u"copyLogsButton"_s);
    copy->setToolTip(u"Скопировать логи"_s);
    copy->setAccessibleName(u"Скопировать логи"_s);
    copy->setIcon(Icons::icon(u"content_copy"_s, Theme::primary()));
    copy->setAutoRaise(true);
    connect(copy, &QToolButton::clicked, this, &CampaignDetailScreen::copyLogsToClipboard);
    auto *logHeader = new QHBoxLayout;
    logHeader->addWidget(heading(u"Логи отправки"_s));
    logHeader->addWidget(copy);
    logHeader->addStretch(1);
    logCard->bodyLayout()->addLayout(logHeader);
    m_log = new LogView;
    m_log->setObjectName(u"campaignLog"_s);
    m_log->setFixedHeight(300);
    m_log->setPlaceholderText(u"Логи будут отображаться здесь во время отправки кампании"_s);
    logCard->addWidget(m_log);

    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setSpacing(12);
    contentLayout->addWidget(statusCard);
    contentLayout->addWidget(detailsCard);
    contentLayout->addWidget(logCard);
    contentLayout->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"campaignDetails"_s);
    scroll->setAccessibleName(u"Кампания"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);

    // The stack holds the busy page and the scrolling content page, switched by
    // loadCampaignDetails().
    m_body = new QStackedWidget;
    m_body->insertWidget(LoadingPage, loadingPage);
    m_body->insertWidget(ContentPage, scroll);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(topBar);
    layout->addWidget(m_body, 1);

    connect(&CampaignRuns::instance(), &CampaignRuns::changed, this, [this] {
        // The buttons of an "in_progress" campaign depend on whether a run is sending it.
        if (CampaignProgress::isInProgress(m_campaign.status))
            redrawStatus();
        else
            updateStartControls();
    });
    // The cards are drawn from the campaign passed in, but the loading page stays in front until
    // the first show has loaded the related records.
    redrawStatus();
    redrawDetails();
    m_body->setCurrentIndex(LoadingPage);
}

CampaignDetailScreen::~CampaignDetailScreen() = default;

bool CampaignDetailScreen::isRunActive() const { return m_runStarter->isRunActive(); }

QStringList CampaignDetailScreen::logLines() const { return m_log->lines(); }

// Loading is put off until the screen is first shown. m_loadStarted makes it happen only once, so
// later show events do not fetch again.
void CampaignDetailScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_loadStarted) {
        m_loadStarted = true;
        loadCampaignDetails();
    }
}

// The DAOs are copied to locals and the screen is tracked with a QPointer, because the coroutine
// can resume after the screen has been deleted; every await is followed by a self check before
// members are touched. The template and the server are fetched in turn, and the group only when
// the campaign names one. On an exception the error goes to the log, and whatever was fetched
// before the failure is kept.
QCoro::Task<void> CampaignDetailScreen::loadCampaignDetails()
{
    QPointer<CampaignDetailScreen> self(this);
    EmailTemplateDao templates = m_templateDao;
    SmtpServerDao servers = m_smtpServerDao;
    const EmailGroupDao groups = m_emailGroupDao;
    m_loading = true;
    m_body->setCurrentIndex(LoadingPage);
    try {
        std::optional<EmailTemplate> emailTemplate = co_await templates.getTemplateById(m_campaign.templateId);
        if (!self)
            co_return;
        m_template = std::move(emailTemplate);
        std::optional<SmtpServer> server = co_await servers.getSmtpServerById(m_campaign.smtpServerId);
        if (!self)
            co_return;
        m_smtpServer = std::move(server);
        if (m_campaign.emailGroupId) {
            std::optional<EmailGroup> group = co_await groups.getEmailGroupById(*m_campaign.emailGroupId);
            if (!self)
                co_return;
            m_emailGroup = std::move(group);
        }
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        addLog(u"Ошибка загрузки данных кампании: "_s + errorText(error));
    }
    // Reached after success and after a caught error, so the content page always replaces the busy
    // page unless the screen is gone.
    m_loading = false;
    redrawDetails();
    m_body->setCurrentIndex(ContentPage);
}

// Re-reads the campaign from the store by id; a campaign without an id is looked up as 0. A
// missing row changes nothing and says nothing. Errors go only to the console, and both cards are
// redrawn only after a successful read.
QCoro::Task<void> CampaignDetailScreen::refreshCampaign()
{
    QPointer<CampaignDetailScreen> self(this);
    CampaignDao dao = m_campaignDao;
    const qint64 id = m_campaign.id.value_or(0);
    try {
        std::optional<Campaign> found = co_await dao.getCampaignById(id);
        if (!self || !found)
            co_return;
        m_campaign = std::move(*found);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        Console::print(u"[CampaignDetailScreen] Error refreshing campaign: "_s + errorText(error));
        co_return;
    }
    redrawStatus();
    redrawDetails();
}

void CampaignDetailScreen::addLog(const QString &message)
{
    m_log->appendLine(LogView::stamped(CampaignSender::logTimestamp(), message));
}

// The notice appears only when copyToClipboard() reports success.
void CampaignDetailScreen::copyLogsToClipboard()
{
    if (m_log->copyToClipboard())
        MessageBar::show(this, u"Логи скопированы в буфер обмена"_s);
}

// Rebuilds the status card: the status line, then the progress bar with its two lines when
// CampaignProgress says so, then a row of buttons chosen by the campaign's state.
void CampaignDetailScreen::redrawStatus()
{
    clearLayout(m_statusBody);
    // The old buttons are being deleted, so their tracking list is emptied to match the new set.
    m_startControls.clear();
    m_statusBody->addWidget(CampaignScreenParts::plainLabel(u"Статус: "_s + m_campaign.status, u"status"_s));
    if (CampaignProgress::showsProgress(m_campaign)) {
        CampaignProgressBar::addWithLines(m_statusBody, CampaignProgress::forDetail(m_campaign),
                                          CampaignProgress::countsLine(m_campaign));
    }

    auto *buttons = new QHBoxLayout;
    // Creates a named button, connects its click to slot with this screen as context, and appends
    // it to the row.
    auto addButton = [this, buttons](const QString &text, const QString &objectName, auto slot) {
        auto *button = new QPushButton(text);
        button->setObjectName(objectName);
        connect(button, &QPushButton::clicked, this, slot);
        buttons->addWidget(button);
        return button;
    };
    // Only start and restart go into m_startControls, so only these two are disabled while a run
    // is active; pause, stop and update stay usable.
    if (CampaignProgress::offersStart(m_campaign)) {
        m_startControls.append(addButton(u"Начать отправку"_s, u"startButton"_s, [this] { startCampaign(); }));
        m_startControls.append(
            addButton(u"Запустить сначала"_s, u"restartButton"_s, [this] { m_runStarter->restart(m_campaign); }));
    }
    if (CampaignProgress::offersPauseAndStop(m_campaign)) {
        addButton(u"Пауза"_s, u"pauseButton"_s, [this] { pauseCampaign(); });
        QPushButton *stop = addButton(u"Остановить"_s, u"stopButton"_s, [this] { stopCampaign(); });
        stop->setProperty("danger", true);
    }
    addButton(u"Обновить"_s, u"updateButton"_s, [this] { refreshCampaign(); });
    buttons->addStretch(1);
    m_statusBody->addLayout(buttons);
    // The freshly created start buttons take the current run state at once, instead of waiting for
    // the next change signal.
    updateStartControls();
}

// The template, server and group lines appear only once they have been loaded and found. A
// campaign without an id shows the label with nothing after it.
void CampaignDetailScreen::redrawDetails()
{
    clearLayout(m_detailsBody);
    const Campaign &c = m_campaign;
    m_detailsBody->addWidget(CampaignScreenParts::plainLabel(u"ID: "_s + (c.id ? QString::number(*c.id) : QString()), u"id"_s));
    m_detailsBody->addWidget(CampaignScreenParts::plainLabel(u"Название: "_s + c.name, u"name"_s));
    if (m_template)
        m_detailsBody->addWidget(CampaignScreenParts::plainLabel(u"Шаблон: "_s + m_template->name, u"template"_s));
    if (m_smtpServer)
        m_detailsBody->addWidget(CampaignScreenParts::plainLabel(u"SMTP сервер: "_s + m_smtpServer->name, u"smtpServer"_s));
    if (m_emailGroup)
        m_detailsBody->addWidget(CampaignScreenParts::plainLabel(u"Группа email: "_s + m_emailGroup->name, u"emailGroup"_s));
    m_detailsBody->addWidget(
        CampaignScreenParts::plainLabel(u"Интервал отправки: "_s + QString::number(c.sendInterval) + u" сек"_s, u"interval"_s));
    m_detailsBody->addWidget(CampaignScreenParts::plainLabel(u"Всего email: "_s + QString::number(c.totalEmails), u"total"_s));
    // The four timestamps are listed in this order, and each one is shown only when the campaign
    // has it.
    const QList<std::pair<QString, std::optional<QString>>> times{{u"Создана: "_s, c.createdAt},
                                                                  {u"Начата: "_s, c.startedAt},
                                                                  {u"Завершена: "_s, c.completedAt},
                                                                  {u"Обновлена: "_s, c.updatedAt}};
    for (const auto &[label, value] : times) {
        if (value)
            m_detailsBody->addWidget(CampaignScreenParts::plainLabel(label + *value, u"time"_s));
    }
}

// The start controls are enabled only while no run is active, which covers both a run being stored
// here and any registered run. Buttons already deleted are skipped through their QPointer.
void CampaignDetailScreen::updateStartControls()
{
    const bool enabled = !isRunActive();
    for (const QPointer<QPushButton> &control : std::as_const(m_startControls)) {
        if (control)
            control->setEnabled(enabled);
    }
}

void CampaignDetailScreen::startCampaign()
{
    // Unlike restart, this first asks whether to start over or to go on from the last stop.
    m_runStarter->start(m_campaign);
}

// Pause and stop on this screen only add a log line and show the matching message bar notice.
void CampaignDetailScreen::pauseCampaign()
{
    addLog(u"Кампания приостановлена"_s);
    CampaignScreenParts::showPaused(this, m_campaign.name);
}

void CampaignDetailScreen::stopCampaign()
{
    addLog(u"Кампания остановлена"_s);
    CampaignScreenParts::showStopped(this, m_campaign.name);
}

} // namespace quillora
