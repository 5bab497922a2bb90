/*
 * A modal dialog that shows one CampaignSender run live: a progress bar, counters, the current
 * address, the last action, pause and stop, and the run's log. Redraws are coalesced to one per
 * frame through FrameCoalescer, and redrawNow() is used where a change must show at once. The run
 * starts on the first show and is stopped when either button closes the dialog or when the dialog
 * is destroyed. List runs also get a spam counter and spam highlighting in the log.
 */
#include "screens/campaigns/campaign_sending_dialog.h"

#include "screens/campaigns/campaign_progress_bar.h"
#include "screens/campaigns/spam_highlighter.h"
#include "screens/common/frame_coalescer.h"
#include "screens/common/icons.h"
#include "screens/common/log_view.h"
#include "screens/common/message_bar.h"
#include "screens/common/theme.h"
#include "services/campaigns/campaign_progress.h"
#include "services/campaigns/campaign_sender.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

QLabel *plainLabel(const QString &objectName)
{
    auto *label = new QLabel;
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

CampaignSendingDialog::CampaignSendingDialog(CampaignSender *sender, QWidget *parent)
    : QDialog(parent), m_sender(sender), m_listCopy(sender->variant() == CampaignSender::Variant::List)
{
    setObjectName(u"campaignSendingDialog"_s);
    setWindowTitle(u"Отправка кампании: "_s + sender->openingCampaign().name);
    setModal(true);
    setMinimumSize(560, 560);

    m_progress = new CampaignProgressBar;
    m_sent = plainLabel(u"sentLabel"_s);
    m_sent->setStyleSheet(u"font-weight: bold;"_s);
    m_errors = plainLabel(u"errorsLabel"_s);
    m_current = plainLabel(u"currentEmailLabel"_s);
    m_lastAction = plainLabel(u"lastActionLabel"_s);

    m_pause = new QPushButton;
    m_pause->setObjectName(u"pauseButton"_s);
    connect(m_pause, &QPushButton::clicked, this, [this] {
        // Clicks after the sender is gone are ignored.
        if (!m_sender)
            return;
        m_sender->togglePause();
        // The user's own click shows at once, not with the next frame of progress.
        redrawNow();
    });
    m_stop = new QPushButton(u"Остановить"_s);
    m_stop->setObjectName(u"stopButton"_s);
    m_stop->setProperty("danger", true);
    // Stop and Close both go through done(): Stop rejects and Close accepts, and either one stops
    // the run.
    connect(m_stop, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_pause);
    buttons->addWidget(m_stop);
    buttons->addStretch(1);

    auto *logTitle = new QLabel(u"Логи отправки:"_s);
    logTitle->setStyleSheet(u"font-weight: bold;"_s);
    m_copy = new QToolButton;
    m_copy->setObjectName(u"copyLogsButton"_s);
    m_copy->setToolTip(u"Скопировать логи"_s);
    m_copy->setAccessibleName(u"Скопировать логи"_s);
    m_copy->setIcon(Icons::icon(u"content_copy"_s, Theme::primary()));
    m_copy->setAutoRaise(true);
    connect(m_copy, &QToolButton::clicked, this, &CampaignSendingDialog::copyLogsToClipboard);
    auto *logHeader = new QHBoxLayout;
    logHeader->addWidget(logTitle);
    logHeader->addWidget(m_copy);
    logHeader->addStretch(1);

    m_log = new LogView;
    m_log->setObjectName(u"sendLog"_s);
    // Only list runs highlight spam in the log.
    if (m_listCopy)
        new SpamHighlighter(m_log->document());
    // Lines the sender logged before the dialog existed are loaded first; lineAdded then appends
    // the new ones.
    m_log->setLines(sender->logs());

    m_close = new QPushButton(u"Закрыть"_s);
    m_close->setObjectName(u"closeButton"_s);
    m_close->setProperty("flat", true);
    connect(m_close, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(m_close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_progress);
    layout->addSpacing(8);
    layout->addWidget(m_sent);
    layout->addWidget(m_errors);
    if (m_listCopy) {
        // m_spam exists only for list runs, which is why redraw() checks it before use.
        m_spam = plainLabel(u"spamLabel"_s);
        layout->addWidget(m_spam);
    }
    layout->addWidget(m_current);
    layout->addWidget(m_lastAction);
    layout->addLayout(buttons);
    layout->addSpacing(8);
    layout->addLayout(logHeader);
    layout->addWidget(m_log, 1);
    layout->addLayout(actions);

    // The run reports every address, skipped ones many thousand times a second: the dialog
    // redraws once per frame and its log takes the lines in a batch per frame.
    m_redraw = new FrameCoalescer([this] { redraw(); }, this);
    connect(sender, &CampaignSender::changed, m_redraw, &FrameCoalescer::request);
    // The sender is deleted soon after it ends: its last state is drawn at once, not a frame later.
    connect(sender, &CampaignSender::ended, this, &CampaignSendingDialog::redrawNow);
    connect(sender, &CampaignSender::lineAdded, m_log, &LogView::appendLine);
    connect(sender, &CampaignSender::serverUnavailable, this,
            [this](const QString &message) { MessageBar::show(this, message, MessageBar::Kind::Error); });
    // Drawn once before showing, so the labels and buttons are never blank.
    redraw();
}

CampaignSendingDialog::~CampaignSendingDialog()
{
    // Taken down with its screen: the run must not go on as if nobody had closed it.
    if (m_sender)
        m_sender->stop();
}

void CampaignSendingDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // hasStarted() keeps a later show from starting the run a second time.
    if (m_sender && !m_sender->hasStarted()) {
        m_sender->start();
        // Shown running from its first frame: never with the close button of a run not begun.
        redrawNow();
    }
}

// Every close by button ends the run here, whatever the result.
void CampaignSendingDialog::done(int result)
{
    if (m_sender) {
        // From here on the run changes nothing in this dialog.
        disconnect(m_sender, nullptr, this, nullptr);
        disconnect(m_sender, nullptr, m_log, nullptr);
        disconnect(m_sender, nullptr, m_redraw, nullptr);
        // A frame requested before the disconnect is dropped too, so no redraw runs after closing.
        m_redraw->cancel();
        m_sender->stop();
    }
    QDialog::done(result);
}

void CampaignSendingDialog::redrawNow()
{
    // Cancelling the pending request keeps the same state from being drawn again a frame later.
    m_redraw->cancel();
    redraw();
}

void CampaignSendingDialog::redraw()
{
    if (!m_sender)
        return;
    const CampaignSender &run = *m_sender;
    // The bar and the sent label share one CampaignProgress, so they always agree.
    const CampaignProgress progress = CampaignProgress::forRun(run.sentCount(), run.errorCount(), run.skippedCount(),
                                                               run.totalEmails(), run.unconfirmedCount());
    m_progress->setProgress(progress);
    m_sent->setText(progress.sentLine);
    // The deferred text is added only when the deferred count is above 0, and the unconfirmed
    // text, after a comma, only when that count is above 0. For example, 3 errors, 0 deferred and
    // 2 unconfirmed give the error count followed by ", " and unconfirmedText(2).
    m_errors->setText(u"Ошибок: "_s + QString::number(run.errorCount())
                      + (run.deferredCount() > 0 ? CampaignProgress::waitingText(run.deferredCount()) : QString())
                      + (run.unconfirmedCount() > 0 ? u", "_s + CampaignProgress::unconfirmedText(run.unconfirmedCount())
                                                    : QString()));
    if (m_spam)
        m_spam->setText(u"В спам: "_s + QString::number(run.spamCount()));
    m_current->setText(u"Текущий email: "_s + run.currentEmail());
    m_lastAction->setText(u"Последнее действие: "_s + run.lastAction());
    m_pause->setText(run.isPaused() ? u"Продолжить"_s : u"Пауза"_s);
    // Pause works only while sending, and Close is hidden while sending, so a sending run can be
    // left only through Stop.
    m_pause->setEnabled(run.isSending());
    m_close->setVisible(!run.isSending());
}

void CampaignSendingDialog::copyLogsToClipboard()
{
    if (!m_log->copyToClipboard())
        return;
    // List runs show an info notice and other runs a plain one.
    MessageBar::show(this, u"Логи скопированы в буфер обмена"_s,
                     m_listCopy ? MessageBar::Kind::Info : MessageBar::Kind::Plain);
}

} // namespace quillora
