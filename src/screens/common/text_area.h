#pragma once

#include <QPlainTextEdit>

namespace quillora {

// The editable field of several lines every screen and dialog uses. Tab and Shift+Tab move
// the focus on, as in every other field, so a keyboard user is never held inside it and
// can reach the buttons after it; none of the application's fields holds tab-separated
// text. A field that ever does calls setTabChangesFocus(false).
class TextArea : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TextArea(QWidget *parent = nullptr);
    explicit TextArea(const QString &text, QWidget *parent = nullptr);
};

} // namespace quillora
