#include "screens/proposals/proposal_preview_parser.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

QRegularExpression pattern(const QString &text)
{
    return QRegularExpression(text, QRegularExpression::DotMatchesEverythingOption);
}

const QRegularExpression &tagPattern()
{
    static const QRegularExpression re = pattern(u"<[^>]*>"_s);
    return re;
}

QString firstGroup(const QString &text, const QString &expression)
{
    const QRegularExpressionMatch match = pattern(expression).match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString mainSection(const QString &html)
{
    const QRegularExpressionMatch section = pattern(u"<div class=\"section\">(.*?)</div>"_s).match(html);
    if (section.hasMatch())
        return section.captured(1);
    const QRegularExpressionMatch body = pattern(u"<body[^>]*>(.*?)</body>"_s).match(html);
    if (!body.hasMatch())
        return {};
    QString rest = body.captured(1);
    rest.remove(pattern(u"<div class=\"header\">.*?</div>"_s));
    rest.remove(pattern(u"<div class=\"footer\">.*?</div>"_s));
    rest.remove(pattern(u"<div class=\"unsubscribe\">.*?</div>"_s));
    return rest.trimmed();
}

void addBox(QList<ProposalPreviewParser::Box> &boxes, ProposalPreviewParser::Box::Kind kind, const QString &html,
            ProposalPreviewParser::OptionSet options)
{
    if (html.isEmpty())
        return;
    boxes.append({kind, ProposalPreviewParser::parseHtmlElements(html, options)});
}

void appendPlain(ProposalPreviewParser::Line &runs, const QString &piece)
{
    const QString text = ProposalPreviewParser::removeTags(piece);
    if (!text.trimmed().isEmpty())
        runs.append({text, {}});
}

} // namespace

QString ProposalPreviewParser::defaultTitle()
{
    return u"Коммерческое предложение"_s;
}

QString ProposalPreviewParser::removeTags(const QString &text)
{
    QString result = text;
    result.remove(tagPattern());
    return result;
}

ProposalPreviewParser::Content ProposalPreviewParser::parse(const QString &html, OptionSet options)
{
    Content content;
    const QRegularExpressionMatch title = pattern(u"<h1[^>]*>(.*?)</h1>"_s).match(html);
    content.title = title.hasMatch() ? removeTags(title.captured(1)) : defaultTitle();

    addBox(content.boxes, Box::Kind::CompanyInfo, firstGroup(html, u"<div class=\"company-info\">(.*?)</div>"_s),
           options);
    addBox(content.boxes, Box::Kind::Main, mainSection(html), options);
    if (options == OptionSet::ProposalsScreen) {
        addBox(content.boxes, Box::Kind::Unsubscribe,
               firstGroup(html, u"<div class=\"unsubscribe\">(.*?)</div>"_s), options);
        addBox(content.boxes, Box::Kind::Footer, firstGroup(html, u"<div class=\"footer\">(.*?)</div>"_s), options);
    }
    return content;
}

QList<ProposalPreviewParser::Element> ProposalPreviewParser::parseHtmlElements(const QString &html, OptionSet options)
{
    static const QRegularExpression headingPattern = pattern(u"<h[2-3][^>]*>(.*?)</h[2-3]>"_s);
    static const QRegularExpression paragraphPattern = pattern(u"<p[^>]*>(.*?)</p>"_s);
    static const QRegularExpression listPattern = pattern(u"<ul[^>]*>(.*?)</ul>"_s);
    static const QRegularExpression itemPattern = pattern(u"<li[^>]*>(.*?)</li>"_s);

    QList<Element> elements;
    QString rest = html;

    for (const QRegularExpressionMatch &match : headingPattern.globalMatch(rest)) {
        Element heading{Element::Kind::Heading, removeTags(match.captured(1)), 20, {}};
        if (options == OptionSet::ProposalsScreen && match.captured(0).mid(2, 1) != u"2"_s)
            heading.fontSize = 18;
        elements.append(heading);
    }
    rest.remove(headingPattern);

    for (const QRegularExpressionMatch &match : paragraphPattern.globalMatch(rest)) {
        Element group{Element::Kind::Paragraphs, {}, 16, {}};
        for (const QString &line : match.captured(1).split(u'\n')) {
            const QString trimmed = line.trimmed();
            if (!trimmed.isEmpty())
                group.lines.append(buildInlineLinkSpans(trimmed));
        }
        if (!group.lines.isEmpty())
            elements.append(group);
    }
    rest.remove(paragraphPattern);

    for (const QRegularExpressionMatch &match : listPattern.globalMatch(rest)) {
        Element list{Element::Kind::List, {}, 16, {}};
        for (const QRegularExpressionMatch &item : itemPattern.globalMatch(match.captured(1)))
            list.lines.append(buildInlineLinkSpans(item.captured(1)));
        if (!list.lines.isEmpty())
            elements.append(list);
    }
    rest.remove(listPattern);

    const QString leftover = removeTags(rest).trimmed();
    if (leftover.isEmpty())
        return elements;
    if (options == OptionSet::GroupScreen) {
        elements.append({Element::Kind::Leftover, {}, 16, {buildInlineLinkSpans(rest)}});
        return elements;
    }
    for (const QString &piece : leftover.split(u"\n\n"_s)) {
        if (!piece.trimmed().isEmpty())
            elements.append({Element::Kind::Leftover, {}, 16, {buildInlineLinkSpans(piece)}});
    }
    return elements;
}

ProposalPreviewParser::Line ProposalPreviewParser::buildInlineLinkSpans(const QString &text)
{
    static const QRegularExpression linkPattern = pattern(u"<a[^>]*href=\"([^\"]*)\"[^>]*>(.*?)</a>"_s);

    Line runs;
    qsizetype cursor = 0;
    for (const QRegularExpressionMatch &match : linkPattern.globalMatch(text)) {
        appendPlain(runs, text.mid(cursor, match.capturedStart(0) - cursor));
        const QString target = match.captured(1);
        const QString label = removeTags(match.captured(2)).trimmed();
        if (!target.isEmpty() && !label.isEmpty())
            runs.append({label, target});
        cursor = match.capturedEnd(0);
    }
    appendPlain(runs, text.mid(cursor));
    if (runs.isEmpty())
        appendPlain(runs, text);
    return runs;
}

} // namespace quillora
