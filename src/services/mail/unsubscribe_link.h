#pragma once

#include <QString>

namespace quillora {

// The per-recipient link of the unsubscribe service that the sending screens put into a
// message: base address + "/api/unsubscribe?email=" + the address as a URI component.
class UnsubscribeLink {
public:
    // The marker a template holds where the link belongs.
    static QString marker(); // "[[UNSUBSCRIBE_LINK]]"
    // The link on the unsubscribe service's stored base address (UnsubscribeService::baseUrl).
    static QString forEmail(const QString &email);
    static QString forEmail(const QString &baseUrl, const QString &email);

    // Letters, digits and - _ . ! ~ * ' ( ) stay; every other UTF-8 byte becomes %XX with
    // capital hex digits, so "@" is %40 and a blank %20, never "+".
    static QString encodeUriComponent(const QString &text);

    // Every marker replaced by the link; the text unchanged when it holds none.
    static QString replaceMarker(const QString &html, const QString &link);
    // The marker replaced; without one, a short unsubscribe paragraph at the very end.
    static QString replaceOrAppend(const QString &html, const QString &link);
};

} // namespace quillora
