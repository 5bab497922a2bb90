#pragma once

#include <QString>

#include <stdexcept>

namespace quillora {

// The exception that services and access objects throw: a message that says what failed
// and why, ready to be shown after "…: " in a message bar.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// The message of any exception, for the places that show whatever went wrong.
inline QString errorText(const std::exception &error) { return QString::fromUtf8(error.what()); }

} // namespace quillora
