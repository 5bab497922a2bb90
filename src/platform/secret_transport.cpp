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
    // Keys are ASCII. Anything else is a paste that brought an invisible character along (a
    // zero-width or no-break space) or a key typed in another keyboard layout: the provider
    // would refuse it with an answer that tells the user nothing.
    if (std::any_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) { return c.unicode() > 0x7e; }))
        throw AppError(u"ключ API содержит символы, которых в ключах не бывает (русские буквы, невидимый или "
                       u"неразрывный пробел); введите ключ заново латиницей"_s);
    if (!trimmed.isEmpty() && url.scheme().toLower() == u"http"_s && !keepsSecretSafe(url))
        throw AppError(u"ключ API передаётся только по https:// (http:// — только на этот компьютер: localhost, "
                       u"127.0.0.1, ::1)"_s);
    return trimmed;
}

} // namespace quillora
