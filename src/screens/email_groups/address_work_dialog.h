#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace quillora {

// A confirmation that stays open while the change it confirms runs: the confirm button turns
// the dialog into a progress view that the user cannot dismiss and emits decided(true), so
// the window shows that the address base is busy until the owner calls finish(). Cancelling
// emits decided(false) and closes the dialog.
class AddressWorkDialog : public QDialog {
    Q_OBJECT

public:
    AddressWorkDialog(const QString &objectName, const QString &title, const QString &text, const QString &confirmText,
                      QWidget *parent);

    // Where a caller adds its own controls under the text.
    QVBoxLayout *content() const { return m_content; }
    QPushButton *confirmButton() const { return m_confirm; }

    bool isWorking() const { return m_working; }
    // What the dialog says from the moment the work is confirmed until the first progress.
    void setWorkingText(const QString &text) { m_workingText = text; }
    void setProgress(qint64 done, qint64 total, const QString &status);
    // Closes the dialog after the work, whether it succeeded or failed.
    void finish();

signals:
    void decided(bool confirmed);

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;

private:
    // Disables every control and shows the working text with a moving bar.
    void startWorking();

    QVBoxLayout *m_content;
    QPushButton *m_cancel;
    QPushButton *m_confirm;
    QProgressBar *m_bar;
    QLabel *m_status;
    QString m_workingText;
    bool m_working = false;
    bool m_decided = false;
};

} // namespace quillora
