/*
 * Drives the email templates screen the way a user would and checks both the widgets and the JSON
 * file the shared local store writes for the account. Helpers at the top read that file back, seed
 * templates straight into the store, build fixed clock moments and find labels, message bars and
 * visible cards. Every test opens a fresh screen through openScreen, which waits for loading to
 * finish. init empties the store and clears any fixed clock before each test, so each one starts
 * from an empty template list. The failure tests put a plain file where the account folder should
 * be, so writes fail, then move the folder back.
 */
#include "models/json_codec.h"
#include "platform/clock.h"
#include "platform/settings_store.h"
#include "screen_driver.h"
#include "screens/common/form_field.h"
#include "screens/common/message_bar.h"
#include "screens/templates/email_templates_screen.h"
#include "screens/templates/placeholder_help.h"
#include "screens/templates/template_card.h"
#include "screens/templates/template_details_dialog.h"
#include "screens/templates/template_edit_dialog.h"
#include "data/store/local_storage_service.h"
#include "test_support.h"

#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QtTest>

#include <memory>

using namespace quillora;
using namespace Qt::StringLiterals;
using namespace ScreenDriver;

namespace {

// Every test shares this one store instance, which is why init has to clear it before each test.
LocalStorageService &store() { return LocalStorageService::instance(); }

// The tests read this file to check what actually reached disk, not only what the store holds in
// memory.
QString templatesFile() { return LocalStorageService::accountFolder() + u"/email_templates.json"_s; }

// Parses the templates file and turns each list entry into a map, keeping the file's order; the
// edit test checks entries by position in that order.
QList<RecordMap> storedTemplates()
{
    QList<RecordMap> templates;
    const Value file = JsonCodec::parse(TestSupport::readFile(templatesFile()));
    for (const Value &item : file.toList())
        templates << item.toMap();
    return templates;
}

// Inserts through the store and not the screen, with fixed creation and update stamps, so a screen
// opened later finds the template already there; callers compare the returned subject, content and
// id with what the screen shows and saves.
EmailTemplate seedTemplate(const QString &name, const QString &htmlContent = u"<p>Здравствуйте, {{name}}</p>"_s)
{
    EmailTemplate emailTemplate;
    emailTemplate.name = name;
    emailTemplate.subject = u"Предложение для {{name}}"_s;
    emailTemplate.htmlContent = htmlContent;
    emailTemplate.createdAt = u"2025-01-10T09:00:00.000"_s;
    emailTemplate.updatedAt = u"2025-01-11T09:30:00.000"_s;
    TestSupport::await(store().insertEmailTemplate(emailTemplate));
    return emailTemplate;
}

// The local time has millisecond precision, and the extra 215 microseconds give the stored stamp
// six fractional digits: minute 5 traces to a stamp ending in 14:05:09.407215, and minute 30 to
// one ending in 14:30:09.407215.
Clock::TimePoint fixedMoment(int minute)
{
    const QDateTime local(QDate(2025, 3, 1), QTime(14, minute, 9, 407));
    return Clock::TimePoint(std::chrono::microseconds(local.toMSecsSinceEpoch() * 1000 + 215));
}

// Returns a default message when no bar is found, so a QTRY wait on its text keeps polling instead
// of dereferencing null.
MessageBar::Message lastMessage(QWidget *widget)
{
    MessageBar *bar = MessageBar::find(widget);
    return bar ? bar->current() : MessageBar::Message{};
}

// Texts come back in the order findChildren returns the labels, and the placeholder test compares
// that order with its token list.
QStringList labelTexts(QWidget *parent, const QString &objectName)
{
    QStringList texts;
    for (QLabel *label : parent->findChildren<QLabel *>(objectName))
        texts << label->text();
    return texts;
}

// Both the exact text and visibility must match, so a hidden label with the same text does not
// count; callers use null to mean "not shown".
QLabel *visibleLabel(QWidget *parent, const QString &text)
{
    for (QLabel *label : parent->findChildren<QLabel *>()) {
        if (label->text() == text && label->isVisible())
            return label;
    }
    return nullptr;
}

} // namespace

// Each private slot is one test; QtTest calls init before and cleanup after every one, and each
// _data slot feeds rows to the test of the same name.
class TestEmailTemplatesScreen : public QObject {
    Q_OBJECT

private:
    // Any failing assertion returns from the test early, so the screen is owned by a unique_ptr
    // that destroys it on every path out of the test.
    std::unique_ptr<EmailTemplatesScreen> openScreen()
    {
        auto screen = std::make_unique<EmailTemplatesScreen>();
        screen->resize(900, 700);
        screen->show();
        // A load that never finishes only logs a warning; the test's own assertions then report
        // what is missing.
        if (!QTest::qWaitFor([&] { return !screen->isLoading(); }))
            qWarning("the template list did not load");
        // New cards are shown by a queued event.
        QCoreApplication::processEvents();
        return screen;
    }

    // Cards that are not visible are left out, so counts match what the user sees on the screen.
    static QList<TemplateCard *> cards(EmailTemplatesScreen &screen)
    {
        QList<TemplateCard *> visible;
        for (TemplateCard *card : screen.findChildren<TemplateCard *>()) {
            if (card->isVisible())
                visible << card;
        }
        return visible;
    }

private slots:
    // The user id is written to settings before the store is initialised, once for the whole run.
    void initTestCase()
    {
        SettingsStore::setInt(u"user_id"_s, 3);
        TestSupport::await(store().init());
    }

    // Deletes each template by id and then initialises the store again, so every test starts with
    // no templates; the create test expects the next new id to be 1 after this.
    void init()
    {
        for (const EmailTemplate &emailTemplate : store().getAllEmailTemplates())
            TestSupport::await(store().deleteEmailTemplate(*emailTemplate.id));
        TestSupport::await(store().init());
        // An empty function takes the fixed clock away, so the real time is used again.
        Clock::setNowForTesting({});
    }

    // Clears the clock after each test as well, so a test that fails halfway leaves no fixed time
    // behind.
    void cleanup() { Clock::setNowForTesting({}); }

    // Both buttons must open the same create dialog, one row for each button's object name.
    void emptyStoreOffersCreate_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("empty page button") << u"emptyCreateButton"_s;
        QTest::newRow("floating button") << u"addTemplateButton"_s;
    }
    // An empty store shows the empty-page label and no cards, and the floating button stays
    // visible with its tooltip; then the chosen button must open the dialog in create mode with
    // placeholder help.
    void emptyStoreOffersCreate()
    {
        QFETCH(QString, button);
        auto screen = openScreen();
        QVERIFY(visibleLabel(screen.get(), u"Нет шаблонов для отображения"_s));
        QVERIFY(cards(*screen).isEmpty());
        auto *floating = child<QWidget>(screen.get(), u"addTemplateButton"_s);
        QCOMPARE(floating->toolTip(), u"Создать шаблон"_s);
        QVERIFY(floating->isVisible());
        click(child<QWidget>(screen.get(), button));
        auto *dialog = openDialog<TemplateEditDialog>(screen.get());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), u"Создать шаблон"_s);
        QCOMPARE(child<QPushButton>(dialog, u"confirmButton"_s)->text(), u"Создать"_s);
        QVERIFY(dialog->findChild<PlaceholderHelp *>());
    }

    // By keyboard: the dialog opens on the name; Tab leaves the HTML field instead of typing
    // a tab into the mail; after Tab has run past "Отмена", Enter in the name still creates
    // and Escape still cancels.
    void createWithTheKeyboard_data()
    {
        // The key pressed at the end and the number of templates expected in the file afterwards.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("stored");
        QTest::newRow("Enter creates") << int(Qt::Key_Return) << 1;
        QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << 0;
    }
    void createWithTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(int, stored);
        auto screen = openScreen();
        click(child<QWidget>(screen.get(), u"addTemplateButton"_s));
        auto *dialog = openDialog<TemplateEditDialog>(screen.get());
        QVERIFY(dialog);
        auto *name = child<QLineEdit>(dialog, u"templateNameField"_s);
        // Focus settles only after the dialog is shown, so the check is retried until the name
        // field holds it.
        QTRY_COMPARE(dialog->focusWidget(), static_cast<QWidget *>(name));
        type(name, u"Осенняя рассылка"_s);
        type(child<QLineEdit>(dialog, u"templateSubjectField"_s), u"Скидки"_s);
        auto *html = child<QPlainTextEdit>(dialog, u"templateContentField"_s);
        type(html, u"<p>Привет</p>"_s);
        // Tab in the HTML field must move focus away and leave the typed text unchanged, with no
        // tab character added.
        QTest::keyClick(html, Qt::Key_Tab);
        QVERIFY(dialog->focusWidget() != html);
        QCOMPARE(html->toPlainText(), u"<p>Привет</p>"_s);
        tabPastTheButtonsThenPress(dialog, name, Qt::Key(key));
        QTRY_VERIFY(!openDialog<TemplateEditDialog>(screen.get()));
        // A cancelled dialog posts no message to wait on, so a short wait lets any save finish
        // before the file is read.
        QTest::qWait(50);
        const QList<RecordMap> templates = storedTemplates();
        QCOMPARE(int(templates.size()), stored);
        if (stored != 0)
            QCOMPARE(templates.first().value(u"html_content"_s), Value(u"<p>Привет</p>"_s));
    }

    // With the clock fixed at minute 5, a template created through the dialog must get id 1 and
    // equal creation and update stamps, and must appear as one card with its title.
    void createStoresTemplateWithTimes()
    {
        Clock::setNowForTesting([] { return fixedMoment(5); });
        auto screen = openScreen();
        click(child<QWidget>(screen.get(), u"addTemplateButton"_s));
        auto *dialog = openDialog<TemplateEditDialog>(screen.get());
        QVERIFY(dialog);
        type(child<QLineEdit>(dialog, u"templateNameField"_s), u"Осенняя рассылка"_s);
        type(child<QLineEdit>(dialog, u"templateSubjectField"_s), u"Скидки для {{name}}"_s);
        type(child<QPlainTextEdit>(dialog, u"templateContentField"_s), u"<h1>Привет</h1>\n<p>{{city}}</p>"_s);
        click(child<QPushButton>(dialog, u"confirmButton"_s));

        // The success message is awaited first; the dialog is then expected to close on its own.
        QTRY_COMPARE(lastMessage(screen.get()).text, u"Шаблон успешно создан"_s);
        QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Success);
        QTRY_VERIFY(!openDialog<TemplateEditDialog>(screen.get()));
        const QList<RecordMap> stored = storedTemplates();
        QCOMPARE(stored.size(), 1);
        // Worked from fixedMoment(5): local 14:05:09.407 plus 215 microseconds.
        const QString stamp = u"2025-03-01T14:05:09.407215"_s;
        QCOMPARE(stored.first().value(u"id"_s), Value(qint64(1)));
        QCOMPARE(stored.first().value(u"name"_s), Value(u"Осенняя рассылка"_s));
        QCOMPARE(stored.first().value(u"subject"_s), Value(u"Скидки для {{name}}"_s));
        QCOMPARE(stored.first().value(u"html_content"_s), Value(u"<h1>Привет</h1>\n<p>{{city}}</p>"_s));
        QCOMPARE(stored.first().value(u"created_at"_s), Value(stamp));
        QCOMPARE(stored.first().value(u"updated_at"_s), Value(stamp));
        QTRY_COMPARE(cards(*screen).size(), 1);
        QVERIFY(labelTexts(cards(*screen).first(), u"CardTitle"_s).contains(u"Осенняя рассылка"_s));
    }

    // Each row gives the field values and the error texts expected, in the order name, subject,
    // content.
    void formChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("html");
        QTest::addColumn<QStringList>("errors");
        QTest::newRow("all empty") << QString() << QString() << QString()
                                   << QStringList{u"Название шаблона обязательно"_s, u"Тема письма обязательна"_s,
                                                  u"Содержимое письма обязательно"_s};
        QTest::newRow("no name") << QString() << u"Тема"_s << u"<p/>"_s
                                 << QStringList{u"Название шаблона обязательно"_s};
        QTest::newRow("no subject") << u"Имя"_s << QString() << u"<p/>"_s << QStringList{u"Тема письма обязательна"_s};
        QTest::newRow("no content") << u"Имя"_s << u"Тема"_s << QString()
                                    << QStringList{u"Содержимое письма обязательно"_s};
        // Fields holding only spaces raise no error, so the check is for empty text only and the
        // spaces are saved as typed.
        QTest::newRow("blanks pass") << u"  "_s << u" "_s << u"   "_s << QStringList();
    }
    // Presses create with the row's values and collects the errors shown; with none, the values
    // must be saved, and with any, the dialog stays open and nothing is stored.
    void formChecks()
    {
        QFETCH(QString, name);
        QFETCH(QString, subject);
        QFETCH(QString, html);
        QFETCH(QStringList, errors);
        auto screen = openScreen();
        click(child<QWidget>(screen.get(), u"addTemplateButton"_s));
        auto *dialog = openDialog<TemplateEditDialog>(screen.get());
        QVERIFY(dialog);
        type(child<QLineEdit>(dialog, u"templateNameField"_s), name);
        type(child<QLineEdit>(dialog, u"templateSubjectField"_s), subject);
        type(child<QPlainTextEdit>(dialog, u"templateContentField"_s), html);
        click(child<QPushButton>(dialog, u"confirmButton"_s));

        QStringList shown;
        // Name and subject errors are read from the FormField that wraps each line edit, in that
        // fixed order.
        for (const QString &objectName : {u"templateNameField"_s, u"templateSubjectField"_s}) {
            auto *field = qobject_cast<FormField *>(child<QLineEdit>(dialog, objectName)->parentWidget());
            QVERIFY(field);
            if (!field->error().isEmpty())
                shown << field->error();
        }
        // The content field has its own error label, counted only while it is visible.
        auto *contentError = child<QLabel>(dialog, u"templateContentError"_s);
        if (contentError->isVisible())
            shown << contentError->text();
        QCOMPARE(shown, errors);
        if (errors.isEmpty()) {
            QTRY_COMPARE(lastMessage(screen.get()).text, u"Шаблон успешно создан"_s);
            const RecordMap saved = storedTemplates().value(0);
            QCOMPARE(saved.value(u"name"_s), Value(name));
            QCOMPARE(saved.value(u"subject"_s), Value(subject));
            QCOMPARE(saved.value(u"html_content"_s), Value(html));
        } else {
            QVERIFY(dialog->isVisible());
            QVERIFY(store().getAllEmailTemplates().isEmpty());
        }
    }

    // Editing the second of two seeded templates must keep its id and creation stamp, set a new
    // update stamp and leave the first template untouched.
    void editKeepsIdAndCreatedTime()
    {
        seedTemplate(u"Первый"_s);
        const EmailTemplate edited = seedTemplate(u"Второй"_s);
        // Minute 30 gives the update stamp checked below.
        Clock::setNowForTesting([] { return fixedMoment(30); });
        auto screen = openScreen();
        QCOMPARE(cards(*screen).size(), 2);
        // The second card is expected to be the second seeded template, as the name field check
        // below confirms.
        click(cards(*screen).at(1)->findChild<QWidget *>(u"editTemplateButton"_s));
        auto *dialog = openDialog<TemplateEditDialog>(screen.get());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), u"Редактировать шаблон"_s);
        QCOMPARE(child<QPushButton>(dialog, u"confirmButton"_s)->text(), u"Сохранить"_s);
        QCOMPARE(child<QLineEdit>(dialog, u"templateNameField"_s)->text(), u"Второй"_s);
        QCOMPARE(child<QLineEdit>(dialog, u"templateSubjectField"_s)->text(), edited.subject);
        QCOMPARE(child<QPlainTextEdit>(dialog, u"templateContentField"_s)->toPlainText(), edited.htmlContent);

        // Only the subject changes; name and content must be saved as they were.
        replaceText(child<QLineEdit>(dialog, u"templateSubjectField"_s), u"Новая тема"_s);
        click(child<QPushButton>(dialog, u"confirmButton"_s));
        QTRY_COMPARE(lastMessage(screen.get()).text, u"Шаблон успешно обновлен"_s);
        QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Success);

        const QList<RecordMap> stored = storedTemplates();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.at(0).value(u"name"_s), Value(u"Первый"_s));
        // The template that was not edited keeps its seeded update stamp.
        QCOMPARE(stored.at(0).value(u"updated_at"_s), Value(u"2025-01-11T09:30:00.000"_s));
        QCOMPARE(stored.at(1).value(u"id"_s), Value(*edited.id));
        QCOMPARE(stored.at(1).value(u"name"_s), Value(u"Второй"_s));
        QCOMPARE(stored.at(1).value(u"subject"_s), Value(u"Новая тема"_s));
        QCOMPARE(stored.at(1).value(u"html_content"_s), Value(edited.htmlContent));
        QCOMPARE(stored.at(1).value(u"created_at"_s), Value(u"2025-01-10T09:00:00.000"_s));
        QCOMPARE(stored.at(1).value(u"updated_at"_s), Value(u"2025-03-01T14:30:09.407215"_s));
        // The card's subject label must show the new text once the list updates.
        QTRY_VERIFY(labelTexts(screen.get(), u"templateSubject"_s).contains(u"Новая тема"_s));
    }

    // Delete must ask for confirmation first: cancel keeps both templates, and confirm removes
    // only the chosen one and its card.
    void deleteAsksFirst()
    {
        const EmailTemplate kept = seedTemplate(u"Оставить"_s);
        // Tags in the name check that the question shows the name literally.
        seedTemplate(u"Удалить <b>это</b>"_s);
        auto screen = openScreen();
        QCOMPARE(cards(*screen).size(), 2);

        click(cards(*screen).at(1)->findChild<QWidget *>(u"deleteTemplateButton"_s));
        auto *box = openDialog<QMessageBox>(screen.get());
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), u"Удалить шаблон"_s);
        QCOMPARE(box->text(), u"Вы уверены, что хотите удалить шаблон \"Удалить <b>это</b>\"?"_s);
        // Plain text format makes the tags in the name appear as typed instead of being rendered.
        QCOMPARE(box->textFormat(), Qt::PlainText);
        click(child<QPushButton>(box, u"cancelButton"_s));
        QTRY_VERIFY(!openDialog<QMessageBox>(screen.get()));
        QCOMPARE(storedTemplates().size(), 2);

        click(cards(*screen).at(1)->findChild<QWidget *>(u"deleteTemplateButton"_s));
        box = openDialog<QMessageBox>(screen.get());
        QVERIFY(box);
        click(child<QPushButton>(box, u"confirmDeleteButton"_s));
        QTRY_COMPARE(lastMessage(screen.get()).text, u"Шаблон успешно удален"_s);
        QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Success);
        QVERIFY(!openDialog<QMessageBox>(screen.get()));
        const QList<RecordMap> stored = storedTemplates();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().value(u"id"_s), Value(*kept.id));
        QTRY_COMPARE(cards(*screen).size(), 1);
    }

    // Each row gives content and the preview expected for it, checked at the cut length and around
    // it.
    void cardPreview_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("shown");
        // Three characters of "<p>", 93 letters and four of "</p>" make exactly 100 characters,
        // which stay uncut; one more character gives the first 100 followed by "...".
        const QString hundred = u"<p>"_s + QString(93, u'ж') + u"</p>"_s;
        QTest::newRow("exactly 100") << hundred << hundred;
        QTest::newRow("101") << hundred + u"x"_s << hundred + u"..."_s;
        QTest::newRow("short") << u"<b>жирный</b>"_s << u"<b>жирный</b>"_s;
        // As the row name says, the character at index 99 is a pair of UTF-16 units; the expected
        // preview drops the whole pair, leaving 99 letters and "...", so no half pair is shown.
        const QString emoji = QString(99, u'a') + QString::fromUtf8("\xF0\x9F\x98\x80") + u"tail"_s;
        QTest::newRow("pair at the cut kept whole") << emoji << QString(99, u'a') + u"..."_s;
    }
    // The static preview function and the label on a real card must agree, and the label must be
    // plain text so HTML in the content is not rendered.
    void cardPreview()
    {
        QFETCH(QString, html);
        QFETCH(QString, shown);
        QCOMPARE(TemplateCard::contentPreview(html), shown);
        seedTemplate(u"Шаблон"_s, html);
        auto screen = openScreen();
        QCOMPARE(cards(*screen).size(), 1);
        auto *preview = cards(*screen).first()->findChild<QLabel *>(u"templatePreview"_s);
        QCOMPARE(preview->text(), shown);
        QCOMPARE(preview->textFormat(), Qt::PlainText);
    }

    // Whether the seeded template carries creation and update stamps.
    void detailsShowRawHtmlAndTimes_data()
    {
        QTest::addColumn<bool>("withTimes");
        QTest::newRow("times stored") << true;
        QTest::newRow("times absent") << false;
    }
    // The details dialog must show the subject and HTML as plain text, and must show stamp labels
    // only when the template has stamps.
    void detailsShowRawHtmlAndTimes()
    {
        QFETCH(bool, withTimes);
        EmailTemplate emailTemplate;
        emailTemplate.name = u"Подробно"_s;
        emailTemplate.subject = u"Тема <i>курсив</i>"_s;
        emailTemplate.htmlContent = u"<h1>Заголовок</h1><script>x()</script>"_s;
        if (withTimes) {
            emailTemplate.createdAt = u"2025-01-10T09:00:00.000"_s;
            emailTemplate.updatedAt = u"2025-01-11T09:30:00.000"_s;
        }
        TestSupport::await(store().insertEmailTemplate(emailTemplate));
        auto screen = openScreen();
        QCOMPARE(cards(*screen).size(), 1);
        // A plain click on the card opens the details dialog.
        QTest::mouseClick(cards(*screen).first(), Qt::LeftButton, {}, QPoint(20, 20));
        auto *dialog = openDialog<TemplateDetailsDialog>(screen.get());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), u"Подробно"_s);
        auto *content = child<QLabel>(dialog, u"detailsContent"_s);
        QCOMPARE(content->text(), emailTemplate.htmlContent);
        QCOMPARE(content->textFormat(), Qt::PlainText);
        QCOMPARE(child<QLabel>(dialog, u"detailsSubject"_s)->text(), u"Тема: Тема <i>курсив</i>"_s);
        QCOMPARE(child<QLabel>(dialog, u"detailsSubject"_s)->textFormat(), Qt::PlainText);
        // Without stamps no such label exists at all, so an empty list is expected and not a label
        // with empty text.
        QCOMPARE(labelTexts(dialog, u"detailsCreatedAt"_s),
                 withTimes ? QStringList{u"Создан: 2025-01-10T09:00:00.000"_s} : QStringList());
        QCOMPARE(labelTexts(dialog, u"detailsUpdatedAt"_s),
                 withTimes ? QStringList{u"Обновлен: 2025-01-11T09:30:00.000"_s} : QStringList());
        QVERIFY(dialog->findChild<PlaceholderHelp *>());
        click(child<QPushButton>(dialog, u"closeButton"_s));
        QTRY_VERIFY(!openDialog<TemplateDetailsDialog>(screen.get()));
    }

    // Checks the thirteen tokens in order, the matching descriptions, and bold for the title and
    // the tokens.
    void placeholderHelpListsTokensInOrder()
    {
        PlaceholderHelp help;
        const QStringList tokens{u"{{name}}"_s,
                                 u"{{description}}"_s,
                                 u"{{rubrics}}"_s,
                                 u"{{city}}"_s,
                                 u"{{email}}"_s,
                                 u"{{website}}"_s,
                                 u"{{phone}}"_s,
                                 u"{{address}}"_s,
                                 u"{{working_hours}}"_s,
                                 u"{{additional_emails}}"_s,
                                 u"{{additional_phones}}"_s,
                                 u"{{additional_websites}}"_s,
                                 u"{{social_links}}"_s};
        QCOMPARE(labelTexts(&help, u"placeholderToken"_s), tokens);
        const QStringList descriptions = labelTexts(&help, u"placeholderDescription"_s);
        QCOMPARE(descriptions.size(), 13);
        QCOMPARE(descriptions.first(), u"Наименование фирмы"_s);
        QCOMPARE(descriptions.at(4), u"E-mail 1"_s);
        QCOMPARE(descriptions.last(), u"Twitter, ВКонтакте, WhatsApp и другие соц. сети"_s);
        // visibleLabel only finds shown labels, so the help widget has to be shown first.
        help.show();
        QLabel *title = visibleLabel(&help, u"Доступные плейсхолдеры:"_s);
        QVERIFY(title);
        QVERIFY(title->font().bold());
        QVERIFY(help.findChild<QLabel *>(u"placeholderToken"_s)->font().bold());
    }

    // A create that fails to write must show a red message with detail text and keep the dialog
    // open, enabled and filled in.
    void failedCreateKeepsDialogOpen()
    {
        auto screen = openScreen();
        click(child<QWidget>(screen.get(), u"addTemplateButton"_s));
        auto *dialog = openDialog<TemplateEditDialog>(screen.get());
        QVERIFY(dialog);
        type(child<QLineEdit>(dialog, u"templateNameField"_s), u"Не сохранится"_s);
        type(child<QLineEdit>(dialog, u"templateSubjectField"_s), u"Тема"_s);
        type(child<QPlainTextEdit>(dialog, u"templateContentField"_s), u"<p>текст</p>"_s);
        // A file where the account folder should be makes every write fail, even as root.
        const QString folder = LocalStorageService::accountFolder();
        // The folder is moved aside and a plain file put at its path; both steps are reversed as
        // soon as the message appears, before the remaining checks.
        QVERIFY(QDir().rename(folder, folder + u".away"_s));
        TestSupport::writeFile(folder, "not a folder");
        click(child<QPushButton>(dialog, u"confirmButton"_s));
        QTRY_VERIFY(lastMessage(screen.get()).text.startsWith(u"Ошибка при создании шаблона: "_s));
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().rename(folder + u".away"_s, folder));
        QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Error);
        // The message must carry more than the prefix, that is, some detail of the failure.
        QVERIFY(lastMessage(screen.get()).text.size() > u"Ошибка при создании шаблона: "_s.size());
        QVERIFY(dialog->isVisible());
        QVERIFY(child<QPushButton>(dialog, u"confirmButton"_s)->isEnabled());
        QCOMPARE(child<QLineEdit>(dialog, u"templateNameField"_s)->text(), u"Не сохранится"_s);
        // After the folder is back, the file must still hold no template.
        QCOMPARE(storedTemplates().size(), 0);
    }

    // Edit keeps its dialog open after a failure, while the delete confirmation box closes.
    void failedEditOrDeleteShowsRed_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<bool>("dialogStaysOpen");
        QTest::newRow("edit") << u"editTemplateButton"_s << u"Ошибка при обновлении шаблона: "_s << true;
        QTest::newRow("delete") << u"deleteTemplateButton"_s << u"Ошибка при удалении шаблона: "_s << false;
    }
    void failedEditOrDeleteShowsRed()
    {
        QFETCH(QString, button);
        QFETCH(QString, prefix);
        QFETCH(bool, dialogStaysOpen);
        seedTemplate(u"Единственный"_s);
        auto screen = openScreen();
        QCOMPARE(cards(*screen).size(), 1);
        click(cards(*screen).first()->findChild<QWidget *>(button));
        // A QPointer turns null if the box is destroyed after confirming, and the check below
        // relies on that.
        QPointer<QDialog> dialog = openDialog<QDialog>(screen.get());
        QVERIFY(dialog);
        // Only the edit dialog gets a changed subject, so there is something to fail to save.
        if (auto *edit = qobject_cast<TemplateEditDialog *>(dialog.data()))
            replaceText(child<QLineEdit>(edit, u"templateSubjectField"_s), u"Не сохранится"_s);
        // A file where the account folder should be makes every write fail, even as root.
        const QString folder = LocalStorageService::accountFolder();
        QVERIFY(QDir().rename(folder, folder + u".away"_s));
        TestSupport::writeFile(folder, "not a folder");
        click(child<QPushButton>(dialog, dialogStaysOpen ? u"confirmButton"_s : u"confirmDeleteButton"_s));
        QTRY_VERIFY(lastMessage(screen.get()).text.startsWith(prefix));
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().rename(folder + u".away"_s, folder));
        QCOMPARE(lastMessage(screen.get()).kind, MessageBar::Kind::Error);
        QVERIFY(lastMessage(screen.get()).text.size() > prefix.size());
        // The dialog counts as open only if it still exists and is visible, matching the row's
        // expectation.
        QCOMPARE(!dialog.isNull() && dialog->isVisible(), dialogStaysOpen);
        if (dialogStaysOpen)
            QVERIFY(child<QPushButton>(dialog, u"confirmButton"_s)->isEnabled());
        const QList<RecordMap> stored = storedTemplates();
        QCOMPARE(stored.size(), 1);
        // The seeded subject is still on disk, so the failed edit wrote nothing.
        QCOMPARE(stored.first().value(u"subject"_s), Value(u"Предложение для {{name}}"_s));
        QCOMPARE(cards(*screen).size(), 1);
        // The store kept in memory what it could not write: take the files' state back.
        TestSupport::await(store().init());
    }

    // A template inserted into the store after the screen has loaded must appear only after the
    // refresh button is pressed.
    void refreshShowsTemplatesAddedElsewhere()
    {
        auto screen = openScreen();
        QVERIFY(cards(*screen).isEmpty());
        seedTemplate(u"Снаружи"_s);
        // The screen does not pick up the new template by itself.
        QVERIFY(cards(*screen).isEmpty());
        click(child<QWidget>(screen.get(), u"refreshButton"_s));
        QTRY_COMPARE(cards(*screen).size(), 1);
        // Once a card exists, the empty-page label must no longer be shown.
        QVERIFY(!visibleLabel(screen.get(), u"Нет шаблонов для отображения"_s));
    }
};

// Builds the application object QtTest needs and runs every test slot in this class.
QTEST_MAIN(TestEmailTemplatesScreen)
#include "tst_email_templates_screen.moc"
