#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace quillora {

class CheckList;

class Card;
class FormField;
class MassSendState;
class SendLogPanel;

// "Массовая рассылка": one template to one e-mail group, filtered by the do-not-write lists,
// with a statistics card, a progress bar and the log. The run lives in the state, a child of
// the screen, and ends when the screen is closed.
class MassSendScreen : public QWidget {
    Q_OBJECT
public:
    // Asks the user for one file; empty when cancelled.
    using FilePicker = std::function<QCoro::Task<std::optional<QString>>(QWidget *parent)>;

    explicit MassSendScreen(QWidget *parent = nullptr);

    MassSendState *state() const { return m_state; }
    static void setFilePickerForTesting(FilePicker picker);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<void> pickFile();
    void refresh();
    void refreshProgress();
    QWidget *buildForm();
    QWidget *buildStats();

    MassSendState *m_state = nullptr;
    bool m_loadStarted = false;
    QStackedWidget *m_pages = nullptr;
    QComboBox *m_groups = nullptr;
    QComboBox *m_templates = nullptr;
    QLabel *m_fileName = nullptr;
    QToolButton *m_clearFile = nullptr;
    QCheckBox *m_ignoreBad = nullptr;
    FormField *m_subject = nullptr;
    CheckList *m_servers = nullptr;
    QPushButton *m_send = nullptr;
    QPushButton *m_stop = nullptr;
    Card *m_stats = nullptr;
    QLabel *m_sentFigure = nullptr;
    QLabel *m_errorFigure = nullptr;
    QLabel *m_skipFigure = nullptr;
    QLabel *m_blacklistFigure = nullptr;
    QLabel *m_badFigure = nullptr;
    QLabel *m_unsubscribeFigure = nullptr;
    QProgressBar *m_progress = nullptr;
    SendLogPanel *m_log = nullptr;
};

} // namespace quillora
