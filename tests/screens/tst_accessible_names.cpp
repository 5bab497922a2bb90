// Every control of the main screens can be found by an assistive tool: each has a name in
// the accessibility tree, not only a picture or a placeholder on screen.

#include "models/campaign.h"
#include "models/firm.h"
#include "screens/dashboard_page.h"
#include "screens/login_screen.h"
#include "screens/main_screen.h"
#include "screens/register_screen.h"
#include "screens/settings_screen.h"
#include "send_fixture.h"
#include "data/store/local_storage_service.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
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

QStringList unnamedControls(QWidget *root)
{
    QStringList unnamed;
    const QList<QWidget *> widgets = root->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (!widget->isVisible() || !isControl(widget))
            continue;
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
        if (face == nullptr || face->text(QAccessible::Name).trimmed().isEmpty())
            unnamed.append(describe(widget));
    }
    return unnamed;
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
    void init() { seedAccount(); }

    void tabPages_data()
    {
        QTest::addColumn<int>("tab");
        for (int tab : {0, 1, 4, 5, 6, 7, 8})
            QTest::newRow(qPrintable(MainScreen::tabs().at(tab).pageName)) << tab;
    }

    void tabPages()
    {
        QFETCH(int, tab);
        MainScreen screen;
        screen.resize(1200, 800);
        screen.show();
        screen.selectTab(tab);
        // Pages load their records after they are shown.
        QTest::qWait(400);
        const QStringList unnamed = unnamedControls(&screen);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));
    }

    void screens_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("mass send") << 0;
        QTest::newRow("personalised send") << 1;
        QTest::newRow("proposal send") << 2;
        QTest::newRow("settings") << 3;
        QTest::newRow("sign-in") << 4;
        QTest::newRow("registration") << 5;
    }

    void screens()
    {
        QFETCH(int, which);
        QWidget *screen = nullptr;
        switch (which) {
        case 0: screen = DashboardPage::makeMassSendScreen(); break;
        case 1: screen = DashboardPage::makePlaceholderSendScreen(); break;
        case 2: screen = DashboardPage::makeDeepSeekSendScreen(); break;
        case 3: screen = new SettingsScreen; break;
        case 4: screen = new LoginScreen; break;
        default: screen = new RegisterScreen; break;
        }
        std::unique_ptr<QWidget> owner(screen);
        screen->resize(1000, 800);
        screen->show();
        QTest::qWait(400);
        const QStringList unnamed = unnamedControls(screen);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));
    }
};

QTEST_MAIN(TestAccessibleNames)
#include "tst_accessible_names.moc"
