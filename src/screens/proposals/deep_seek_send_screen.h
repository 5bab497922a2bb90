#pragma once

#include "states/firm_send_state.h"

#include <QColor>
#include <QSet>
#include <QWidget>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTreeWidget;

namespace quillora {

class CheckList;

class Card;
class DeepSeekSendState;
class FormField;
class FrameCoalescer;
class SendLogPanel;

// "Отправка уникальных КП": each firm of one firm group that has a stored commercial
// proposal gets it by e-mail. The run lives in the state, a child of the screen, and ends
// when the screen is closed.
class DeepSeekSendScreen : public QWidget {
    Q_OBJECT
public:
    struct StatusLook {
        QString text;
        QColor color;
        QString icon;
    };

    explicit DeepSeekSendScreen(QWidget *parent = nullptr);

    DeepSeekSendState *state() const { return m_state; }

    static StatusLook lookOf(FirmSendState::FirmStatus status);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void refreshProgress();
    void showChangedStatuses();
    void showFirms();
    void showStatus(qsizetype position);
    QWidget *buildForm();
    Card *buildStatusCard(QWidget *parent);

    DeepSeekSendState *m_state = nullptr;
    bool m_loadStarted = false;
    QStackedWidget *m_pages = nullptr;
    QComboBox *m_groups = nullptr;
    FormField *m_subject = nullptr;
    FormField *m_pause = nullptr;
    CheckList *m_servers = nullptr;
    QPushButton *m_send = nullptr;
    QPushButton *m_stop = nullptr;
    QProgressBar *m_progress = nullptr;
    QWidget *m_counters = nullptr;
    QLabel *m_countersText = nullptr;
    Card *m_statusCard = nullptr;
    QStackedWidget *m_statusPages = nullptr;
    QTreeWidget *m_statusList = nullptr;
    SendLogPanel *m_log = nullptr;
    FrameCoalescer *m_statusBatch = nullptr;
    QSet<qsizetype> m_changedStatuses;
};

} // namespace quillora
