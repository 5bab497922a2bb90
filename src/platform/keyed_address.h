#pragma once

#include "platform/async_mutex.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace quillora {

// An address and the key that may be sent to it, kept as one thing, for every service whose
// requests carry a key (the model configuration, the unsubscribe service).
//
// Two guarantees. Saves and reads take turns: whoever holds turn() runs alone from reading the
// address to reading the key, or from the first write of a save to its last, so a request
// never pairs the address of one save with the key of another, however the awaits of the
// credential storage interleave. And the key's credential entry records the address it was
// saved for: a key found beside another address is never handed out, whatever became of
// the settings write that should have gone with it (a save that failed half-way and could not
// be put back, a credential write that timed out and landed later).
//
// A key stored without an address (by an earlier version, or by hand) is taken as the key of
// whatever address is stored, as it always was.
class KeyedAddress {
public:
    explicit KeyedAddress(QString keyEntry) : m_keyEntry(std::move(keyEntry)) {}
    KeyedAddress(const KeyedAddress &) = delete;
    KeyedAddress &operator=(const KeyedAddress &) = delete;

    AsyncMutex::Awaiter turn() { return m_turn.lock(); }

    // What an entry holds for an address: the key when it was saved for that address or
    // without one; none when there is no entry; none and savedForAnotherAddress when the key
    // belongs elsewhere, which a request must refuse rather than go out without a key.
    struct Found {
        std::optional<QString> key;
        bool savedForAnotherAddress = false;
    };

    // Within a turn. Addresses are compared as the places a key goes to, not as texts: the
    // blanks around them, the case of scheme and host, a default port, a trailing slash and
    // user info make no difference (an address spelt differently must not lose its key).
    // Throws AppError when the credential storage cannot be read.
    QCoro::Task<Found> keyFor(QString address);
    static bool sameAddress(const QString &first, const QString &second);

    // What a request says when the key stored was saved for another address: nothing was
    // sent, and saving the settings with the key again mends it. what names the key, e.g.
    // "Ключ API" or "Ключ сервиса отписок"; where names the settings to save.
    static QString savedForAnotherAddressMessage(const QString &what, const QString &where);

    // Within a turn. Stores key for address (an empty key removes the entry) and then runs
    // commit, which writes the address where it lives. When either throws, the entry goes
    // back to what it held before and the error reaches the caller: a failed save leaves
    // both as they were. When commit failed after the key was written and the entry cannot
    // be put back, the error says so (keyNotPutBackNotice()): the key left is then one for
    // another address, never sent.
    QCoro::Task<void> store(QString address, QString key, std::function<void()> commit);
    static QString keyNotPutBackNotice();

    // The stored text of a key saved for address, and its reading (address empty for a key
    // stored without one).
    static QString boundText(const QString &address, const QString &key);
    struct Bound {
        std::optional<QString> address;
        QString key;
    };
    static Bound fromStoredText(const QString &text);

private:
    QString m_keyEntry;
    AsyncMutex m_turn;
};

} // namespace quillora
