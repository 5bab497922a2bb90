#pragma once

#include <QDialog>
#include <optional>

class QFrame;
class QLabel;
class QLineEdit;
class QRadioButton;
class QWidget;

namespace quillora {

// "Все фирмы уже имеют КП": every firm of the ticked groups has a proposal; the user chooses
// to regenerate all of them or to start at a firm's position in the list.
class AllKpGenerationDialog : public QDialog {
    Q_OBJECT
public:
    AllKpGenerationDialog(int firmCount, QWidget *parent);
    // The start position (0 for the first firm) once "Генерировать" was accepted.
    std::optional<int> startPosition() const { return m_start; }
    // The check of the number field: the position from 0, or the text to show.
    static std::optional<int> parsePosition(const QString &text, int firmCount, QString *errorText);

private:
    QFrame *buildModeTile(const QString &iconName, bool chosen, const QString &subtitle, const QString &title,
                          QRadioButton **radio);
    void choose(bool fromNumber);
    void accept() override;

    int m_firmCount;
    bool m_fromNumber = false;
    std::optional<int> m_start;
    QFrame *m_allTile = nullptr;
    QFrame *m_numberTile = nullptr;
    QRadioButton *m_allRadio = nullptr;
    QRadioButton *m_numberRadio = nullptr;
    QWidget *m_numberRow = nullptr;
    QLineEdit *m_number = nullptr;
    QLabel *m_error = nullptr;
};

} // namespace quillora
