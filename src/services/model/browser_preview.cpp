#include "services/model/browser_preview.h"

#include "services/model/html_nesting_depth.h"
#include "services/model/html_tree.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quillora {

QString BrowserPreview::contentSecurityPolicy()
{
    return u"default-src 'none'; img-src data: https: http:; style-src 'unsafe-inline'"_s;
}

QString BrowserPreview::withoutRefresh(const QString &html)
{
    // An attribute's name cannot be written with character references; its value can.
    if (!html.contains(u"http-equiv"_s, Qt::CaseInsensitive))
        return html;
    // Too deep to build the tree in good time (the guard tells most such texts at once, the
    // parse's own budget the rest): every http-equiv attribute but a declared character set
    // is renamed, so that no meta can refresh whatever its value's spelling; the word in the
    // copy's text changes with it.
    const auto renamed = [&html] {
        static const QRegularExpression equiv(
            u"http-equiv(?!\\s*=\\s*[\"']?\\s*content-type[\\s\"'>;])"_s, QRegularExpression::CaseInsensitiveOption);
        return QString(html).replace(equiv, u"data-http-equiv"_s);
    };
    if (HtmlNestingDepth::exceeds(html, HtmlNestingDepth::browserLimit))
        return renamed();
    const HtmlTree tree(html);
    if (!tree.isComplete())
        return renamed();
    // Every meta element a browser would see, wherever the markup puts it, as written.
    QList<std::pair<qsizetype, qsizetype>> cuts;
    QList<const GumboNode *> pending{tree.document()};
    while (!pending.isEmpty()) {
        const GumboNode *node = pending.takeLast();
        pending += HtmlTree::children(node);
        if (!HtmlTree::isElement(node) || node->v.element.tag != GUMBO_TAG_META)
            continue;
        const GumboAttribute *equiv = gumbo_get_attribute(&node->v.element.attributes, "http-equiv");
        if (!equiv || QString::fromUtf8(equiv->value).trimmed().compare(u"refresh"_s, Qt::CaseInsensitive) != 0)
            continue;
        const GumboElement &element = node->v.element;
        if (element.original_tag.length > 0)
            cuts.append({qsizetype(element.original_tag.data - tree.utf8().constData()),
                         qsizetype(element.original_tag.length)});
    }
    if (cuts.isEmpty())
        return html;
    std::sort(cuts.begin(), cuts.end());
    const QByteArray &bytes = tree.utf8();
    QByteArray kept;
    kept.reserve(bytes.size());
    qsizetype from = 0;
    // A "<" the parser read as text because a meta's own "<" followed it would open a tag
    // with the text after the meta once the meta is gone: it is written as the reference
    // the browser shows the same way.
    const auto append = [&kept](QByteArrayView piece) {
        if (!piece.isEmpty() && kept.endsWith('<'))
            kept.replace(kept.size() - 1, 1, "&lt;");
        kept.append(piece);
    };
    for (const auto &[start, length] : std::as_const(cuts)) {
        append(QByteArrayView(bytes).sliced(from, start - from));
        from = start + length;
    }
    append(QByteArrayView(bytes).sliced(from));
    return HtmlTree::fromUtf8(kept);
}

QString BrowserPreview::document(const QString &source)
{
    const QString html = withoutRefresh(source);
    const QString meta = u"<meta http-equiv=\"Content-Security-Policy\" content=\""_s + contentSecurityPolicy()
                         + u"\">"_s;
    // The policy is the text's first element: the browser opens the head around it whatever
    // follows, so no script can come before it, however comments or a head tag of the text's
    // own are written. A leading doctype stays first so that the page keeps its standards
    // mode; it counts only behind nothing but HTML blanks, as the browser reads it.
    static const QRegularExpression doctype(u"^[\\t\\n\\f\\r ]*<!doctype[^>]*>"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch lead = doctype.match(html);
    return QString(html).insert(lead.hasMatch() ? lead.capturedEnd() : 0, meta);
}

} // namespace quillora
