/*
 * Builds a modal dialog with a heading, a progress bar scaled to kBarSteps and a plain-text status
 * line. On its first show it runs the subclass's runJob() once and then closes itself with that
 * job's outcome. The job calls report() for each firm to move the bar and the status. Until
 * start() sets m_finished, closeEvent, reject() and the Escape key all refuse to close it, so the
 * dialog ends only through done() in start().
 */
#include "screens/firms/group_progress_dialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace quillora {

using namespace Qt::StringLiterals;

namespace {

constexpr int kBarSteps = 1000;

} // namespace

GroupProgressDialog::GroupProgressDialog(const QString &title, const QString &preparingText, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(u"GroupProgressDialog"_s);
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(380);
    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(title, this);
    heading->setStyleSheet(u"font-size: 17px; font-weight: bold;"_s);
    layout->addWidget(heading);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, kBarSteps);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(8);
    layout->addWidget(m_bar);
    m_status = new QLabel(preparingText, this);
    m_status->setObjectName(u"ProgressStatus"_s);
    m_status->setTextFormat(Qt::PlainText);
    layout->addWidget(m_status);
}

QString GroupProgressDialog::statusText() const { return m_status->text(); }

void GroupProgressDialog::report(const QString &doneText, int done, int total)
{
    // The fraction done/total is 0 when total is zero or negative. For example, 3 of 8 gives
    // 0.375, which the bar shows as 375 of its 1000 steps.
    m_progress = total > 0 ? double(done) / double(total) : 0;
    m_bar->setValue(int(m_progress * kBarSteps));
    m_status->setText(doneText + QString::number(done) + u" из "_s + QString::number(total));
}

void GroupProgressDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first show starts the job; showing the dialog again after a hide starts nothing.
    if (m_started)
        return;
    m_started = true;
    // On the next turn, so whoever opened the dialog is already waiting for its result.
    QMetaObject::invokeMethod(this, [this] { start(); }, Qt::QueuedConnection);
}

QCoro::Task<void> GroupProgressDialog::start()
{
    // The dialog may be deleted while runJob() is awaited; in that case nothing more is touched.
    QPointer<GroupProgressDialog> self(this);
    bool success = true;
    try {
        co_await runJob();
    } catch (const std::exception &) {
        success = false;
    }
    if (!self)
        co_return;
    // This is set before done(), so from here on closeEvent and reject() let the dialog close.
    m_finished = true;
    done(success ? QDialog::Accepted : QDialog::Rejected);
    Q_EMIT completed(success);
}

void GroupProgressDialog::closeEvent(QCloseEvent *event)
{
    if (m_finished)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void GroupProgressDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape would close the dialog while the job still runs.
    if (event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

void GroupProgressDialog::reject()
{
    if (m_finished)
        QDialog::reject();
}

} // namespace quillora
