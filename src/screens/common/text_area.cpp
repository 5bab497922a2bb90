/*
 * The empty constructor delegates to the text one, so setTabChangesFocus is set in one place for
 * both.
 */
#include "screens/common/text_area.h"

namespace quillora {

TextArea::TextArea(QWidget *parent) : TextArea(QString(), parent) {}

TextArea::TextArea(const QString &text, QWidget *parent) : QPlainTextEdit(text, parent)
{
    setTabChangesFocus(true);
}

} // namespace quillora
