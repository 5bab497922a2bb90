/*
 * Runs one confirmation through its whole life: asking, then a busy view, then closing. Confirming
 * sets m_decided, disables the controls through startWorking() and emits decided(true); while
 * m_working is set, the window's close, Escape and reject() do nothing. The owner then feeds
 * setProgress() and ends with finish(). Cancelling before the work starts goes through reject(),
 * which emits decided(false) once.
 */
#include "screens/email_groups/address_work_dialog.h"

#include "screens/common/dialog_button_box.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quillora {

AddressWorkDialog::AddressWorkDialog(const QString &objectName, const QString &title, const QString &text,
                                     const QString &confirmText, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(objectName);
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(420);
    auto *layout = new QVBoxLayout(this);
    m_content = new QVBoxLayout;
    auto *label = new QLabel(text);
    label->setObjectName(u"confirmText"_s);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    m_content->addWidget(label);
    layout->addLayout(m_content);

    m_bar = new QProgressBar;
    m_bar->setObjectName(u"workProgress"_s);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(8);
    m_bar->hide();
    layout->addWidget(m_bar);
    m_status = new QLabel;
    m_status->setObjectName(u"workStatus"_s);
    m_status->setTextFormat(Qt::PlainText);
    m_status->hide();
    layout->addWidget(m_status);

    auto *buttons = new DialogButtonBox(this, confirmText);
    m_cancel = buttons->cancelButton();
    m_confirm = buttons->confirmButton();
    connect(m_confirm, &QPushButton::clicked, this, [this] {
        // The guard keeps a second click from emitting decided(true) again.
        if (m_decided)
            return;
        m_decided = true;
        // At once, not when the owner resumes: nothing may be clicked in between.
        startWorking();
        emit decided(true);
    });
    layout->addWidget(buttons);
}

void AddressWorkDialog::startWorking()
{
    m_working = true;
    // Child windows, such as an owner's message box, are skipped so they stay usable.
    for (QWidget *child : findChildren<QWidget *>()) {
        if (child != m_bar && child != m_status && !child->isWindow())
            child->setEnabled(false);
    }
    // Without a count yet the bar only shows that something runs.
    m_bar->setRange(0, 0);
    // The bar and status stay hidden until work starts, so the question alone shows at first.
    m_bar->show();
    m_status->setText(m_workingText);
    m_status->show();
}

void AddressWorkDialog::setProgress(qint64 done, qint64 total, const QString &status)
{
    // A total of zero or less leaves the bar in its busy state.
    if (total <= 0)
        return;
    // A bar counts in int; per mille is fine enough for any size.
    m_bar->setRange(0, 1000);
    // For 3 done of 7 the bar shows 428 per mille; done above total or below zero is clamped to
    // the ends.
    m_bar->setValue(int(std::clamp<qint64>(done * 1000 / total, 0, 1000)));
    m_status->setText(status);
}

void AddressWorkDialog::finish()
{
    // Cleared before done() so the close and Escape guards no longer hold once the work is over.
    m_working = false;
    done(QDialog::Accepted);
}

void AddressWorkDialog::closeEvent(QCloseEvent *event)
{
    // While working, the window's own close button is refused.
    if (m_working) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void AddressWorkDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape is swallowed here, since QDialog would otherwise turn it into reject().
    if (m_working && event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void AddressWorkDialog::reject()
{
    if (m_working)
        return;
    QDialog::reject();
    // After a confirm, a later reject closes without emitting again, so decided fires once.
    if (!m_decided) {
        m_decided = true;
        emit decided(false);
    }
}

} // namespace quillora
