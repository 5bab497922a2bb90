#pragma once

#include "data/firm_dao.h"

#include <QCoro/QCoroTask>
#include <QDialog>

class QLabel;
class QProgressBar;

namespace quillora {

// A modal dialog without buttons that runs a job over the firms of a group when it is first
// shown, shows its progress per firm, and closes itself once, emitting completed(true) when
// the job finished and completed(false) when it failed. The user cannot dismiss it.
class GroupProgressDialog : public QDialog {
    Q_OBJECT
public:
    double progress() const { return m_progress; }
    QString statusText() const;

Q_SIGNALS:
    void completed(bool success);

protected:
    GroupProgressDialog(const QString &title, const QString &preparingText, QWidget *parent);

    // Throws when the job fails.
    virtual QCoro::Task<void> runJob() = 0;
    // The progress callback for the job: the firm just handled (from 1) of total.
    void report(const QString &doneText, int done, int total);

    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;

private:
    QCoro::Task<void> start();

    bool m_started = false;
    bool m_finished = false;
    double m_progress = 0;
    QProgressBar *m_bar = nullptr;
    QLabel *m_status = nullptr;
};

} // namespace quillora
