/*
 * Builds the mass-send screen and keeps it in step with a MassSendState that the constructor
 * creates as the screen's child. The constructor lays out the shared SendScreenParts frame, then
 * adds the statistics card, progress bar and log, and binds the state's signals to refresh and
 * refreshProgress. User input goes straight to the state through signal connections, and the
 * state's signals redraw the widgets: refresh rewrites the whole form, while refreshProgress
 * touches only the run buttons, figures and bar. Data loading waits for the first show, and file
 * picking is a coroutine whose picker a test can replace.
 */
#include "screens/sends/mass_send_screen.h"

#include "platform/app_error.h"
#include "screens/common/card.h"
#include "screens/common/form_field.h"
#include "screens/common/icons.h"
#include "screens/common/send_log_panel.h"
#include "screens/common/theme.h"
#include "screens/common/check_list.h"
#include "screens/sends/send_screen_parts.h"
#include "states/mass_send_state.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {
// Empty unless a test installs a picker, in which case pickFile uses the real dialog; one value is
// shared by every instance in the process.
MassSendScreen::FilePicker g_pickerForTesting;
} // namespace

void MassSendScreen::setFilePickerForTesting(FilePicker picker) { g_pickerForTesting = std::move(picker); }

MassSendScreen::MassSendScreen(QWidget *parent)
    : QWidget(parent), m_state(new MassSendState(this))
{
    setObjectName(u"MassSendScreen"_s);
    // buildForm is evaluated before frame() runs, so the form and its run buttons already exist
    // when frame() moves the buttons out of the scroll area.
    const SendScreenParts::Frame frame = SendScreenParts::frame(this, u"Массовая рассылка"_s, buildForm());
    m_pages = frame.pages;
    // Added after the form and run buttons, so the column reads: form, buttons, statistics,
    // progress bar, log.
    frame.column->addWidget(buildStats());
    m_progress = SendScreenParts::progressBar(frame.content);
    frame.column->addWidget(m_progress);
    m_log = new SendLogPanel(frame.content);
    SendScreenParts::addLog(frame, m_log);

    SendScreenParts::bindRedraw(this, m_state, [this] { refresh(); }, [this] { refreshProgress(); });
    SendScreenParts::bindLog(this, m_log, m_state);
    // One redraw right away, so the widgets match the state before any signal arrives; while the
    // state reports loading, the busy page is shown.
    refresh();
}

QWidget *MassSendScreen::buildForm()
{
    auto *form = new QWidget;
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 8, 0);

    m_groups = SendScreenParts::comboBox(u"groupBox"_s, form);
    layout->addWidget(SendScreenParts::labelled(u"1. Выберите группу"_s, m_groups, form));
    // fillCombo blocks the box's signals while refilling, so only a user's choice reaches
    // selectGroup.
    connect(m_groups, &QComboBox::currentIndexChanged, this, [this](int index) { m_state->selectGroup(index); });

    m_templates = SendScreenParts::addTemplateBox(layout, m_state);

    auto *fileCard = new Card(u"Прикрепленный файл"_s, u"attach_file"_s, form);
    auto *fileRow = new QHBoxLayout;
    auto *pick = new QPushButton(u"Выбрать файл"_s, fileCard);
    pick->setObjectName(u"pickFileButton"_s);
    fileRow->addWidget(pick);
    m_fileName = new QLabel(fileCard);
    m_fileName->setObjectName(u"fileName"_s);
    // Plain text, so a file name that looks like markup is shown as typed.
    m_fileName->setTextFormat(Qt::PlainText);
    m_fileName->setMinimumWidth(40);
    // The Ignored width policy lets a long name shrink with the card instead of widening it;
    // refresh elides the text to fit.
    m_fileName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fileRow->addWidget(m_fileName, 1);
    m_clearFile = new QToolButton(fileCard);
    m_clearFile->setObjectName(u"clearFileButton"_s);
    m_clearFile->setIcon(Icons::icon(u"clear"_s, Theme::error()));
    m_clearFile->setToolTip(u"Удалить файл"_s);
    m_clearFile->setAccessibleName(u"Удалить файл"_s);
    m_clearFile->setAutoRaise(true);
    fileRow->addWidget(m_clearFile);
    fileCard->bodyLayout()->addLayout(fileRow);
    layout->addWidget(fileCard);
    connect(pick, &QPushButton::clicked, this, [this] { pickFile(); });
    connect(m_clearFile, &QToolButton::clicked, this, [this] { m_state->clearFile(); });

    m_ignoreBad = new QCheckBox(u"ИГНОРИРОВАТЬ БЭД"_s, form);
    m_ignoreBad->setObjectName(u"ignoreBadBox"_s);
    layout->addWidget(m_ignoreBad);
    auto *ignoreHint = new QLabel(u"Отправлять письма на адреса из списка невалидных (БЭД)"_s, form);
    ignoreHint->setStyleSheet(u"color: grey; margin-left: 24px;"_s);
    layout->addWidget(ignoreHint);
    connect(m_ignoreBad, &QCheckBox::toggled, this, [this](bool on) { m_state->setIgnoreBad(on); });

    m_subject = SendScreenParts::addSubjectField(layout, m_state, u"4. Тема письма"_s);

    m_servers = SendScreenParts::addServerList(layout, m_state);
    std::tie(m_send, m_stop) = SendScreenParts::addRunButtons(layout, m_state);
    layout->addStretch();
    return form;
}

QWidget *MassSendScreen::buildStats()
{
    m_stats = new Card;
    m_stats->setObjectName(u"statsCard"_s);
    auto *first = new QHBoxLayout;
    m_sentFigure = SendScreenParts::statItem(first, u"check_circle"_s, u"Отправлено"_s, Theme::success(), m_stats);
    m_errorFigure = SendScreenParts::statItem(first, u"error"_s, u"Ошибок"_s, Theme::error(), m_stats);
    m_skipFigure = SendScreenParts::statItem(first, u"block"_s, u"Пропущено"_s, QColor(0xEF, 0x6C, 0x00), m_stats);
    m_stats->bodyLayout()->addLayout(first);
    auto *divider = new QFrame(m_stats);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(u"color: #e0e0e0;"_s);
    m_stats->addWidget(divider);
    auto *second = new QHBoxLayout;
    m_blacklistFigure = SendScreenParts::statItem(second, u"person_off"_s, u"ЧС"_s, QColor(0x51, 0x2D, 0xA8), m_stats);
    m_badFigure = SendScreenParts::statItem(second, u"report"_s, u"БЭД"_s, QColor(0x00, 0x79, 0x6B), m_stats);
    m_unsubscribeFigure = SendScreenParts::statItem(second, u"unsubscribe"_s, u"Отписки"_s, QColor(0x54, 0x6E, 0x7A), m_stats);
    m_stats->bodyLayout()->addLayout(second);
    return m_stats;
}

void MassSendScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Loads only on the first show; hiding and showing the screen again keeps the data the state
    // already has.
    if (!m_loadStarted) {
        m_loadStarted = true;
        m_state->loadData();
    }
}

void MassSendScreen::refresh()
{
    const MassSendState &state = *m_state;
    // Page 0 is the busy page that frame() adds first; page 1 is the form content.
    m_pages->setCurrentIndex(state.isLoading() ? 0 : 1);

    QStringList groupNames;
    for (const EmailGroup &group : state.groups())
        groupNames.append(group.name);
    std::optional<qsizetype> groupIndex;
    if (state.selectedGroup())
        groupIndex = state.groups().indexOf(*state.selectedGroup());
    SendScreenParts::fillCombo(m_groups, groupNames, groupIndex);

    if (state.attachedFile()) {
        m_fileName->setStyleSheet(QString());
        // Elided to the label's width but never below 200 pixels, since the label may not be laid
        // out yet; at width 0 the name is cut to fit 200 pixels.
        m_fileName->setText(m_fileName->fontMetrics().elidedText(state.attachedFile()->name, Qt::ElideRight,
                                                                 qMax(m_fileName->width(), 200)));
        m_fileName->setToolTip(state.attachedFile()->path);
    } else {
        m_fileName->setStyleSheet(u"color: grey;"_s);
        m_fileName->setText(u"Файл не выбран"_s);
        m_fileName->setToolTip(QString());
    }
    m_clearFile->setVisible(state.attachedFile().has_value());

    {
        // Blocked so that restoring the box from the state does not emit toggled and call
        // setIgnoreBad again.
        const QSignalBlocker blocker(m_ignoreBad);
        m_ignoreBad->setChecked(state.ignoreBad());
    }
    SendScreenParts::showText(m_subject, state.subject());
    SendScreenParts::showCommon(m_templates, m_servers, m_send, m_stop, state);
    refreshProgress();
}

void MassSendScreen::refreshProgress()
{
    const MassSendState &state = *m_state;
    SendScreenParts::showRunButtons(m_send, m_stop, state);
    m_sentFigure->setText(QString::number(state.sentCount()));
    m_errorFigure->setText(QString::number(state.errorCount()));
    m_skipFigure->setText(QString::number(state.skippedTotal()));
    m_blacklistFigure->setText(QString::number(state.blacklistSkips()));
    m_badFigure->setText(QString::number(state.badAddressSkips()));
    m_unsubscribeFigure->setText(QString::number(state.unsubscribeSkips()));
    // The card stays hidden before the first run, and shows while sending or once any count is
    // above zero.
    m_stats->setVisible(state.isSending() || state.sentCount() > 0 || state.errorCount() > 0 || state.skippedTotal() > 0);
    SendScreenParts::showProgress(m_progress, state);
}

QCoro::Task<void> MassSendScreen::pickFile()
{
    // The screen may be destroyed while the dialog is open; the QPointer then becomes null, and
    // each member access after the await checks it first.
    QPointer<MassSendScreen> self(this);
    try {
        std::optional<QString> path;
        if (g_pickerForTesting) {
            auto picking = g_pickerForTesting(this);
            path = co_await std::move(picking);
        } else {
            auto picking = SendScreenParts::pickAnyFile(this);
            path = co_await std::move(picking);
        }
        // Nothing happens when the user cancels (no path) or when the screen is gone.
        if (!self || !path)
            co_return;
        m_state->attachFile(*path);
    } catch (const std::exception &error) {
        if (self)
            m_state->reportFileError(errorText(error));
    }
}

} // namespace quillora
