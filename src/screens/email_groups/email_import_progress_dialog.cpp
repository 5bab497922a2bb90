/*
 * Drives one address import run inside a modal dialog. The constructor builds the run from the
 * candidates and the optional group, and the first showEvent starts it. While the run goes, each
 * event it hands over only requests a frame-coalesced redraw, so a burst of events costs one
 * repaint per frame. redraw reads the run's fraction, counts and log, appending only the log lines
 * not yet shown. The completion is sent at most once: from "Закрыть" or reject after the run, or 1
 * s after the run ends.
 */
#include "screens/email_groups/email_import_progress_dialog.h"

#include "platform/delay.h"
#include "screens/common/frame_coalescer.h"
#include "screens/common/log_view.h"
#include "screens/common/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace quillora {

namespace {

// Plain text, so text that comes from the run is shown literally and never read as rich text; an
// empty style leaves the label on the inherited style sheet.
QLabel *label(const QString &objectName, const QString &style)
{
    auto *result = new QLabel;
    result->setObjectName(objectName);
    result->setTextFormat(Qt::PlainText);
    if (!style.isEmpty())
        result->setStyleSheet(style);
    return result;
}

} // namespace

// The run sits behind a shared pointer that startImport copies into its own frame, so the run
// stays alive while the import goes even if the dialog is destroyed.
EmailImportProgressDialog::EmailImportProgressDialog(QStringList candidates,
                                                     std::optional<EmailGroup> groupToImportInto, EmailGroupDao dao,
                                                     Completion completion, QWidget *parent)
    : QDialog(parent),
      m_run(std::make_shared<AddressImportRun>(std::move(candidates), std::move(groupToImportInto))),
      m_dao(std::move(dao)),
      m_completion(std::move(completion))
{
    setObjectName(u"emailImportProgressDialog"_s);
    setWindowTitle(u"Импорт email адресов"_s);
    setModal(true);
    // No title-bar close button: the run cannot be left while it goes.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) & ~Qt::WindowCloseButtonHint
                   & ~Qt::WindowContextHelpButtonHint);
    resize(620, 500);

    m_progress = new QProgressBar;
    m_progress->setObjectName(u"importProgress"_s);
    // The bar counts in thousandths: redraw maps the run's fraction onto it, so a fraction of
    // 0.4567 becomes 456.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_processed = label(u"processedLabel"_s, u"font-weight: bold;"_s);
    m_added = label(u"addedLabel"_s, u"color: %1;"_s.arg(Theme::success().name()));
    m_skipped = label(u"skippedLabel"_s, u"color: %1;"_s.arg(Theme::warning().name()));
    auto *logTitle = label(u"logTitle"_s, u"font-weight: bold;"_s);
    logTitle->setText(u"Логи импорта:"_s);
    m_log = new LogView;
    m_redraw = new FrameCoalescer([this] { redraw(); }, this);
    m_log->setObjectName(u"importLog"_s);
    m_log->setStyleSheet(u"QPlainTextEdit#importLog { font-size: 12px; border: 1px solid #BDBDBD; }"_s);

    m_close = new QPushButton(u"Закрыть"_s);
    m_close->setObjectName(u"closeButton"_s);
    m_close->setProperty("flat", true);
    connect(m_close, &QPushButton::clicked, this, &EmailImportProgressDialog::complete);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_progress);
    layout->addWidget(m_processed);
    layout->addWidget(m_added);
    layout->addWidget(m_skipped);
    layout->addSpacing(8);
    layout->addWidget(logTitle);
    layout->addWidget(m_log, 1);
    layout->addLayout(buttons);
    // Fills the bar, the labels and the Close button's visibility from the run before the dialog
    // is first shown.
    redraw();
}

void EmailImportProgressDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // showEvent comes on every show, and only the first may start the run; a second start would
    // import the same candidates twice.
    if (!m_started) {
        m_started = true;
        startImport();
    }
}

void EmailImportProgressDialog::reject()
{
    // Escape and the window's close both come here. While the run imports they are swallowed;
    // afterwards they go to complete instead of QDialog::reject, so leaving always passes through
    // the completion.
    if (m_run->isImporting())
        return;
    complete();
}

QCoro::Task<void> EmailImportProgressDialog::startImport()
{
    // The coroutine can resume after the dialog is gone, so it keeps a QPointer to the dialog and
    // its own copy of the run.
    QPointer<EmailImportProgressDialog> self(this);
    std::shared_ptr<AddressImportRun> run = m_run;
    // The callback returns false once the dialog is gone and true otherwise, telling the run
    // whether anyone still draws its events.
    QCoro::Task<void> importing = AddressImportRun::run(run, m_dao, [self] {
        if (!self)
            return false;
        // The address base hands over events in bursts of hundreds: drawn once per frame.
        self->m_redraw->request();
        return true;
    });
    co_await std::move(importing);
    if (!self)
        co_return;
    // A pending coalesced redraw is dropped, and a direct one shows the final counts and log at
    // once, with Close visible now that the run no longer imports.
    m_redraw->cancel();
    redraw();
    // The final state stays on screen for one second; if the dialog is destroyed or hidden in that
    // time, no completion is sent from here.
    co_await Delay::wait(1000ms);
    if (!self || !isVisible())
        co_return;
    complete();
}

void EmailImportProgressDialog::complete()
{
    // Close, reject after the run, and the timed end of startImport can all arrive; the flag lets
    // only the first one send the result, and disabling Close stops a second press.
    if (m_completed)
        return;
    m_completed = true;
    m_close->setEnabled(false);
    if (m_completion)
        m_completion(m_run->result());
}

void EmailImportProgressDialog::redraw()
{
    const AddressImportRun &run = *m_run;
    m_progress->setValue(int(run.fraction() * 1000.0));
    m_processed->setText(run.progressText());
    m_added->setText(u"Добавлено: "_s + QString::number(run.added()));
    m_skipped->setText(u"Пропущено (дубликаты): "_s + QString::number(run.skipped()));
    const QStringList &lines = run.log();
    // Only lines past m_shownLines are appended: with 300 log lines of which 250 are shown, the
    // last 50 are added.
    if (m_shownLines < lines.size()) {
        m_log->appendLines(lines.mid(m_shownLines));
        m_shownLines = lines.size();
    }
    // The newest line stays in view, also after the user scrolled back.
    m_log->followEnd();
    m_close->setVisible(!run.isImporting());
}

} // namespace quillora
