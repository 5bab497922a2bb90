/*
 * Builds per-address unsubscribe links and puts them into HTML. forEmail joins a base with no
 * trailing slash to the percent-encoded address. replaceOrAppend puts the link at each marker, or
 * appends a small paragraph when there is none.
 */
#include "services/mail/unsubscribe_link.h"

#include "services/unsubscribe/unsubscribe_service.h"

using namespace Qt::StringLiterals;

namespace quillora {

QString UnsubscribeLink::marker() { return u"[[UNSUBSCRIBE_LINK]]"_s; }
QString UnsubscribeLink::forEmail(const QString &email) { return forEmail(UnsubscribeService::baseUrl(), email); }

QString UnsubscribeLink::forEmail(const QString &baseUrl, const QString &email)
{
    // A base typed with a closing slash would otherwise give "//api", which some servers
    // answer with a redirect or a 404.
    QString base = baseUrl;
    // Every trailing slash goes, so both "base/" and "base//" become "base"; a base of slashes
    // only ends up empty.
    while (base.endsWith(u'/'))
        base.chop(1);
    return base % u"/api/unsubscribe?email="_s % encodeUriComponent(email);
}

QString UnsubscribeLink::encodeUriComponent(const QString &text)
{
    static constexpr char16_t hex[] = u"0123456789ABCDEF";
    // Encoding works on UTF-8 bytes, so a two-byte Cyrillic letter becomes two %XX triples; three
    // characters per byte is the most the output can need.
    const QByteArray utf8 = text.toUtf8();
    QString out;
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        const bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')
                          || byte == '-' || byte == '_' || byte == '.' || byte == '!' || byte == '~' || byte == '*'
                          || byte == '\'' || byte == '(' || byte == ')';
        if (kept) {
            out.append(QChar(char16_t(byte)));
        } else {
            out.append(u'%');
            // High four bits first, then low: "@" is byte 0x40 and becomes "%40".
            out.append(QChar(hex[byte >> 4]));
            out.append(QChar(hex[byte & 0x0F]));
        }
    }
    return out;
}

QString UnsubscribeLink::replaceMarker(const QString &html, const QString &link)
{
    QString body = html;
    // QString::replace changes its object, so it runs on a copy of the const input.
    return body.replace(marker(), link);
}

QString UnsubscribeLink::replaceOrAppend(const QString &html, const QString &link)
{
    if (html.contains(marker()))
        return replaceMarker(html, link);
    // Without a marker the paragraph goes after all the content, even after a closing html tag.
    return html % u"<br><br><small><a href=\""_s % link % u"\">Отписаться от рассылки</a></small>"_s;
}

} // namespace quillora
