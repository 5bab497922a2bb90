// Every control of every screen can be found by an assistive tool: each has a name in the
// accessibility tree, not only a picture or a placeholder on screen; every tab and sub-tab
// can be chosen through the tree; and no request a tool may send ends the application.

#include "every_screen.h"
#include "models/campaign.h"
#include "models/firm.h"
#include "screens/common/scroll_area_accessible.h"
#include "send_fixture.h"
#include "data/store/local_storage_service.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <QTextEdit>

using namespace Qt::StringLiterals;
using namespace quillora;

namespace {

bool isControl(QWidget *widget)
{
    // The line edit inside a drop-down or spin box is named through its owner.
    if (qobject_cast<QLineEdit *>(widget) != nullptr)
        return qobject_cast<QComboBox *>(widget->parentWidget()) == nullptr
               && qobject_cast<QAbstractSpinBox *>(widget->parentWidget()) == nullptr;
    return qobject_cast<QAbstractButton *>(widget) != nullptr || qobject_cast<QComboBox *>(widget) != nullptr
           || qobject_cast<QAbstractSpinBox *>(widget) != nullptr || qobject_cast<QTextEdit *>(widget) != nullptr
           || qobject_cast<QPlainTextEdit *>(widget) != nullptr || qobject_cast<QAbstractItemView *>(widget) != nullptr
           || qobject_cast<QSlider *>(widget) != nullptr;
}

QString describe(QWidget *widget)
{
    QStringList path;
    for (QWidget *w = widget; w != nullptr; w = w->parentWidget())
        path.prepend(QString::fromLatin1(w->metaObject()->className()) + u'#' + w->objectName());
    return path.join(u" > "_s);
}

// A control a keyboard user lands on with Tab, whatever its kind (a page's scroll area and a
// tab widget are Tab stops too, and a reader announces nothing for an unnamed one).
bool isTabStop(QWidget *widget)
{
    if (!widget->isEnabled() || (widget->focusPolicy() & Qt::TabFocus) == 0)
        return false;
    // A drop-down's or spin box's line edit takes the focus for its owner, which is named.
    return qobject_cast<QComboBox *>(widget->parentWidget()) == nullptr
           && qobject_cast<QAbstractSpinBox *>(widget->parentWidget()) == nullptr;
}

QStringList unnamedControls(QWidget *root)
{
    QStringList unnamed;
    const QList<QWidget *> widgets = root->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!widget->isVisible() || (!isControl(widget) && !isTabStop(widget)))
            continue;
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
        if (face == nullptr || face->text(QAccessible::Name).trimmed().isEmpty())
            unnamed.append(describe(widget));
    }
    // An open drop-down's list is a window of its own: a reader announces it by its name.
    const QList<QComboBox *> combos = root->findChildren<QComboBox *>();
    for (QComboBox *combo : combos) {
        if (!combo->isVisible())
            continue;
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(combo->view());
        if (face == nullptr || face->text(QAccessible::Name).trimmed().isEmpty())
            unnamed.append(describe(combo) + u" (its pop-up list)"_s);
    }
    return unnamed;
}

// Asks every scroll area's interface for each child, then for the one just past the end and
// the one before the first, as a screen reader does when a scroll bar hides between its
// count and its request. Returns what answered wrongly.
QStringList scrollAreasAnsweringPastTheEnd(QWidget *root)
{
    QStringList wrong;
    const QList<QAbstractScrollArea *> areas = root->findChildren<QAbstractScrollArea *>();
    for (QAbstractScrollArea *area : areas) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(area);
        if (face == nullptr)
            continue;
        const int count = face->childCount();
        for (int i = 0; i < count; ++i) {
            if (face->child(i) == nullptr)
                wrong.append(describe(area) + u": no child "_s + QString::number(i));
        }
        if (face->child(count) != nullptr || face->child(-1) != nullptr)
            wrong.append(describe(area) + u": a child past the end"_s);
        // The scroll bars that come and go: with both hidden and shown the answer holds.
        const Qt::ScrollBarPolicy policy = area->verticalScrollBarPolicy();
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        const int shown = face->childCount();
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        for (int i = face->childCount(); i <= shown; ++i) {
            if (face->child(i) != nullptr)
                wrong.append(describe(area) + u": child "_s + QString::number(i) + u" after its scroll bar hid"_s);
        }
        area->setVerticalScrollBarPolicy(policy);
    }
    return wrong;
}

void seedAccount()
{
    SendFixture::resetAccount();
    const SmtpServer server = SendFixture::addServer(u"Основной"_s, 2525);
    const EmailTemplate emailTemplate = SendFixture::addTemplate(u"Акция"_s, u"Скидки"_s, u"<p>Скидки</p>"_s);
    const qint64 group = SendFixture::addEmailGroup(u"Клиенты"_s, {u"a@example.com"_s, u"!b@example.com"_s});
    Firm firm;
    firm.name = u"Ромашка"_s;
    firm.email = u"info@romashka.example"_s;
    TestSupport::await(LocalStorageService::instance().insertFirm(firm));
    Campaign campaign;
    campaign.name = u"Весна"_s;
    campaign.templateId = emailTemplate.id.value_or(0);
    campaign.smtpServerId = server.id.value_or(0);
    campaign.emailGroupId = group;
    campaign.status = u"draft"_s;
    campaign.totalEmails = 2;
    TestSupport::await(LocalStorageService::instance().insertCampaign(campaign));
}

} // namespace

class TestAccessibleNames : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The guard is installed by the start-up of every window test on the first turn of
        // the event loop, in front of Qt's own interface.
        QCoreApplication::processEvents();
        QScrollArea area;
        QVERIFY(dynamic_cast<ScrollAreaAccessible *>(QAccessible::queryAccessibleInterface(&area)) != nullptr);
        QListView list;
        QVERIFY(dynamic_cast<ScrollAreaAccessible *>(QAccessible::queryAccessibleInterface(&list)) == nullptr);
    }

    void init() { seedAccount(); }

    void everyScreen_data()
    {
        QTest::addColumn<int>("place");
        const QList<EveryScreen::Place> places = EveryScreen::places();
        for (int i = 0; i < places.size(); ++i)
            QTest::newRow(qPrintable(places.at(i).name)) << i;
    }

    // Each tab and sub-tab chosen through the accessibility tree shows its page; on it every
    // control has a name, and every scroll area refuses a child past its end.
    void everyScreen()
    {
        QFETCH(int, place);
        const EveryScreen::Place where = EveryScreen::places().at(place);
        const std::unique_ptr<QWidget> window = EveryScreen::open(where);
        QVERIFY(window);
        QVERIFY2(EveryScreen::shownPage(window.get(), where) != nullptr, "the tab's page is not shown");
        const QStringList unnamed = unnamedControls(window.get());
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));
        const QStringList wrong = scrollAreasAnsweringPastTheEnd(window.get());
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    }
};

QTEST_MAIN(TestAccessibleNames)
#include "tst_accessible_names.moc"
