#pragma once

#include <QUrl>

namespace quillora {

// Where a request that carries a secret (a provider key, an account key) may go: over https
// anywhere, over plain http only to this machine (a local model server or stand-in), since
// anything on the way could read the key.
class SecretTransport {
public:
    static bool keepsSecretSafe(const QUrl &url);
};

} // namespace quillora
