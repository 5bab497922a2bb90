#pragma once

#include <QString>
#include <QUrl>

namespace quillora {

// Where a request that carries a secret (a provider key, an account key) may go: over https
// anywhere, over plain http only to this machine (a local model server or stand-in), since
// anything on the way could read the key.
class SecretTransport {
public:
    static bool keepsSecretSafe(const QUrl &url);

    // The one check a key passes before it is stored or sent, for every service that has one:
    // the key without the blanks around it. Throws AppError when it holds a control character
    // or a line separator (it rides in a header, where a line break would start a header of
    // its own), an invisible character (a zero-width or no-break space), or when it
    // is not empty and url would carry it over plain http to another machine. An address that
    // is not http(s) at all is left to the request, which refuses it before sending anything.
    static QString checkedKey(const QString &key, const QUrl &url);
};

} // namespace quillora
