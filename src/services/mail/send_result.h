#pragma once

#include "models/record_map.h"

#include <QString>

namespace quillora {

// What one attempt to send one message came to, for the loops that must tell a server's bad
// minute from a recipient refused for good. toMap() is the send result map every caller
// of sendEmail gets: exactly {"success", "message", "from"}.
class SendResult {
public:
    enum class Disposition {
        Delivered,         // the server took the message
        Refused,           // refused for good (a 5xx reply after the login, or an invalid message)
        Deferred,          // not taken for now: a 4xx reply, a time-out or a connection lost
                           // before the message was handed over; worth another try later
        ServerUnavailable, // the server itself cannot be used now: no connection, TLS, no usable
                           // login; every next address would fail the same way
        LoginRefused,      // the server refused the login (user name or password): every next
                           // address would fail alike until the account is mended
        Unconfirmed,       // handed over whole, then the answer was lost: it may have arrived
        TooLarge,          // larger than the server takes; every recipient would fail alike
    };

    bool success = false;
    QString message;
    QString from;
    Disposition disposition = Disposition::Refused;

    RecordMap toMap() const;

    // Delivered, refused for good or handed over: this address is not to be tried again.
    bool settlesAddress() const
    {
        return disposition != Disposition::Deferred && disposition != Disposition::ServerUnavailable
               && disposition != Disposition::LoginRefused;
    }
    static QString dispositionName(Disposition disposition);
    // The log line a send ends with when the server refused the login: the account is to be
    // mended, and the addresses after it were not tried.
    static QString loginRefusedStopLine(const QString &serverName);
};

} // namespace quillora
