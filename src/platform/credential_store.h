#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace quillora {

// The platform's protected credential storage (Secret Service, Windows Credential Manager,
// Keychain) through QtKeychain. Every call has its own time-out: a locked keyring can leave
// a request unanswered for ever. Failures throw AppError with a message that names the
// entry, never the secret. QtKeychain's plain-text fallback stays off.
//
// A locked storage (the Secret Service collection locked) is neither an empty entry nor a
// failed write: every call then throws AppError with lockedMessage(), in Russian, saying
// what to do, and changes nothing.
class CredentialStore {
public:
    static QCoro::Task<void> writeSecret(QString name, QString secret);
    // Empty when there is no entry of that name.
    static QCoro::Task<std::optional<QString>> readSecret(QString name);
    // Removing an entry that does not exist is not an error.
    static QCoro::Task<void> removeSecret(QString name);

    // True when the storage holding the entries is locked (only the Secret Service locks).
    static QCoro::Task<bool> isLocked();
    static QString lockedMessage();

    static std::chrono::milliseconds timeout();
    static void setTimeout(std::chrono::milliseconds timeout);
    static QString serviceName();
};

} // namespace quillora
