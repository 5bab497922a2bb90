#include "platform/secret_transport.h"

#include "platform/app_error.h"

#include <QHostAddress>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quillora {

bool SecretTransport::keepsSecretSafe(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https"_s)
        return true;
    if (scheme != u"http"_s)
        return false;
    const QString host = url.host();
    return host.compare(u"localhost"_s, Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

QString SecretTransport::checkedKey(const QString &key, const QUrl &url)
{
    const QString trimmed = key.trimmed();
    const auto breaksLine = [](QChar c) {
        const QChar::Category category = c.category();
        return category == QChar::Other_Control || category == QChar::Separator_Line
               || category == QChar::Separator_Paragraph;
    };
    if (std::any_of(trimmed.cbegin(), trimmed.cend(), breaksLine))
        throw AppError(u"ключ API содержит управляющие символы (перевод строки, табуляцию); введите ключ одной строкой"_s);
    // Characters nobody can see: a paste that brought one along (a zero-width or no-break
    // space, a byte order mark, a direction mark) gives a key that looks right and is refused
    // by the provider with an answer that tells the user nothing. A broken surrogate would be
    // sent as another character than the one stored.
    const auto invisible = [](QChar c) {
        const QChar::Category category = c.category();
        return category == QChar::Other_Format || (category == QChar::Separator_Space && c != u' ');
    };
    if (std::any_of(trimmed.cbegin(), trimmed.cend(), invisible) || !trimmed.isValidUtf16())
        throw AppError(u"ключ API содержит невидимые символы (неразрывный пробел, пробел нулевой ширины, метку "
                       u"порядка байтов); введите ключ заново без них"_s);
    if (!trimmed.isEmpty() && url.scheme().toLower() == u"http"_s && !keepsSecretSafe(url))
        throw AppError(u"ключ API передаётся только по https:// (http:// — только на этот компьютер: localhost, "
                       u"127.0.0.1, ::1)"_s);
    return trimmed;
}

} // namespace quillora
