#pragma once

#include "data/email_group_dao.h"
#include "models/email_group.h"
#include "services/imports/address_import_run.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quillora {

class FrameCoalescer;
class LogView;

// The modal dialog of a running address import: progress, counts and the log. The run starts
// when the dialog is first shown and cannot be left while it goes; it ends in one call of the
// completion, which closes the dialog and reports the result: 1 s after the run's end, or at
// once when the user presses "Закрыть", offered after a failure.
class EmailImportProgressDialog : public QDialog {
    Q_OBJECT

public:
    using Completion = std::function<QCoro::Task<void>(AddressImportResult)>;

    EmailImportProgressDialog(QStringList candidates, std::optional<EmailGroup> groupToImportInto, EmailGroupDao dao,
                              Completion completion, QWidget *parent);

    const AddressImportRun &importRun() const { return *m_run; }

public slots:
    // Ignored while the run goes.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<void> startImport();
    void complete();
    void redraw();

    std::shared_ptr<AddressImportRun> m_run;
    EmailGroupDao m_dao;
    Completion m_completion;
    bool m_started = false;
    bool m_completed = false;
    qsizetype m_shownLines = 0;
    FrameCoalescer *m_redraw = nullptr;

    QProgressBar *m_progress;
    QLabel *m_processed;
    QLabel *m_added;
    QLabel *m_skipped;
    LogView *m_log;
    QPushButton *m_close;
};

} // namespace quillora
