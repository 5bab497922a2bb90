#pragma once

#include <QString>

namespace quillora {

// Text from outside (a server's reply, an address from a list) as one log line: line breaks
// and other control characters are shown as escapes ("\r", "\n", "\t", "\x07") instead of
// splitting the line or vanishing.
class LogText {
public:
    static QString printable(const QString &text);
};

} // namespace quillora
