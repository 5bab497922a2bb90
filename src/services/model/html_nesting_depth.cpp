#include "services/model/html_nesting_depth.h"

#include <QList>
#include <QSet>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

bool isVoid(const QString &name)
{
    static const QSet<QString> names{u"area"_s, u"base"_s, u"basefont"_s, u"bgsound"_s, u"br"_s, u"col"_s,
                                     u"embed"_s, u"frame"_s, u"hr"_s, u"image"_s, u"img"_s, u"input"_s,
                                     u"keygen"_s, u"link"_s, u"meta"_s, u"param"_s, u"source"_s, u"track"_s,
                                     u"wbr"_s};
    return names.contains(name);
}

// Void elements before which the parser opens the formatting elements a block closed.
bool reopensFormatting(const QString &name)
{
    static const QSet<QString> names{u"area"_s, u"br"_s, u"embed"_s, u"image"_s, u"img"_s, u"input"_s,
                                     u"keygen"_s, u"wbr"_s};
    return names.contains(name);
}

// Elements whose content is text to their end tag: they open and close as one.
bool isRawText(const QString &name)
{
    static const QSet<QString> names{u"script"_s, u"style"_s, u"xmp"_s, u"iframe"_s, u"noembed"_s,
                                     u"noframes"_s, u"textarea"_s, u"title"_s};
    return names.contains(name);
}

bool isFormatting(const QString &name)
{
    static const QSet<QString> names{u"a"_s, u"b"_s, u"big"_s, u"code"_s, u"em"_s, u"font"_s, u"i"_s,
                                     u"nobr"_s, u"s"_s, u"small"_s, u"strike"_s, u"strong"_s, u"tt"_s,
                                     u"u"_s};
    return names.contains(name);
}

// The parser's special elements: an end tag of another name does not close past them.
bool isSpecial(const QString &name)
{
    static const QSet<QString> names{
        u"address"_s, u"applet"_s, u"area"_s, u"article"_s, u"aside"_s, u"base"_s, u"basefont"_s,
        u"bgsound"_s, u"blockquote"_s, u"body"_s, u"br"_s, u"button"_s, u"caption"_s, u"center"_s,
        u"col"_s, u"colgroup"_s, u"dd"_s, u"details"_s, u"dir"_s, u"div"_s, u"dl"_s, u"dt"_s, u"embed"_s,
        u"fieldset"_s, u"figcaption"_s, u"figure"_s, u"footer"_s, u"form"_s, u"frame"_s, u"frameset"_s,
        u"h1"_s, u"h2"_s, u"h3"_s, u"h4"_s, u"h5"_s, u"h6"_s, u"head"_s, u"header"_s, u"hgroup"_s,
        u"hr"_s, u"html"_s, u"iframe"_s, u"img"_s, u"input"_s, u"keygen"_s, u"li"_s, u"link"_s,
        u"listing"_s, u"main"_s, u"marquee"_s, u"menu"_s, u"meta"_s, u"nav"_s, u"noembed"_s,
        u"noframes"_s, u"noscript"_s, u"object"_s, u"ol"_s, u"p"_s, u"param"_s, u"plaintext"_s, u"pre"_s,
        u"script"_s, u"section"_s, u"select"_s, u"source"_s, u"style"_s, u"summary"_s, u"table"_s,
        u"tbody"_s, u"td"_s, u"template"_s, u"textarea"_s, u"tfoot"_s, u"th"_s, u"thead"_s, u"title"_s,
        u"tr"_s, u"track"_s, u"ul"_s, u"wbr"_s, u"xmp"_s};
    return names.contains(name);
}

// Start tags that close an open paragraph first.
bool closesParagraph(const QString &name)
{
    static const QSet<QString> names{
        u"address"_s, u"article"_s, u"aside"_s, u"blockquote"_s, u"center"_s, u"details"_s, u"dialog"_s,
        u"dir"_s, u"div"_s, u"dl"_s, u"fieldset"_s, u"figcaption"_s, u"figure"_s, u"footer"_s, u"form"_s,
        u"h1"_s, u"h2"_s, u"h3"_s, u"h4"_s, u"h5"_s, u"h6"_s, u"header"_s, u"hgroup"_s, u"listing"_s,
        u"main"_s, u"menu"_s, u"nav"_s, u"ol"_s, u"p"_s, u"plaintext"_s, u"pre"_s, u"section"_s,
        u"summary"_s, u"table"_s, u"ul"_s, u"xmp"_s};
    return names.contains(name);
}

bool isHeading(const QString &name)
{
    return name.size() == 2 && name.at(0) == u'h' && name.at(1) >= u'1' && name.at(1) <= u'6';
}

bool isTablePart(const QString &name)
{
    static const QSet<QString> names{u"caption"_s, u"colgroup"_s, u"tbody"_s, u"thead"_s, u"tfoot"_s,
                                     u"tr"_s, u"td"_s, u"th"_s};
    return names.contains(name);
}

// Elements that put a marker on the list of formatting elements: what is opened inside them
// is not opened again outside.
bool isMarker(const QString &name)
{
    static const QSet<QString> names{u"applet"_s, u"caption"_s, u"marquee"_s, u"object"_s, u"td"_s,
                                     u"template"_s, u"th"_s};
    return names.contains(name);
}

enum class Scope { Default, Button, ListItem, Table };

bool boundsScope(const QString &name, Scope scope)
{
    if (name == u"table"_s || name == u"template"_s || name == u"html"_s)
        return true;
    switch (scope) {
    case Scope::Table:
        return false;
    case Scope::Button:
        if (name == u"button"_s)
            return true;
        break;
    case Scope::ListItem:
        if (name == u"ol"_s || name == u"ul"_s)
            return true;
        break;
    case Scope::Default:
        break;
    }
    return name == u"applet"_s || name == u"caption"_s || name == u"td"_s || name == u"th"_s
           || name == u"marquee"_s || name == u"object"_s;
}

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isTagSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// The stack of open elements and the list of formatting elements, kept as the tree builder
// keeps them, over names only.
class Builder {
public:
    explicit Builder(int bound) : m_bound(bound) {}

    bool over() const { return m_over; }

    void text() { reopenFormatting(); }

    void startTag(const QString &name, const QString &attributes, bool selfClosing)
    {
        if (isVoid(name)) {
            if (reopensFormatting(name))
                reopenFormatting();
            pushAndPop(name);
            return;
        }
        // The document's own elements are opened once, whatever the text repeats.
        if (name == u"html"_s || name == u"head"_s || name == u"body"_s)
            return;
        if (selfClosing && (m_foreign > 0 || name == u"svg"_s || name == u"math"_s)) {
            reopenFormatting();
            pushAndPop(name);
            return;
        }
        if (isTablePart(name)) {
            tablePart(name);
            return;
        }
        if (name == u"li"_s || name == u"dd"_s || name == u"dt"_s) {
            closeListItem(name);
            closeParagraph();
        } else if (closesParagraph(name)) {
            closeParagraph();
            if (isHeading(name) && !m_stack.isEmpty() && isHeading(m_stack.last().name))
                popOne();
        } else if (name == u"option"_s || name == u"optgroup"_s) {
            if (top() == u"option"_s)
                popOne();
            if (name == u"optgroup"_s && top() == u"optgroup"_s)
                popOne();
        }
        if (isFormatting(name)) {
            reopenFormatting();
            if (name == u"a"_s || name == u"nobr"_s)
                closeOpenFormatting(name);
            addFormatting(name, attributes);
            return;
        }
        if (!isSpecial(name))
            reopenFormatting();
        push(name);
        if (isMarker(name))
            m_list.append({0, QString(), QString(), true, false});
    }

    void endTag(const QString &name)
    {
        if (name == u"body"_s || name == u"html"_s || name == u"br"_s)
            return;
        if (name == u"p"_s) {
            // Without an open paragraph the parser makes an empty one.
            const qsizetype paragraph = find(name, Scope::Button);
            if (paragraph < 0)
                pushAndPop(name);
            popTo(paragraph);
        } else if (name == u"li"_s) {
            popTo(find(name, Scope::ListItem));
        } else if (isHeading(name)) {
            popTo(findIf([](const QString &open) { return isHeading(open); }, Scope::Default));
        } else if (isFormatting(name)) {
            closeFormatting(name);
        } else if (isTablePart(name) || name == u"table"_s) {
            popTo(find(name, Scope::Table));
        } else if (isSpecial(name)) {
            popTo(find(name, Scope::Default));
        } else {
            closeOrdinary(name);
        }
    }

private:
    struct Open {
        QString name;
        int entry = 0; // its formatting entry, 0 for none
    };
    struct Entry {
        int id = 0;
        QString name;
        QString key; // name and attributes: three alike are the most kept
        bool marker = false;
        bool open = true;
    };

    QString top() const { return m_stack.isEmpty() ? QString() : m_stack.last().name; }

    void push(const QString &name, int entry = 0)
    {
        m_stack.append({name, entry});
        if (name == u"svg"_s || name == u"math"_s)
            ++m_foreign;
        if (m_stack.size() > m_bound)
            m_over = true;
    }

    // An element opened and closed at once: void, self-closing or made for a stray end tag.
    void pushAndPop(const QString &name)
    {
        push(name);
        popOne();
    }

    void popOne()
    {
        const Open open = m_stack.takeLast();
        if (open.name == u"svg"_s || open.name == u"math"_s)
            --m_foreign;
        if (open.entry != 0) {
            if (Entry *entry = entryById(open.entry))
                entry->open = false;
        }
        if (isMarker(open.name)) {
            while (!m_list.isEmpty()) {
                const bool marker = m_list.last().marker;
                m_list.removeLast();
                if (marker)
                    break;
            }
        }
    }

    // Closes the element at index and all above it; a negative index closes nothing.
    void popTo(qsizetype index)
    {
        if (index < 0)
            return;
        while (m_stack.size() > index)
            popOne();
    }

    template<typename Match>
    qsizetype findIf(Match match, Scope scope) const
    {
        for (qsizetype i = m_stack.size(); i > 0; --i) {
            const QString &open = m_stack.at(i - 1).name;
            if (match(open))
                return i - 1;
            if (boundsScope(open, scope))
                return -1;
        }
        return -1;
    }

    qsizetype find(const QString &name, Scope scope) const
    {
        return findIf([&name](const QString &open) { return open == name; }, scope);
    }

    void closeParagraph() { popTo(find(u"p"_s, Scope::Button)); }

    void closeListItem(const QString &name)
    {
        const bool item = name == u"li"_s;
        for (qsizetype i = m_stack.size(); i > 0; --i) {
            const QString &open = m_stack.at(i - 1).name;
            if (item ? open == u"li"_s : (open == u"dd"_s || open == u"dt"_s)) {
                popTo(i - 1);
                return;
            }
            if (isSpecial(open) && open != u"address"_s && open != u"div"_s && open != u"p"_s)
                return;
        }
    }

    // A cell, row or row group: opened inside a table only (elsewhere the parser drops the
    // tag), after closing the cell, row or group it ends, with the rows and bodies it implies.
    void tablePart(const QString &name)
    {
        if (find(u"table"_s, Scope::Table) < 0)
            return;
        popTo(findIf([](const QString &open) { return open == u"td"_s || open == u"th"_s; }, Scope::Table));
        const bool cell = name == u"td"_s || name == u"th"_s;
        const bool row = name == u"tr"_s;
        while (!m_stack.isEmpty()) {
            const QString current = top();
            if (current == u"table"_s || current == u"template"_s)
                break;
            const bool group = current == u"tbody"_s || current == u"thead"_s || current == u"tfoot"_s;
            if ((cell && (current == u"tr"_s || group)) || (row && group))
                break;
            popOne();
        }
        if (cell || row) {
            if (top() == u"table"_s)
                push(u"tbody"_s);
            if (cell && top() != u"tr"_s)
                push(u"tr"_s);
        }
        push(name);
        if (isMarker(name))
            m_list.append({0, QString(), QString(), true, false});
    }

    Entry *entryById(int id)
    {
        for (qsizetype i = m_list.size(); i > 0; --i) {
            if (m_list[i - 1].id == id)
                return &m_list[i - 1];
        }
        return nullptr;
    }

    // The last formatting entry of that name since the last marker.
    qsizetype lastEntry(const QString &name) const
    {
        for (qsizetype i = m_list.size(); i > 0; --i) {
            const Entry &entry = m_list.at(i - 1);
            if (entry.marker)
                return -1;
            if (entry.name == name)
                return i - 1;
        }
        return -1;
    }

    void removeEntry(int id)
    {
        for (qsizetype i = m_list.size(); i > 0; --i) {
            if (m_list.at(i - 1).id == id) {
                m_list.removeAt(i - 1);
                return;
            }
        }
    }

    void addFormatting(const QString &name, const QString &attributes)
    {
        const QString key = name + u' ' + attributes.simplified();
        int alike = 0;
        qsizetype earliest = -1;
        for (qsizetype i = m_list.size(); i > 0 && !m_list.at(i - 1).marker; --i) {
            if (m_list.at(i - 1).key == key) {
                ++alike;
                earliest = i - 1;
            }
        }
        if (alike >= 3)
            m_list.removeAt(earliest);
        const int id = ++m_lastId;
        m_list.append({id, name, key, false, true});
        push(name, id);
    }

    // The formatting elements a block closed since the last marker are opened again, in order.
    void reopenFormatting()
    {
        qsizetype first = m_list.size();
        while (first > 0 && !m_list.at(first - 1).marker && !m_list.at(first - 1).open)
            --first;
        for (qsizetype i = first; i < m_list.size() && !m_over; ++i) {
            m_list[i].open = true;
            push(m_list.at(i).name, m_list.at(i).id);
        }
    }

    // A start tag of a that meets an a still open closes it first (nobr likewise).
    void closeOpenFormatting(const QString &name)
    {
        const qsizetype at = lastEntry(name);
        if (at < 0)
            return;
        const int id = m_list.at(at).id;
        closeFormatting(name);
        if (entryById(id) == nullptr)
            return;
        removeEntry(id);
        for (qsizetype i = m_stack.size(); i > 0; --i) {
            if (m_stack.at(i - 1).entry == id) {
                m_stack.removeAt(i - 1);
                return;
            }
        }
    }

    // The end tag of a formatting element (the adoption agency, as it changes the depth): the
    // element leaves the stack; what a block inside it holds stays open, the rest above it
    // closes and is opened again at the next text.
    void closeFormatting(const QString &name)
    {
        const qsizetype at = lastEntry(name);
        if (at < 0) {
            closeOrdinary(name);
            return;
        }
        const int id = m_list.at(at).id;
        if (!m_list.at(at).open) {
            m_list.removeAt(at);
            return;
        }
        qsizetype element = -1;
        qsizetype lastBlock = -1;
        for (qsizetype i = m_stack.size(); i > 0; --i) {
            const Open &open = m_stack.at(i - 1);
            if (open.entry == id) {
                element = i - 1;
                break;
            }
            if (boundsScope(open.name, Scope::Default))
                return; // not in scope: the tag is dropped
            if (lastBlock < 0 && isSpecial(open.name))
                lastBlock = i - 1;
        }
        if (element < 0) {
            m_list.removeAt(at);
            return;
        }
        if (lastBlock < 0) {
            popTo(element);
        } else {
            popTo(lastBlock + 1);
            m_stack.removeAt(element);
        }
        removeEntry(id);
    }

    // Any other end tag closes the nearest element of its name unless a special element lies
    // above it.
    void closeOrdinary(const QString &name)
    {
        for (qsizetype i = m_stack.size(); i > 0; --i) {
            const QString &open = m_stack.at(i - 1).name;
            if (open == name) {
                popTo(i - 1);
                return;
            }
            if (isSpecial(open))
                return;
        }
    }

    int m_bound;
    bool m_over = false;
    QList<Open> m_stack;
    QList<Entry> m_list;
    int m_lastId = 0;
    int m_foreign = 0; // open svg and math elements
};

// Where the tag starting at from ends (just after its ">", quoted attribute values passed
// over), or -1 when the text ends first.
qsizetype tagEnd(const QString &html, qsizetype from, bool *selfClosing)
{
    const qsizetype size = html.size();
    QChar last;
    for (qsizetype i = from; i < size; ++i) {
        const QChar c = html.at(i);
        if (c == u'>') {
            if (selfClosing)
                *selfClosing = last == u'/';
            return i + 1;
        }
        if (c == u'=') {
            qsizetype value = i + 1;
            while (value < size && isTagSpace(html.at(value)))
                ++value;
            if (value < size && (html.at(value) == u'"' || html.at(value) == u'\'')) {
                const qsizetype close = html.indexOf(html.at(value), value + 1);
                if (close < 0)
                    return -1;
                i = close;
                last = QChar();
                continue;
            }
        }
        last = c;
    }
    return -1;
}

qsizetype nameEnd(const QString &html, qsizetype from)
{
    qsizetype i = from;
    while (i < html.size() && !isTagSpace(html.at(i)) && html.at(i) != u'/' && html.at(i) != u'>')
        ++i;
    return i;
}

// Where the raw text of that element ends: the start of its end tag, or -1 for none.
qsizetype rawTextEnd(const QString &html, qsizetype from, const QString &name)
{
    const QString endTag = u"</"_s + name;
    for (qsizetype at = html.indexOf(endTag, from, Qt::CaseInsensitive); at >= 0;
         at = html.indexOf(endTag, at + 1, Qt::CaseInsensitive)) {
        const qsizetype after = at + endTag.size();
        if (after >= html.size() || isTagSpace(html.at(after)) || html.at(after) == u'/' || html.at(after) == u'>')
            return at;
    }
    return -1;
}

} // namespace

bool HtmlNestingDepth::exceeds(const QString &html, int bound)
{
    Builder builder(bound);
    const qsizetype size = html.size();
    qsizetype i = 0;
    while (i < size && !builder.over()) {
        const qsizetype open = html.indexOf(u'<', i);
        if (open != i) {
            builder.text();
            if (open < 0)
                break;
            i = open;
            continue;
        }
        if (i + 1 >= size) {
            builder.text();
            break;
        }
        const QChar next = html.at(i + 1);
        if (next == u'!' && QStringView(html).sliced(i).startsWith(u"<!--")) {
            // "<!-->" and "<!--->" end where they start.
            const qsizetype end = html.indexOf(u"-->"_s, i + 2);
            if (end < 0)
                break;
            i = end + 3;
        } else if (next == u'!' || next == u'?' || (next == u'/' && (i + 2 >= size || !isAsciiLetter(html.at(i + 2))))) {
            const qsizetype end = html.indexOf(u'>', i + 2);
            if (end < 0)
                break;
            i = end + 1;
        } else if (next == u'/') {
            const qsizetype nameFrom = i + 2;
            const qsizetype nameTo = nameEnd(html, nameFrom);
            const qsizetype end = tagEnd(html, nameTo, nullptr);
            if (end < 0)
                break;
            builder.endTag(html.sliced(nameFrom, nameTo - nameFrom).toLower());
            i = end;
        } else if (isAsciiLetter(next)) {
            const qsizetype nameFrom = i + 1;
            const qsizetype nameTo = nameEnd(html, nameFrom);
            bool selfClosing = false;
            const qsizetype end = tagEnd(html, nameTo, &selfClosing);
            if (end < 0)
                break;
            const QString name = html.sliced(nameFrom, nameTo - nameFrom).toLower();
            i = end;
            if (name == u"plaintext"_s) {
                builder.startTag(name, QString(), false);
                break;
            }
            builder.startTag(name, html.sliced(nameTo, end - 1 - nameTo), selfClosing);
            if (isRawText(name)) {
                // What lies inside is no markup, up to the element's own end tag.
                const qsizetype close = rawTextEnd(html, i, name);
                if (close < 0)
                    break;
                const qsizetype closeEnd = tagEnd(html, close + 2 + name.size(), nullptr);
                if (closeEnd < 0)
                    break;
                builder.endTag(name);
                i = closeEnd;
            }
        } else {
            builder.text();
            ++i;
        }
    }
    return builder.over();
}

} // namespace quillora
