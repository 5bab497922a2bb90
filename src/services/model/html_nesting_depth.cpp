#include "services/model/html_nesting_depth.h"

#include <QHash>
#include <QList>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// Tags the rules below name one by one; every other known tag has a number after these.
enum Tag : int {
    Unknown, Html, Head, Body, P, Li, Dd, Dt, A, Nobr, Option, Optgroup, Svg, Math, Table, Tbody,
    Thead, Tfoot, Tr, Td, Th, Template, Br, Plaintext, Address, Div, Button, Ol, Ul, Applet, Caption,
    Marquee, Object, Colgroup, Form, Col, Select, FirstOther
};

enum Flag : int {
    Void = 1 << 0,
    ReopensFormatting = 1 << 1, // a void element before which closed formatting is opened again
    RawText = 1 << 2,           // text to its own end tag: it opens and closes as one
    Formatting = 1 << 3,
    Special = 1 << 4,           // an end tag of another name does not close past it
    ClosesParagraph = 1 << 5,
    Heading = 1 << 6,
    TablePart = 1 << 7,
    Marker = 1 << 8,            // what is opened inside it is not opened again outside
    BoundsScope = 1 << 9,
    BoundsTableScope = 1 << 10,
    BreaksOutOfForeign = 1 << 11, // closes the svg or math it meets
    IntegrationPoint = 1 << 12,   // an svg or math element whose content is HTML again
};

struct Tags {
    QHash<QString, int> ids;
    QList<int> flags;

    Tags()
    {
        const std::pair<const char16_t *, Tag> named[] = {
            {u"html", Html}, {u"head", Head}, {u"body", Body}, {u"p", P}, {u"li", Li}, {u"dd", Dd},
            {u"dt", Dt}, {u"a", A}, {u"nobr", Nobr}, {u"option", Option}, {u"optgroup", Optgroup},
            {u"svg", Svg}, {u"math", Math}, {u"table", Table}, {u"tbody", Tbody}, {u"thead", Thead},
            {u"tfoot", Tfoot}, {u"tr", Tr}, {u"td", Td}, {u"th", Th}, {u"template", Template}, {u"br", Br},
            {u"plaintext", Plaintext}, {u"address", Address}, {u"div", Div}, {u"button", Button},
            {u"ol", Ol}, {u"ul", Ul}, {u"applet", Applet}, {u"caption", Caption}, {u"marquee", Marquee},
            {u"object", Object}, {u"colgroup", Colgroup}, {u"form", Form}, {u"col", Col},
            {u"select", Select}};
        flags.resize(FirstOther);
        for (const auto &[name, tag] : named)
            ids.insert(QString::fromUtf16(name), tag);
        mark({u"area", u"base", u"basefont", u"bgsound", u"br", u"col", u"embed", u"frame", u"hr",
              u"image", u"img", u"input", u"keygen", u"link", u"meta", u"param", u"source", u"track", u"wbr"},
             Void);
        mark({u"area", u"br", u"embed", u"image", u"img", u"input", u"keygen", u"wbr"}, ReopensFormatting);
        mark({u"script", u"style", u"xmp", u"iframe", u"noembed", u"noframes", u"textarea", u"title"}, RawText);
        mark({u"a", u"b", u"big", u"code", u"em", u"font", u"i", u"nobr", u"s", u"small", u"strike",
              u"strong", u"tt", u"u"},
             Formatting);
        mark({u"address", u"applet", u"area", u"article", u"aside", u"base", u"basefont", u"bgsound",
              u"blockquote", u"body", u"br", u"button", u"caption", u"center", u"col", u"colgroup", u"dd",
              u"details", u"dir", u"div", u"dl", u"dt", u"embed", u"fieldset", u"figcaption", u"figure",
              u"footer", u"form", u"frame", u"frameset", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6", u"head",
              u"header", u"hgroup", u"hr", u"html", u"iframe", u"img", u"input", u"keygen", u"li", u"link",
              u"listing", u"main", u"marquee", u"menu", u"meta", u"nav", u"noembed", u"noframes",
              u"noscript", u"object", u"ol", u"p", u"param", u"plaintext", u"pre", u"script", u"section",
              u"select", u"source", u"style", u"summary", u"table", u"tbody", u"td", u"template",
              u"textarea", u"tfoot", u"th", u"thead", u"title", u"tr", u"track", u"ul", u"wbr", u"xmp"},
             Special);
        mark({u"address", u"article", u"aside", u"blockquote", u"center", u"details", u"dialog", u"dir",
              u"div", u"dl", u"fieldset", u"figcaption", u"figure", u"footer", u"form", u"h1", u"h2", u"h3",
              u"h4", u"h5", u"h6", u"header", u"hgroup", u"listing", u"main", u"menu", u"nav", u"ol", u"p",
              u"plaintext", u"pre", u"section", u"summary", u"ul", u"xmp"},
             ClosesParagraph);
        mark({u"h1", u"h2", u"h3", u"h4", u"h5", u"h6"}, Heading);
        mark({u"caption", u"colgroup", u"tbody", u"thead", u"tfoot", u"tr", u"td", u"th"}, TablePart);
        mark({u"applet", u"caption", u"marquee", u"object", u"td", u"template", u"th"}, Marker);
        mark({u"applet", u"caption", u"html", u"marquee", u"object", u"table", u"td", u"template", u"th"},
             BoundsScope);
        mark({u"html", u"table", u"template"}, BoundsTableScope);
        mark({u"b", u"big", u"blockquote", u"body", u"br", u"center", u"code", u"dd", u"div", u"dl", u"dt",
              u"em", u"embed", u"h1", u"h2", u"h3", u"h4", u"h5", u"h6", u"head", u"hr", u"i", u"img", u"li",
              u"listing", u"menu", u"meta", u"nobr", u"ol", u"p", u"pre", u"ruby", u"s", u"small", u"span",
              u"strong", u"strike", u"sub", u"sup", u"table", u"tt", u"u", u"ul", u"var"},
             BreaksOutOfForeign);
        // As svg or math elements these are integration points, special and bounds of scope.
        mark({u"mi", u"mo", u"mn", u"ms", u"mtext", u"annotation-xml", u"foreignobject", u"desc", u"title"},
             IntegrationPoint);
    }

    void mark(std::initializer_list<const char16_t *> names, int flag)
    {
        for (const char16_t *name : names) {
            const QString key = QString::fromUtf16(name);
            auto found = ids.find(key);
            if (found == ids.end()) {
                found = ids.insert(key, int(flags.size()));
                flags.append(0);
            }
            flags[found.value()] |= flag;
        }
    }
};

const Tags &tags()
{
    static const Tags table;
    return table;
}

enum class Scope { Default, Button, ListItem, Table, Anywhere };

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isTagSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// The stack of open elements and the list of formatting elements, kept as the tree builder
// keeps them, over tag numbers only.
class Builder {
public:
    explicit Builder(int bound) : m_bound(bound), m_flags(tags().flags) {}

    bool over() const { return m_over; }

    // The number of a tag name (its letters in lower case); names unknown to the parser get
    // numbers of their own, the same for the same name.
    int tagOf(const QString &name)
    {
        const auto known = tags().ids.constFind(name);
        if (known != tags().ids.cend())
            return known.value();
        const auto seen = m_unknown.constFind(name);
        if (seen != m_unknown.cend())
            return seen.value();
        const int tag = int(m_flags.size() + m_unknown.size());
        m_unknown.insert(name, tag);
        return tag;
    }

    void text()
    {
        if (!inForeignContent())
            reopenFormatting();
    }

    // Whether the element a tag would go into is an svg or math one, where tags open as
    // written and the rules below do not hold.
    bool inForeignContent() const
    {
        return !m_stack.isEmpty() && m_stack.last().foreign && !(flagsOf(m_stack.last().tag) & IntegrationPoint);
    }

    void startTag(int tag, QStringView attributes, bool selfClosing)
    {
        const int flags = flagsOf(tag);
        if (inForeignContent()) {
            if (!(flags & BreaksOutOfForeign)) {
                pushForeign(tag, selfClosing);
                return;
            }
            while (inForeignContent())
                popOne();
        }
        if (flags & Void) {
            if (flags & ReopensFormatting)
                reopenFormatting();
            // A column right inside a table opens the column group it implies.
            if (tag == Col && top() == Table)
                push(Colgroup);
            pushAndPop(tag);
            return;
        }
        // A select inside a select closes it.
        if (tag == Select) {
            const qsizetype open = find(Select, Scope::Default);
            if (open >= 0) {
                popTo(open);
                return;
            }
        }
        // The document's own elements are opened once, whatever the text repeats.
        if (tag == Html || tag == Head || tag == Body)
            return;
        if (tag == Svg || tag == Math) {
            reopenFormatting();
            pushForeign(tag, selfClosing);
            return;
        }
        // A form inside a form is dropped; the first stays the form until its end tag.
        if (tag == Form && m_formOpen)
            return;
        if (tag == Form)
            m_formOpen = true;
        if (flags & TablePart) {
            tablePart(tag);
            return;
        }
        if (tag == Li || tag == Dd || tag == Dt) {
            closeListItem(tag);
            closeParagraph();
        } else if (flags & ClosesParagraph) {
            closeParagraph();
            if ((flags & Heading) && !m_stack.isEmpty() && (flagsOf(m_stack.last().tag) & Heading))
                popOne();
        } else if (tag == Option || tag == Optgroup) {
            if (top() == Option)
                popOne();
            // Only inside a select does an optgroup close the one before it (the select's own
            // child); anywhere else optgroups nest.
            if (tag == Optgroup && top() == Optgroup && m_stack.size() >= 2
                && m_stack.at(m_stack.size() - 2).tag == Select)
                popOne();
        }
        if (flags & Formatting) {
            reopenFormatting();
            if (tag == A || tag == Nobr) {
                closeOpenFormatting(tag);
                reopenFormatting();
            }
            addFormatting(tag, attributes);
            return;
        }
        if (!(flags & Special))
            reopenFormatting();
        push(tag);
        if (flags & Marker)
            m_list.append({0, 0, QString(), true, false});
    }

    void endTag(int tag)
    {
        if (!m_stack.isEmpty() && m_stack.last().foreign) {
            // The nearest svg or math element of the name closes; met first, an HTML element
            // takes the tag by the rules below.
            for (qsizetype i = m_stack.size(); i > 0; --i) {
                if (m_stack.at(i - 1).tag == tag) {
                    popTo(i - 1);
                    return;
                }
                if (i == 1 || !m_stack.at(i - 2).foreign)
                    break;
            }
        }
        const int flags = flagsOf(tag);
        if (tag == Body || tag == Html || tag == Br)
            return;
        if (tag == Form) {
            // Only the form itself leaves the stack; what it holds stays open inside it, so
            // the form is counted on.
            m_formOpen = false;
            return;
        }
        if (tag == P) {
            // Without an open paragraph the parser makes an empty one.
            const qsizetype paragraph = find(tag, Scope::Button);
            if (paragraph < 0)
                pushAndPop(tag);
            popTo(paragraph);
        } else if (tag == Li) {
            popTo(find(tag, Scope::ListItem));
        } else if (flags & Heading) {
            popTo(findIf([this](int open) { return (flagsOf(open) & Heading) != 0; }, Scope::Default));
        } else if (flags & Formatting) {
            closeFormatting(tag);
        } else if ((flags & TablePart) || tag == Table) {
            popTo(find(tag, Scope::Table));
        } else if (tag == Template) {
            popTo(find(tag, Scope::Anywhere));
        } else if (flags & Special) {
            popTo(find(tag, Scope::Default));
        } else {
            closeOrdinary(tag);
        }
    }

private:
    struct Open {
        int tag;
        int entry = 0; // its formatting entry, 0 for none
        bool foreign = false; // an svg or math element
    };
    struct Entry {
        int id = 0;
        int tag = 0;
        QString key; // tag and attributes: three alike are the most kept
        bool marker = false;
        bool open = true;
    };

    int flagsOf(int tag) const { return tag < m_flags.size() ? m_flags.at(tag) : 0; }

    bool isSpecial(const Open &open) const
    {
        return flagsOf(open.tag) & (open.foreign ? IntegrationPoint : Special);
    }

    int top() const { return m_stack.isEmpty() ? Unknown : m_stack.last().tag; }

    bool boundsScope(const Open &open, Scope scope) const
    {
        const int tag = open.tag;
        if (scope == Scope::Anywhere)
            return false;
        if (open.foreign)
            return scope != Scope::Table && (flagsOf(tag) & IntegrationPoint);
        const int flags = flagsOf(tag);
        switch (scope) {
        case Scope::Table:
            return flags & BoundsTableScope;
        case Scope::Button:
            return (flags & BoundsScope) || tag == Button;
        case Scope::ListItem:
            return (flags & BoundsScope) || tag == Ol || tag == Ul;
        case Scope::Default:
        case Scope::Anywhere:
            break;
        }
        return flags & BoundsScope;
    }

    void push(int tag, int entry = 0, bool foreign = false)
    {
        m_stack.append({tag, entry, foreign});
        count(m_stack.last(), 1);
        if (m_stack.size() > m_bound)
            m_over = true;
    }

    // How many HTML elements of each tag are open: a rule looking for one that is not open
    // needs no walk of the stack.
    void count(const Open &open, int change)
    {
        if (open.foreign)
            return;
        if (open.tag >= m_open.size())
            m_open.resize(open.tag + 1);
        m_open[open.tag] += change;
    }

    bool isOpen(int tag) const { return tag < m_open.size() && m_open.at(tag) > 0; }

    void eraseAt(qsizetype index)
    {
        count(m_stack.at(index), -1);
        m_stack.removeAt(index);
    }

    void pushForeign(int tag, bool selfClosing)
    {
        push(tag, 0, true);
        if (selfClosing)
            popOne();
    }

    // An element opened and closed at once: void, self-closing or made for a stray end tag.
    void pushAndPop(int tag)
    {
        push(tag);
        popOne();
    }

    void popOne()
    {
        const Open open = m_stack.takeLast();
        count(open, -1);
        if (open.entry != 0) {
            if (Entry *entry = entryById(open.entry))
                entry->open = false;
        }
        if (flagsOf(open.tag) & Marker) {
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
            // The rules name HTML elements; an svg or math one of the name is none of them.
            const Open &open = m_stack.at(i - 1);
            if (!open.foreign && match(open.tag))
                return i - 1;
            if (boundsScope(open, scope))
                return -1;
        }
        return -1;
    }

    qsizetype find(int tag, Scope scope) const
    {
        if (!isOpen(tag))
            return -1;
        return findIf([tag](int open) { return open == tag; }, scope);
    }

    void closeParagraph() { popTo(find(P, Scope::Button)); }

    void closeListItem(int tag)
    {
        if (tag == Li ? !isOpen(Li) : !(isOpen(Dd) || isOpen(Dt)))
            return;
        for (qsizetype i = m_stack.size(); i > 0; --i) {
            const int open = m_stack.at(i - 1).tag;
            if (tag == Li ? open == Li : (open == Dd || open == Dt)) {
                popTo(i - 1);
                return;
            }
            if (isSpecial(m_stack.at(i - 1)) && open != Address && open != Div && open != P)
                return;
        }
    }

    // A cell, row or row group: opened inside a table only (elsewhere the parser drops the
    // tag), after closing the cell, row or group it ends, with the rows and bodies it implies.
    void tablePart(int tag)
    {
        // Inside a template, among its rows and cells, they need no table.
        const auto isCell = [](int open) { return open == Td || open == Th; };
        const bool cellOpen = isOpen(Td) || isOpen(Th);
        if (find(Table, Scope::Table) < 0
            && (find(Template, Scope::Table) < 0
                || !(top() == Template || (flagsOf(top()) & TablePart) || (cellOpen && findIf(isCell, Scope::Table) >= 0))))
            return;
        if (cellOpen)
            popTo(findIf(isCell, Scope::Table));
        const bool cell = tag == Td || tag == Th;
        const bool row = tag == Tr;
        while (!m_stack.isEmpty()) {
            const int current = top();
            if (current == Table || current == Template)
                break;
            const bool group = current == Tbody || current == Thead || current == Tfoot;
            if ((cell && (current == Tr || group)) || (row && group))
                break;
            popOne();
        }
        if (cell || row) {
            if (top() == Table)
                push(Tbody);
            if (cell && top() != Tr && top() != Template)
                push(Tr);
        }
        push(tag);
        if (flagsOf(tag) & Marker)
            m_list.append({0, 0, QString(), true, false});
    }

    Entry *entryById(int id)
    {
        for (qsizetype i = m_list.size(); i > 0; --i) {
            if (m_list[i - 1].id == id)
                return &m_list[i - 1];
        }
        return nullptr;
    }

    // The last formatting entry of that tag since the last marker.
    qsizetype lastEntry(int tag) const
    {
        for (qsizetype i = m_list.size(); i > 0; --i) {
            const Entry &entry = m_list.at(i - 1);
            if (entry.marker)
                return -1;
            if (entry.tag == tag)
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

    void addFormatting(int tag, QStringView attributes)
    {
        const QString key = attributes.toString().simplified();
        int alike = 0;
        qsizetype earliest = -1;
        for (qsizetype i = m_list.size(); i > 0 && !m_list.at(i - 1).marker; --i) {
            const Entry &entry = m_list.at(i - 1);
            if (entry.tag == tag && entry.key == key) {
                ++alike;
                earliest = i - 1;
            }
        }
        if (alike >= 3)
            m_list.removeAt(earliest);
        const int id = ++m_lastId;
        m_list.append({id, tag, key, false, true});
        push(tag, id);
    }

    // The formatting elements a block closed since the last marker are opened again, in order.
    void reopenFormatting()
    {
        qsizetype first = m_list.size();
        while (first > 0 && !m_list.at(first - 1).marker && !m_list.at(first - 1).open)
            --first;
        for (qsizetype i = first; i < m_list.size() && !m_over; ++i) {
            m_list[i].open = true;
            push(m_list.at(i).tag, m_list.at(i).id);
        }
    }

    // A start tag of a that meets an a still open closes it first (nobr likewise).
    void closeOpenFormatting(int tag)
    {
        const qsizetype at = lastEntry(tag);
        if (at < 0)
            return;
        const int id = m_list.at(at).id;
        closeFormatting(tag);
        if (entryById(id) == nullptr)
            return;
        removeEntry(id);
        for (qsizetype i = m_stack.size(); i > 0; --i) {
            if (m_stack.at(i - 1).entry == id) {
                eraseAt(i - 1);
                return;
            }
        }
    }

    // The end tag of a formatting element (the adoption agency, as it changes the depth): the
    // element leaves the stack; what a block inside it holds stays open, the rest above it
    // closes and is opened again at the next text.
    void closeFormatting(int tag)
    {
        const qsizetype at = lastEntry(tag);
        if (at < 0) {
            closeOrdinary(tag);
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
            if (boundsScope(open, Scope::Default))
                return; // not in scope: the tag is dropped
            if (lastBlock < 0 && isSpecial(open))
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
            eraseAt(element);
        }
        removeEntry(id);
    }

    // Any other end tag closes the nearest element of its name unless a special element lies
    // above it.
    void closeOrdinary(int tag)
    {
        for (qsizetype i = m_stack.size(); i > 0; --i) {
            if (!m_stack.at(i - 1).foreign && m_stack.at(i - 1).tag == tag) {
                popTo(i - 1);
                return;
            }
            if (isSpecial(m_stack.at(i - 1)))
                return;
        }
    }

    int m_bound;
    const QList<int> &m_flags;
    bool m_over = false;
    QList<Open> m_stack;
    QList<int> m_open;
    QList<Entry> m_list;
    QHash<QString, int> m_unknown;
    int m_lastId = 0;
    bool m_formOpen = false;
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
            builder.endTag(builder.tagOf(html.sliced(nameFrom, nameTo - nameFrom).toLower()));
            i = end;
        } else if (isAsciiLetter(next)) {
            const qsizetype nameFrom = i + 1;
            const qsizetype nameTo = nameEnd(html, nameFrom);
            bool selfClosing = false;
            const qsizetype end = tagEnd(html, nameTo, &selfClosing);
            if (end < 0)
                break;
            const QString name = html.sliced(nameFrom, nameTo - nameFrom).toLower();
            const int tag = builder.tagOf(name);
            const bool foreign = builder.inForeignContent();
            i = end;
            builder.startTag(tag, QStringView(html).sliced(nameTo, end - 1 - nameTo), selfClosing);
            if (tag == Plaintext)
                break;
            if (!foreign && (tags().flags.value(tag) & RawText)) {
                // What lies inside is no markup, up to the element's own end tag.
                const qsizetype close = rawTextEnd(html, i, name);
                if (close < 0)
                    break;
                const qsizetype closeEnd = tagEnd(html, close + 2 + name.size(), nullptr);
                if (closeEnd < 0)
                    break;
                builder.endTag(tag);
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
