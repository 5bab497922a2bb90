#include "screens/common/atspi_request_guard.h"

#ifdef QUILLORA_ATSPI

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleInterface>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QHash>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// Where Qt's bridge serves every accessible object (…/accessible/<id>, …/accessible/root).
const QString kAccessiblePath = u"/org/a11y/atspi/accessible"_s;
// The name Qt gives its connection to the accessibility bus.
const QString kConnectionName = u"a11y"_s;

// How many characters a range's extents are taken from: the whole range up to this, an even
// spread over a longer one.
// A character's rectangle in a long rich text costs some 30 us: 256 keep a range's extents
// under 10 ms.
constexpr int kRangeSamples = 256;

// How much text one GetText answers: a log of 100k lines holds megabytes, and reading all of
// it takes the window's thread 100 ms. A tool reads a longer text in pieces, by offset.
constexpr int kTextAnswered = 1 << 17;

// How many children GetChildren lists of a table or list, from its first cell in view. The
// bridge makes an interface for every child it lists, and the view keeps them: listing the
// 100k rows of a firm list takes the window's thread some 0.3 s, and every row added or
// removed after it costs 35 ms more while they are kept. A table tells the tool it manages its
// descendants, so a tool asks for the cells it wants by row and column.
constexpr int kChildrenListed = 500;

// The argument types of every method of the interfaces the bridge serves that takes any.
const QHash<QString, QString> &signatures()
{
    static const QHash<QString, QString> table = {
        {u"org.a11y.atspi.Accessible.GetChildAtIndex"_s, u"i"_s},
        {u"org.a11y.atspi.Component.Contains"_s, u"iiu"_s},
        {u"org.a11y.atspi.Component.GetAccessibleAtPoint"_s, u"iiu"_s},
        {u"org.a11y.atspi.Component.GetExtents"_s, u"u"_s},
        {u"org.a11y.atspi.Component.GetPosition"_s, u"u"_s},
        {u"org.a11y.atspi.Component.SetExtents"_s, u"iiiiu"_s},
        {u"org.a11y.atspi.Component.SetPosition"_s, u"iiu"_s},
        {u"org.a11y.atspi.Component.SetSize"_s, u"ii"_s},
        {u"org.a11y.atspi.Component.ScrollTo"_s, u"u"_s},
        {u"org.a11y.atspi.Component.ScrollToPoint"_s, u"uii"_s},
        {u"org.a11y.atspi.Text.GetStringAtOffset"_s, u"iu"_s},
        {u"org.a11y.atspi.Text.GetText"_s, u"ii"_s},
        {u"org.a11y.atspi.Text.SetCaretOffset"_s, u"i"_s},
        {u"org.a11y.atspi.Text.GetTextBeforeOffset"_s, u"iu"_s},
        {u"org.a11y.atspi.Text.GetTextAtOffset"_s, u"iu"_s},
        {u"org.a11y.atspi.Text.GetTextAfterOffset"_s, u"iu"_s},
        {u"org.a11y.atspi.Text.GetCharacterAtOffset"_s, u"i"_s},
        {u"org.a11y.atspi.Text.GetAttributeValue"_s, u"is"_s},
        {u"org.a11y.atspi.Text.GetAttributes"_s, u"i"_s},
        {u"org.a11y.atspi.Text.GetAttributeRun"_s, u"ib"_s},
        {u"org.a11y.atspi.Text.GetCharacterExtents"_s, u"iu"_s},
        {u"org.a11y.atspi.Text.GetOffsetAtPoint"_s, u"iiu"_s},
        {u"org.a11y.atspi.Text.GetSelection"_s, u"i"_s},
        {u"org.a11y.atspi.Text.AddSelection"_s, u"ii"_s},
        {u"org.a11y.atspi.Text.RemoveSelection"_s, u"i"_s},
        {u"org.a11y.atspi.Text.SetSelection"_s, u"iii"_s},
        {u"org.a11y.atspi.Text.GetRangeExtents"_s, u"iiu"_s},
        {u"org.a11y.atspi.Text.GetBoundedRanges"_s, u"iiiiuuu"_s},
        {u"org.a11y.atspi.Text.ScrollSubstringTo"_s, u"iiu"_s},
        {u"org.a11y.atspi.Text.ScrollSubstringToPoint"_s, u"iiuii"_s},
        {u"org.a11y.atspi.EditableText.SetTextContents"_s, u"s"_s},
        {u"org.a11y.atspi.EditableText.InsertText"_s, u"isi"_s},
        {u"org.a11y.atspi.EditableText.CopyText"_s, u"ii"_s},
        {u"org.a11y.atspi.EditableText.CutText"_s, u"ii"_s},
        {u"org.a11y.atspi.EditableText.DeleteText"_s, u"ii"_s},
        {u"org.a11y.atspi.EditableText.PasteText"_s, u"i"_s},
        {u"org.a11y.atspi.Action.GetDescription"_s, u"i"_s},
        {u"org.a11y.atspi.Action.GetName"_s, u"i"_s},
        {u"org.a11y.atspi.Action.GetLocalizedName"_s, u"i"_s},
        {u"org.a11y.atspi.Action.GetKeyBinding"_s, u"i"_s},
        {u"org.a11y.atspi.Action.DoAction"_s, u"i"_s},
        {u"org.a11y.atspi.Table.GetAccessibleAt"_s, u"ii"_s},
        {u"org.a11y.atspi.Table.GetIndexAt"_s, u"ii"_s},
        {u"org.a11y.atspi.Table.GetRowAtIndex"_s, u"i"_s},
        {u"org.a11y.atspi.Table.GetColumnAtIndex"_s, u"i"_s},
        {u"org.a11y.atspi.Table.GetRowDescription"_s, u"i"_s},
        {u"org.a11y.atspi.Table.GetColumnDescription"_s, u"i"_s},
        {u"org.a11y.atspi.Table.GetRowExtentAt"_s, u"ii"_s},
        {u"org.a11y.atspi.Table.GetColumnExtentAt"_s, u"ii"_s},
        {u"org.a11y.atspi.Table.GetRowHeader"_s, u"i"_s},
        {u"org.a11y.atspi.Table.GetColumnHeader"_s, u"i"_s},
        {u"org.a11y.atspi.Table.IsRowSelected"_s, u"i"_s},
        {u"org.a11y.atspi.Table.IsColumnSelected"_s, u"i"_s},
        {u"org.a11y.atspi.Table.IsSelected"_s, u"ii"_s},
        {u"org.a11y.atspi.Table.AddRowSelection"_s, u"i"_s},
        {u"org.a11y.atspi.Table.AddColumnSelection"_s, u"i"_s},
        {u"org.a11y.atspi.Table.RemoveRowSelection"_s, u"i"_s},
        {u"org.a11y.atspi.Table.RemoveColumnSelection"_s, u"i"_s},
        {u"org.a11y.atspi.Table.GetRowColumnExtentsAtIndex"_s, u"i"_s},
        {u"org.a11y.atspi.Selection.GetSelectedChild"_s, u"i"_s},
        {u"org.a11y.atspi.Selection.SelectChild"_s, u"i"_s},
        {u"org.a11y.atspi.Selection.DeselectSelectedChild"_s, u"i"_s},
        {u"org.a11y.atspi.Selection.IsChildSelected"_s, u"i"_s},
        {u"org.a11y.atspi.Selection.DeselectChild"_s, u"i"_s},
        {u"org.freedesktop.DBus.Properties.Get"_s, u"ss"_s},
        {u"org.freedesktop.DBus.Properties.Set"_s, u"ssv"_s},
        {u"org.freedesktop.DBus.Properties.GetAll"_s, u"s"_s},
    };
    return table;
}

// One entry of GetChildren's answer, a(so): the bus name serving the object and its path.
struct ObjectReference {
    QString service;
    QDBusObjectPath path;
};

QDBusArgument &operator<<(QDBusArgument &argument, const ObjectReference &reference)
{
    argument.beginStructure();
    argument << reference.service << reference.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, ObjectReference &reference)
{
    argument.beginStructure();
    argument >> reference.service >> reference.path;
    argument.endStructure();
    return argument;
}

// One entry of GetBoundedRanges' answer, a(iisv).
struct BoundedRange {
    int startOffset = 0;
    int endOffset = 0;
    QString contents;
    QDBusVariant value;
};

QDBusArgument &operator<<(QDBusArgument &argument, const BoundedRange &range)
{
    argument.beginStructure();
    argument << range.startOffset << range.endOffset << range.contents << range.value;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, BoundedRange &range)
{
    argument.beginStructure();
    argument >> range.startOffset >> range.endOffset >> range.contents >> range.value;
    argument.endStructure();
    return argument;
}

} // namespace

} // namespace quillora

Q_DECLARE_METATYPE(quillora::ObjectReference)
Q_DECLARE_METATYPE(quillora::BoundedRange)

namespace quillora {

namespace {

QAccessibleInterface *interfaceAt(const QString &path)
{
    bool isId = false;
    const uint id = path.section(u'/', -1).toUInt(&isId);
    if (!isId || !path.startsWith(kAccessiblePath + u'/'))
        return nullptr;
    QAccessibleInterface *face = QAccessible::accessibleInterface(id);
    return face != nullptr && face->isValid() ? face : nullptr;
}

int toTextOffset(int offset, int count, bool minusOneIsTheEnd)
{
    if (minusOneIsTheEnd && offset == -1)
        return count;
    return std::clamp(offset, 0, count);
}

// The top-level object above the face, as the bridge takes window coordinates from it.
QAccessibleInterface *windowOf(QAccessibleInterface *face)
{
    QAccessibleInterface *window = face;
    for (QAccessibleInterface *up = face->parent(); up != nullptr && up->role() != QAccessible::Application;
         up = up->parent())
        window = up;
    return window;
}

class RequestFilter : public QDBusVirtualObject {
public:
    explicit RequestFilter(QDBusVirtualObject *bridge) : m_bridge(bridge) {}

    QString introspect(const QString &path) const override
    {
        return m_bridge != nullptr ? m_bridge->introspect(path) : QString();
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (m_bridge == nullptr)
            return false;
        const auto expected = signatures().constFind(message.interface() + u'.' + message.member());
        if (expected != signatures().constEnd() && message.signature() != *expected) {
            connection.send(message.createErrorReply(QDBusError::InvalidArgs,
                                                     u"%1 takes (%2)"_s.arg(message.member(), *expected)));
            return true;
        }
        // The bridge takes a property request's second argument for the property's name,
        // which GetAll has not.
        if (message.interface() == u"org.freedesktop.DBus.Properties"_s && message.member() == u"GetAll"_s) {
            connection.send(message.createErrorReply(QDBusError::NotSupported, u"GetAll is not served; ask Get"_s));
            return true;
        }
        if (message.interface() == u"org.a11y.atspi.Accessible"_s && message.member() == u"GetChildren"_s
            && answerChildren(message, connection))
            return true;
        if (message.interface() == u"org.a11y.atspi.Text"_s || message.interface() == u"org.a11y.atspi.EditableText"_s) {
            QDBusMessage request = message;
            if (answerText(request, connection))
                return true;
            return m_bridge->handleMessage(request, connection);
        }
        return m_bridge->handleMessage(message, connection);
    }

private:
    // Answers GetChildren of a table or list with more children than are listed, as the
    // bridge would but from the first cell in view on; false leaves the request to the bridge.
    static bool answerChildren(const QDBusMessage &request, const QDBusConnection &connection)
    {
        QAccessibleInterface *face = interfaceAt(request.path());
        if (face == nullptr || face->tableInterface() == nullptr)
            return false;
        const int count = face->childCount();
        if (count <= kChildrenListed)
            return false;
        int first = 0;
        if (auto *view = qobject_cast<QAbstractItemView *>(face->object())) {
            const QModelIndex shown = view->indexAt(view->viewport()->rect().topLeft() + QPoint(1, 1));
            if (shown.isValid())
                first = std::max(0, face->indexOfChild(face->tableInterface()->cellAt(shown.row(), 0)));
        }
        first = std::min(first, count - kChildrenListed);
        QList<ObjectReference> children;
        children.reserve(kChildrenListed);
        for (int index = first; index < first + kChildrenListed; ++index) {
            QAccessibleInterface *child = face->child(index);
            if (child == nullptr || !child->isValid())
                continue;
            children.append({connection.baseService(),
                             QDBusObjectPath(kAccessiblePath + u'/' + QString::number(QAccessible::uniqueId(child)))});
        }
        connection.send(request.createReply(QVariant::fromValue(children)));
        return true;
    }

    // Answers the request itself, or cuts its offsets to the text and returns false for the
    // bridge to answer. (A message's arguments are shared by its copies: the bridge reads
    // the cut ones, and answers to the request as sent.)
    bool answerText(QDBusMessage &request, const QDBusConnection &connection)
    {
        const QString &member = request.member();
        if (member == u"GetBoundedRanges"_s) {
            connection.send(request.createReply(QVariant::fromValue(QList<BoundedRange>())));
            return true;
        }
        QAccessibleInterface *face = interfaceAt(request.path());
        QAccessibleTextInterface *text = face != nullptr ? face->textInterface() : nullptr;
        if (text == nullptr)
            return false;
        const int count = text->characterCount();
        QList<QVariant> arguments = request.arguments();
        if (member == u"GetRangeExtents"_s) {
            connection.send(request.createReply(rangeExtents(face, arguments.at(0).toInt(), arguments.at(1).toInt(),
                                                             arguments.at(2).toUInt())));
            return true;
        }
        if (member == u"GetText"_s) {
            const int start = toTextOffset(arguments.at(0).toInt(), count, false);
            int end = std::max(start, toTextOffset(arguments.at(1).toInt(), count, true));
            if (end - start > kTextAnswered) {
                end = start + kTextAnswered;
                // Never half of a character outside the basic plane.
                const QString last = text->text(end - 1, end);
                if (!last.isEmpty() && last.front().isHighSurrogate())
                    --end;
            }
            arguments[0] = start;
            arguments[1] = end;
        } else if (member == u"CopyText"_s || member == u"CutText"_s || member == u"DeleteText"_s) {
            arguments[0] = toTextOffset(arguments.at(0).toInt(), count, false);
            arguments[1] = toTextOffset(arguments.at(1).toInt(), count, true);
        } else if (member == u"InsertText"_s) {
            arguments[0] = toTextOffset(arguments.at(0).toInt(), count, false);
            arguments[2] = std::clamp(arguments.at(2).toInt(), 0, static_cast<int>(arguments.at(1).toString().size()));
        } else if (member == u"PasteText"_s) {
            arguments[0] = toTextOffset(arguments.at(0).toInt(), count, false);
        }
        request.setArguments(arguments);
        return false;
    }

    // The bridge's answer, with the range cut to the text and a long one sampled.
    static QList<QVariant> rangeExtents(QAccessibleInterface *face, int startOffset, int endOffset, uint coordType)
    {
        QAccessibleTextInterface *text = face->textInterface();
        const int count = text->characterCount();
        const int start = toTextOffset(startOffset, count, false);
        const int end = toTextOffset(endOffset, count, true);
        if (end <= start)
            return {-1, -1, 0, 0};
        const int step = std::max(1, (end - start) / kRangeSamples);
        QRect rect = text->characterRect(start);
        for (int at = start + step; at < end; at += step)
            rect |= text->characterRect(at);
        rect |= text->characterRect(end);
        QAccessibleInterface *origin = nullptr;
        if (coordType == 1)
            origin = windowOf(face);
        else if (coordType == 2)
            origin = face->parent();
        if (origin != nullptr)
            rect.translate(-origin->rect().topLeft());
        return {rect.x(), rect.y(), rect.width(), rect.height()};
    }

    QPointer<QDBusVirtualObject> m_bridge;
};

// Takes the bridge's place on the bus once it is there; true when in place.
bool standInFront()
{
    QDBusConnection connection(kConnectionName);
    if (!connection.isConnected())
        return false;
    auto *bridge = qobject_cast<QDBusVirtualObject *>(connection.objectRegisteredAt(kAccessiblePath));
    if (bridge == nullptr)
        return false;
    if (dynamic_cast<RequestFilter *>(bridge) != nullptr)
        return true;
    auto *filter = new RequestFilter(bridge);
    filter->setParent(QCoreApplication::instance());
    connection.unregisterObject(kAccessiblePath, QDBusConnection::UnregisterTree);
    if (!connection.registerVirtualObject(kAccessiblePath, filter, QDBusConnection::SubPath)) {
        connection.registerVirtualObject(kAccessiblePath, bridge, QDBusConnection::SubPath);
        delete filter;
        return false;
    }
    return true;
}

// The bridge registers itself on the bus right after accessibility turns active, and a tool
// may ask at once: look on the next turn of the loop, then briefly until it is there.
class BridgeWatcher : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override
    {
        if (active)
            QTimer::singleShot(0, QCoreApplication::instance(), [] { watch(0); });
    }

    static void watch(int attempt)
    {
        if (standInFront() || attempt >= 200)
            return;
        QTimer::singleShot(50, QCoreApplication::instance(), [attempt] { watch(attempt + 1); });
    }
};

} // namespace

void AtSpiRequestGuard::install()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    qDBusRegisterMetaType<ObjectReference>();
    qDBusRegisterMetaType<QList<ObjectReference>>();
    qDBusRegisterMetaType<BoundedRange>();
    qDBusRegisterMetaType<QList<BoundedRange>>();
    static BridgeWatcher watcher;
    QAccessible::installActivationObserver(&watcher);
    if (QAccessible::isActive())
        watcher.accessibilityActiveChanged(true);
}

} // namespace quillora

#else

namespace quillora {

void AtSpiRequestGuard::install() {}

} // namespace quillora

#endif
