#pragma once

#include <QString>

namespace quillora {

// The copy of a proposal or template that is written to a file for the user's browser. The
// HTML comes from the model or the user, so the copy forbids scripts, frames and outside
// requests but pictures and inline styles; the stored and mailed text is never touched.
class BrowserPreview {
public:
    static QString contentSecurityPolicy();
    // The HTML with the policy as the first element of its head and without the meta
    // refreshes, which would send the browser on to any address.
    static QString document(const QString &html);
    static QString withoutRefresh(const QString &html);
};

} // namespace quillora
