/*
 * Renders a send result as the caller's map, and dispositions and a refused login as text for
 * results and logs.
 */
#include "services/mail/send_result.h"

#include "models/value.h"

using namespace Qt::StringLiterals;

namespace quillora {

RecordMap SendResult::toMap() const
{
    RecordMap result;
    // The disposition stays out of the map; only these three keys are added.
    result.append(u"success"_s, Value(success));
    result.append(u"message"_s, Value(message));
    result.append(u"from"_s, Value(from));
    return result;
}

QString SendResult::dispositionName(Disposition disposition)
{
    switch (disposition) {
    case Disposition::Delivered:
        return u"delivered"_s;
    case Disposition::Refused:
        return u"refused"_s;
    case Disposition::Deferred:
        return u"deferred"_s;
    case Disposition::ServerUnavailable:
        return u"server unavailable"_s;
    case Disposition::LoginRefused:
        return u"login refused"_s;
    case Disposition::Unconfirmed:
        return u"unconfirmed"_s;
    case Disposition::TooLarge:
        return u"too large"_s;
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer, and then
    // yields an empty string.
    return {};
}

QString SendResult::loginRefusedStopLine(const QString &serverName)
{
    // The stop line is in Russian, unlike the other messages, and names the server exactly as
    // given.
    return u"Отправка остановлена: сервер "_s + serverName
           + u" отказал во входе. Проверьте логин и пароль SMTP сервера; остальные адреса не отправлялись."_s;
}

} // namespace quillora
