#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace quillora {

class CheckList;

class FormField;
class PlaceholderSendState;
class SendLogPanel;

// "Рассылка с плейсхолдерами": one template, filled with each firm's data, to the firms of
// the ticked firm groups. The run lives in the state, a child of the screen, and ends when
// the screen is closed.
class PlaceholderSendScreen : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderSendScreen(QWidget *parent = nullptr);

    PlaceholderSendState *state() const { return m_state; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void refreshProgress();
    QWidget *buildForm();

    PlaceholderSendState *m_state = nullptr;
    bool m_loadStarted = false;
    QStackedWidget *m_pages = nullptr;
    CheckList *m_groups = nullptr;
    QComboBox *m_templates = nullptr;
    FormField *m_subject = nullptr;
    FormField *m_pause = nullptr;
    CheckList *m_servers = nullptr;
    QPushButton *m_send = nullptr;
    QPushButton *m_stop = nullptr;
    QProgressBar *m_progress = nullptr;
    QWidget *m_counters = nullptr;
    QLabel *m_countersText = nullptr;
    SendLogPanel *m_log = nullptr;
};

} // namespace quillora
