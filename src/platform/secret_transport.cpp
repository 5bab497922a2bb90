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
    if (std::any_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        throw AppError(u"ключ API содержит управляющие символы (перевод строки, табуляцию); введите ключ одной строкой"_s);
    if (!trimmed.isEmpty() && url.scheme().toLower() == u"http"_s && !keepsSecretSafe(url))
        throw AppError(u"ключ API передаётся только по https:// (http:// — только на этот компьютер: localhost, "
                       u"127.0.0.1, ::1)"_s);
    return trimmed;
}

} // namespace quillora
