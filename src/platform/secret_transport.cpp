#include "platform/secret_transport.h"

#include <QHostAddress>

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

} // namespace quillora
