#pragma once

#include "services/campaigns/campaign_sender.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;
class QToolButton;

namespace quillora {

class CampaignProgressBar;
class FrameCoalescer;
class LogView;

// Shows one campaign run and lets the user pause, resume and stop it. The run itself lives
// in its CampaignSender: closing the dialog in any way stops the run, which then finishes on
// its own without the dialog. The dialog starts the run when it is first shown.
class CampaignSendingDialog : public QDialog {
    Q_OBJECT
public:
    CampaignSendingDialog(CampaignSender *sender, QWidget *parent = nullptr);
    ~CampaignSendingDialog() override;

    CampaignSender *sender() const { return m_sender; }
    void copyLogsToClipboard();

    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void redraw();
    void redrawNow();

    QPointer<CampaignSender> m_sender;
    bool m_listCopy = false;
    CampaignProgressBar *m_progress = nullptr;
    QLabel *m_sent = nullptr;
    QLabel *m_errors = nullptr;
    QLabel *m_spam = nullptr;
    QLabel *m_current = nullptr;
    QLabel *m_lastAction = nullptr;
    QPushButton *m_pause = nullptr;
    QPushButton *m_stop = nullptr;
    QPushButton *m_close = nullptr;
    QToolButton *m_copy = nullptr;
    LogView *m_log = nullptr;
    FrameCoalescer *m_redraw = nullptr;
};

} // namespace quillora
