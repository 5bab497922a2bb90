#include "services/model/html_tree.h"

#include <QStringDecoder>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#if defined(__linux__)
#include <atomic>
#include <csignal>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace quillora {

// Every block the parser takes, linked so that a parse given up midway can free them all:
// the parser is left by a long jump out of its allocator, and what it held is found here.
struct HtmlTree::Arena {
    struct alignas(std::max_align_t) Block {
        Block *previous;
        Block *next;
    };
    Block blocks{&blocks, &blocks};
    // While armed, the allocator looks at the thread's processor time now and then and
    // jumps out once it passes the deadline.
    bool armed = false;
    qint64 deadline = 0;
    unsigned sinceLook = 0;
#if defined(__linux__)
    // The parser also runs long stretches without taking a block (each character of a text
    // run walks the stack of open elements, seconds for a deep stack and a long run), so a
    // timer of the thread's processor time interrupts it there too. Within the allocator the
    // list of blocks may be mid-change: the interrupt only marks the budget spent, and the
    // allocator jumps once the list is whole again.
    volatile std::sig_atomic_t inAllocator = 0;
    volatile std::sig_atomic_t spent = 0;
    sigjmp_buf escape;
#else
    std::jmp_buf escape;
#endif

    ~Arena()
    {
        while (blocks.next != &blocks) {
            Block *block = blocks.next;
            blocks.next = block->next;
            std::free(block);
        }
    }
};

namespace {

// Often enough that the parser's longest stretch between two blocks (a walk of its stack per
// tag) stays far below a millisecond; rare enough that the clock costs nothing measurable.
constexpr unsigned kBlocksBetweenLooks = 64;

qint64 threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

[[noreturn]] void escapeParse(HtmlTree::Arena *arena)
{
#if defined(__linux__)
    siglongjmp(arena->escape, 1);
#else
    std::longjmp(arena->escape, 1);
#endif
}

#if defined(__linux__)
// The parse running on this thread, for the interrupt of its processor-time timer.
thread_local HtmlTree::Arena *volatile tParsing = nullptr;

void onBudgetSpent(int)
{
    HtmlTree::Arena *arena = tParsing;
    if (!arena || !arena->armed)
        return;
    if (arena->inAllocator) {
        arena->spent = 1;
        return;
    }
    // Outside the allocator the parser touches only its own blocks, all of which the arena
    // frees: nothing it leaves half-done outlives the jump.
    siglongjmp(arena->escape, 1);
}

// The signal the timer sends, or 0 when another part of the process already handles it (the
// allocator's own look at the clock then remains the only bound).
int budgetSignal()
{
    static const int signal = [] {
        const int candidate = SIGRTMIN + 3;
        struct sigaction existing {};
        if (sigaction(candidate, nullptr, &existing) != 0 || existing.sa_handler != SIG_DFL)
            return 0;
        struct sigaction action {};
        action.sa_handler = onBudgetSpent;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        return sigaction(candidate, &action, nullptr) == 0 ? candidate : 0;
    }();
    return signal;
}

// A one-shot timer of this thread's processor time that interrupts the parse at its deadline.
class BudgetTimer {
public:
    BudgetTimer(HtmlTree::Arena *arena, qint64 nanoseconds)
    {
        const int signal = budgetSignal();
        if (signal == 0)
            return;
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = signal;
        event._sigev_un._tid = gettid();
        if (timer_create(CLOCK_THREAD_CPUTIME_ID, &event, &m_timer) != 0)
            return;
        m_created = true;
        tParsing = arena;
        itimerspec when{};
        const qint64 wait = std::max<qint64>(nanoseconds, 1);
        when.it_value.tv_sec = time_t(wait / 1000000000);
        when.it_value.tv_nsec = long(wait % 1000000000);
        timer_settime(m_timer, 0, &when, nullptr);
    }
    ~BudgetTimer()
    {
        // A signal still on its way finds no parse and returns.
        tParsing = nullptr;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (m_created)
            timer_delete(m_timer);
    }
    BudgetTimer(const BudgetTimer &) = delete;
    BudgetTimer &operator=(const BudgetTimer &) = delete;

private:
    timer_t m_timer{};
    bool m_created = false;
};
#endif

// Marks the arena's list of blocks as changing, so that an interrupt waits for it to be whole.
class AllocatorSection {
public:
    explicit AllocatorSection(HtmlTree::Arena *arena) : m_arena(arena)
    {
#if defined(__linux__)
        m_arena->inAllocator = 1;
        std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
    }
    // Whether the budget ran out meanwhile.
    bool leave()
    {
#if defined(__linux__)
        std::atomic_signal_fence(std::memory_order_seq_cst);
        m_arena->inAllocator = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        return m_arena->armed && m_arena->spent;
#else
        return false;
#endif
    }

private:
    HtmlTree::Arena *m_arena;
};

void *allocate(void *userdata, size_t size)
{
    auto *arena = static_cast<HtmlTree::Arena *>(userdata);
    if (arena->armed && ++arena->sinceLook >= kBlocksBetweenLooks) {
        arena->sinceLook = 0;
        if (threadCpuNanoseconds() > arena->deadline)
            escapeParse(arena);
    }
    AllocatorSection section(arena);
    auto *block = static_cast<HtmlTree::Arena::Block *>(std::malloc(sizeof(HtmlTree::Arena::Block) + size));
    if (block) {
        block->previous = &arena->blocks;
        block->next = arena->blocks.next;
        arena->blocks.next->previous = block;
        arena->blocks.next = block;
    }
    const bool spent = section.leave();
    if (!block) {
        if (arena->armed)
            escapeParse(arena);
        std::abort();
    }
    if (spent)
        escapeParse(arena);
    return block + 1;
}

void deallocate(void *userdata, void *pointer)
{
    if (!pointer)
        return;
    auto *arena = static_cast<HtmlTree::Arena *>(userdata);
    AllocatorSection section(arena);
    auto *block = static_cast<HtmlTree::Arena::Block *>(pointer) - 1;
    block->previous->next = block->next;
    block->next->previous = block->previous;
    std::free(block);
    if (section.leave())
        escapeParse(arena);
}

GumboOptions parseOptions(HtmlTree::Arena *arena)
{
    GumboOptions options = kGumboDefaultOptions;
    // The parse errors are never read; a broken answer would otherwise fill memory with them.
    options.max_errors = 0;
    options.allocator = allocate;
    options.deallocator = deallocate;
    options.userdata = arena;
    return options;
}

// The parse, or null when the budget ran out. Nothing here but the jump's landing, so that
// no object of this frame is in the middle of anything when the parser is left; the parse is
// disarmed here too, so that no jump can come once this frame is gone.
GumboOutput *parseWithin(const GumboOptions *options, HtmlTree::Arena *arena, const char *data, size_t size)
{
#if defined(__linux__)
    if (sigsetjmp(arena->escape, 1) != 0)
        return nullptr;
#else
    if (setjmp(arena->escape) != 0)
        return nullptr;
#endif
    GumboOutput *output = gumbo_parse_with_options(options, data, size);
#if defined(__linux__)
    tParsing = nullptr;
    std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
    arena->armed = false;
    return output;
}

QString fromPiece(const char *data, size_t length)
{
    return QString::fromUtf8(data, qsizetype(length));
}

QString fromText(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

bool isVoid(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_AREA: case GUMBO_TAG_BASE: case GUMBO_TAG_BASEFONT: case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR: case GUMBO_TAG_COL: case GUMBO_TAG_EMBED: case GUMBO_TAG_FRAME:
    case GUMBO_TAG_HR: case GUMBO_TAG_IMG: case GUMBO_TAG_INPUT: case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK: case GUMBO_TAG_META: case GUMBO_TAG_PARAM: case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK: case GUMBO_TAG_WBR:
        return true;
    default:
        return false;
    }
}

bool isRawText(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_STYLE: case GUMBO_TAG_SCRIPT: case GUMBO_TAG_XMP: case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED: case GUMBO_TAG_NOFRAMES: case GUMBO_TAG_PLAINTEXT:
        return true;
    default:
        return false;
    }
}

// Elements whose content the page does not show.
bool isHidden(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_HEAD: case GUMBO_TAG_SCRIPT: case GUMBO_TAG_STYLE: case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_TITLE:
        return true;
    default:
        return false;
    }
}

// Elements that show something of their own without words.
bool isShownObject(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_IMG: case GUMBO_TAG_SVG: case GUMBO_TAG_VIDEO: case GUMBO_TAG_AUDIO:
    case GUMBO_TAG_CANVAS: case GUMBO_TAG_IFRAME: case GUMBO_TAG_OBJECT: case GUMBO_TAG_EMBED:
    case GUMBO_TAG_INPUT: case GUMBO_TAG_SELECT: case GUMBO_TAG_TEXTAREA:
        return true;
    default:
        return false;
    }
}

QString tagName(const GumboNode *node)
{
    const GumboElement &element = node->v.element;
    if (element.tag != GUMBO_TAG_UNKNOWN) {
        if (element.tag_namespace == GUMBO_NAMESPACE_SVG && element.original_tag.length > 0) {
            GumboStringPiece original = element.original_tag;
            gumbo_tag_from_original_text(&original);
            if (const char *svgName = gumbo_normalize_svg_tagname(&original))
                return QString::fromLatin1(svgName);
        }
        return QString::fromLatin1(gumbo_normalized_tagname(element.tag));
    }
    GumboStringPiece original = element.original_tag;
    gumbo_tag_from_original_text(&original);
    const QString name = fromPiece(original.data, original.length);
    return element.tag_namespace == GUMBO_NAMESPACE_HTML ? name.toLower() : name;
}

QString attributeName(const GumboAttribute *attribute)
{
    const QString name = fromText(attribute->name);
    switch (attribute->attr_namespace) {
    case GUMBO_ATTR_NAMESPACE_XLINK:
        return u"xlink:"_s + name;
    case GUMBO_ATTR_NAMESPACE_XML:
        return u"xml:"_s + name;
    case GUMBO_ATTR_NAMESPACE_XMLNS:
        return name == u"xmlns"_s ? name : u"xmlns:"_s + name;
    default:
        return name;
    }
}

void appendEscaped(QString &out, const QString &text, bool attribute)
{
    out.reserve(out.size() + text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += u"&amp;"_s; break;
        case 0x00A0: out += u"&nbsp;"_s; break;
        case u'<': out += u"&lt;"_s; break;
        case u'>': out += u"&gt;"_s; break;
        case u'"':
            if (attribute) {
                out += u"&quot;"_s;
                break;
            }
            out += c;
            break;
        default: out += c;
        }
    }
}

const GumboVector &childVector(const GumboNode *node)
{
    return node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
}

bool hasChildren(const GumboNode *node)
{
    return node->type == GUMBO_NODE_DOCUMENT || node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

void appendStartTag(QString &out, const GumboNode *node)
{
    out += u'<';
    out += tagName(node);
    const GumboVector &attributes = node->v.element.attributes;
    for (unsigned i = 0; i < attributes.length; ++i) {
        const auto *attribute = static_cast<const GumboAttribute *>(attributes.data[i]);
        out += u' ';
        out += attributeName(attribute);
        out += u"=\""_s;
        appendEscaped(out, fromText(attribute->value), true);
        out += u'"';
    }
    out += u'>';
}

void appendLeaf(QString &out, const GumboNode *node)
{
    switch (node->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE: {
        const GumboNode *parent = node->parent;
        const bool raw = parent && (parent->type == GUMBO_NODE_ELEMENT) && parent->v.element.tag_namespace == GUMBO_NAMESPACE_HTML
                         && isRawText(parent->v.element.tag);
        if (raw)
            out += fromText(node->v.text.text);
        else
            appendEscaped(out, fromText(node->v.text.text), false);
        break;
    }
    case GUMBO_NODE_CDATA:
        out += u"<![CDATA["_s + fromText(node->v.text.text) + u"]]>"_s;
        break;
    case GUMBO_NODE_COMMENT:
        out += u"<!--"_s + fromText(node->v.text.text) + u"-->"_s;
        break;
    default:
        break;
    }
}

} // namespace

HtmlTree::HtmlTree(const QString &html) : m_utf8(html.toUtf8())
{
    parse(budgetFor(m_utf8.size()));
}

HtmlTree::HtmlTree(const QString &html, std::chrono::microseconds cpuBudget) : m_utf8(html.toUtf8())
{
    parse(cpuBudget);
}

void HtmlTree::parse(std::chrono::microseconds cpuBudget)
{
    m_arena = std::make_unique<Arena>();
    const GumboOptions options = parseOptions(m_arena.get());
    const qint64 budget = qint64(cpuBudget.count()) * 1000;
    m_arena->deadline = threadCpuNanoseconds() + budget;
    m_arena->armed = true;
    {
#if defined(__linux__)
        const BudgetTimer timer(m_arena.get(), budget);
#endif
        m_output = parseWithin(&options, m_arena.get(), m_utf8.constData(), size_t(m_utf8.size()));
    }
    m_arena->armed = false;
    if (!m_output) {
        m_complete = false;
        m_arena = std::make_unique<Arena>();
        const GumboOptions empty = parseOptions(m_arena.get());
        m_output = gumbo_parse_with_options(&empty, "", 0);
    }
}

HtmlTree::~HtmlTree()
{
    const GumboOptions options = parseOptions(m_arena.get());
    gumbo_destroy_output(&options, m_output);
}

QString HtmlTree::fromUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

std::chrono::microseconds HtmlTree::budgetFor(qsizetype bytes)
{
    // The slowest texts nested no deeper than a browser builds its tree cost the parser under
    // a microsecond a byte; the base covers the small texts' fixed costs.
    return std::chrono::microseconds(100000 + 2 * std::max<qsizetype>(bytes, 0));
}

const GumboNode *HtmlTree::childOfRoot(GumboTag tag) const
{
    for (const GumboNode *child : children(htmlElement())) {
        if (isElement(child) && child->v.element.tag == tag)
            return child;
    }
    return nullptr;
}

bool HtmlTree::isWholeDocument() const
{
    if (htmlElement()->v.element.original_tag.length > 0)
        return true;
    for (const GumboTag tag : {GUMBO_TAG_HEAD, GUMBO_TAG_BODY}) {
        const GumboNode *node = childOfRoot(tag);
        if (node && node->v.element.original_tag.length > 0)
            return true;
    }
    return false;
}

bool HtmlTree::isElement(const GumboNode *node)
{
    return node && (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE);
}

bool HtmlTree::hasClass(const GumboNode *node, GumboTag tag, const char *classValue)
{
    if (!isElement(node) || node->v.element.tag != tag)
        return false;
    const GumboAttribute *attribute = gumbo_get_attribute(&node->v.element.attributes, "class");
    return attribute && std::strcmp(attribute->value, classValue) == 0;
}

QList<const GumboNode *> HtmlTree::children(const GumboNode *node)
{
    QList<const GumboNode *> result;
    if (!node || !hasChildren(node))
        return result;
    const GumboVector &vector = childVector(node);
    result.reserve(qsizetype(vector.length));
    for (unsigned i = 0; i < vector.length; ++i)
        result.append(static_cast<const GumboNode *>(vector.data[i]));
    return result;
}

QString HtmlTree::visibleText(const GumboNode *node, const QSet<const GumboNode *> &skipped)
{
    QString text;
    QList<const GumboNode *> pending{node};
    while (!pending.isEmpty()) {
        const GumboNode *current = pending.takeLast();
        if (!current || skipped.contains(current))
            continue;
        if (current->type == GUMBO_NODE_TEXT || current->type == GUMBO_NODE_CDATA) {
            text += fromText(current->v.text.text);
            text += u' ';
            continue;
        }
        if (!hasChildren(current))
            continue;
        if (current->type != GUMBO_NODE_DOCUMENT) {
            const GumboTag tag = current->v.element.tag;
            if (isHidden(tag))
                continue;
            if (isShownObject(tag)) {
                text += u"\uFFFC "_s;
                continue;
            }
        }
        const GumboVector &vector = childVector(current);
        for (unsigned i = vector.length; i > 0; --i)
            pending.append(static_cast<const GumboNode *>(vector.data[i - 1]));
    }
    return text.simplified();
}

QString HtmlTree::serialize(const QList<const GumboNode *> &nodes, const QSet<const GumboNode *> &skipped)
{
    QString out;
    // Each entry is a node and whether its start was written: an element is visited twice,
    // once to open it and once, after its children, to close it.
    QList<std::pair<const GumboNode *, bool>> pending;
    for (qsizetype i = nodes.size(); i > 0; --i)
        pending.append({nodes.at(i - 1), false});
    while (!pending.isEmpty()) {
        const auto [node, opened] = pending.takeLast();
        if (!opened && skipped.contains(node))
            continue;
        if (node->type == GUMBO_NODE_DOCUMENT) {
            const GumboVector &vector = childVector(node);
            for (unsigned i = vector.length; i > 0; --i)
                pending.append({static_cast<const GumboNode *>(vector.data[i - 1]), false});
            continue;
        }
        if (!isElement(node)) {
            appendLeaf(out, node);
            continue;
        }
        const GumboElement &element = node->v.element;
        const bool htmlVoid = element.tag_namespace == GUMBO_NAMESPACE_HTML && isVoid(element.tag);
        if (opened) {
            out += u"</"_s + tagName(node) + u'>';
            continue;
        }
        appendStartTag(out, node);
        if (htmlVoid)
            continue;
        // The parser drops one line feed right after these start tags.
        if (element.tag_namespace == GUMBO_NAMESPACE_HTML
            && (element.tag == GUMBO_TAG_PRE || element.tag == GUMBO_TAG_TEXTAREA || element.tag == GUMBO_TAG_LISTING)
            && element.children.length > 0) {
            const auto *first = static_cast<const GumboNode *>(element.children.data[0]);
            if ((first->type == GUMBO_NODE_TEXT || first->type == GUMBO_NODE_WHITESPACE) && first->v.text.text[0] == '\n')
                out += u'\n';
        }
        pending.append({node, true});
        for (unsigned i = element.children.length; i > 0; --i)
            pending.append({static_cast<const GumboNode *>(element.children.data[i - 1]), false});
    }
    return out;
}

QString HtmlTree::decodeCharacterReferences(const QString &text)
{
    if (!text.contains(u'&'))
        return text;
    // The text of a textarea is taken with its references decoded and no tag in it; its
    // first line feed is dropped, so one is put before the text.
    const HtmlTree tree(u"<textarea>\n"_s + QString(text).replace(u'<', u"&lt;"_s));
    const GumboNode *body = tree.childOfRoot(GUMBO_TAG_BODY);
    for (const GumboNode *child : children(body)) {
        if (isElement(child) && child->v.element.tag == GUMBO_TAG_TEXTAREA) {
            QString decoded;
            for (const GumboNode *part : children(child)) {
                if (part->type == GUMBO_NODE_TEXT || part->type == GUMBO_NODE_WHITESPACE)
                    decoded += fromText(part->v.text.text);
            }
            return decoded;
        }
    }
    return text;
}

} // namespace quillora
