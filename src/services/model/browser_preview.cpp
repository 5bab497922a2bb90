#include "services/model/browser_preview.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace quillora {

QString BrowserPreview::contentSecurityPolicy()
{
    return u"default-src 'none'; img-src data: https: http:; style-src 'unsafe-inline'"_s;
}

QString BrowserPreview::document(const QString &html)
{
    const QString meta = u"<meta http-equiv=\"Content-Security-Policy\" content=\""_s + contentSecurityPolicy()
                         + u"\">"_s;
    // Put after the head's opening tag only when nothing but the doctype, comments and the
    // html tag stands before it; anything else (a script above the head) could run before
    // the policy, so the policy then opens the text and the browser makes the head around it.
    static const QRegularExpression headFirst(
        u"^\\s*(?:<!doctype[^>]*>\\s*)?(?:<!--.*?-->\\s*)*(?:<html(?:\\s[^>]*)?>\\s*)?(?:<!--.*?-->\\s*)*"
        u"<head(?:\\s[^>]*)?>"_s,
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch head = headFirst.match(html);
    if (head.hasMatch())
        return QString(html).insert(head.capturedEnd(), meta);
    // A doctype stays first so that the page keeps its standards mode.
    static const QRegularExpression doctype(u"^\\s*<!doctype[^>]*>"_s, QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch lead = doctype.match(html);
    return QString(html).insert(lead.hasMatch() ? lead.capturedEnd() : 0, meta);
}

} // namespace quillora
