/*
 * Tests SmtpServersScreen and SmtpServerDialog against the real LocalStorageService. Servers are
 * added, edited and deleted through the dialog and the cards, and then the smtp_servers.json file
 * and the credential store are read back. Passwords must land in the credential store under a
 * per-id entry, while the JSON keeps an empty password. An installed message handler collects info
 * output, so tests can check that errors are logged and that a typed password never appears.
 * Failures are forced by replacing the account folder with a plain file. init deletes every server
 * and initialises the store again, so a first save gets id 1.
 */
#include "models/json_codec.h"
#include "platform/credential_store.h"
#include "platform/settings_store.h"
#include "screen_driver.h"
#include "screens/common/card.h"
#include "screens/common/message_bar.h"
#include "screens/smtp/smtp_server_dialog.h"
#include "screens/smtp/smtp_servers_screen.h"
#include "data/store/local_storage_service.h"
#include "test_support.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace quillora;
using namespace Qt::StringLiterals;
using namespace ScreenDriver;

namespace {

// Info messages since the last init, which clears them.
QStringList consoleLines;

// Installed in place of the default handler, so messages of any other type are dropped rather than
// printed.
void captureConsole(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtInfoMsg)
        consoleLines << message;
}

LocalStorageService &store() { return LocalStorageService::instance(); }

// The JSON file the store writes servers to, inside the current account folder.
QString serversFile() { return LocalStorageService::accountFolder() + u"/smtp_servers.json"_s; }

// The file as written, one map per server.
QList<RecordMap> storedServers()
{
    // Reads the file rather than asking the store, so tests see what reached disk. After a failed
    // write that can differ from what the store holds in memory.
    QList<RecordMap> servers;
    const Value file = JsonCodec::parse(TestSupport::readFile(serversFile()));
    for (const Value &item : file.toList())
        servers << item.toMap();
    return servers;
}

// Empty when the entry does not exist, which is what the cancel and delete tests expect.
std::optional<QString> storedPassword(qint64 id)
{
    return TestSupport::await(CredentialStore::readSecret(LocalStorageService::smtpPasswordEntry(id)));
}

// Sets every field, including reply-to and a creation stamp that the dialog has no field for, so
// edit tests can check they survive. The encryption text is stored exactly as given, to test how
// odd stored values are shown. Callers dereference the returned server's id.
SmtpServer seedServer(const QString &name, const std::optional<QString> &encryption)
{
    SmtpServer server;
    server.name = name;
    server.host = u"smtp.example.com"_s;
    server.port = 2525;
    server.username = u"login@example.com"_s;
    server.password = u"old-secret"_s;
    server.encryption = encryption;
    server.fromEmail = u"sales@example.com"_s;
    server.fromName = u"Отдел продаж"_s;
    server.replyTo = u"replies@example.com"_s;
    server.createdAt = u"2025-03-01T14:05:09.407"_s;
    TestSupport::await(store().insertSmtpServer(server));
    return server;
}

// The dialog's editable widgets, looked up once by object name.
struct Fields {
    QLineEdit *name, *host, *port, *username, *password, *fromEmail, *fromName;
    QComboBox *encryption;
};

Fields fieldsOf(SmtpServerDialog *dialog)
{
    return {child<QLineEdit>(dialog, u"nameField"_s),      child<QLineEdit>(dialog, u"hostField"_s),
            child<QLineEdit>(dialog, u"portField"_s),      child<QLineEdit>(dialog, u"usernameField"_s),
            child<QLineEdit>(dialog, u"passwordField"_s),  child<QLineEdit>(dialog, u"fromEmailField"_s),
            child<QLineEdit>(dialog, u"fromNameField"_s),  child<QComboBox>(dialog, u"encryptionField"_s)};
}

// Counts only visible cards whose serverId property is valid and non-null, which leaves out cards
// such as the one holding the help text.
QList<Card *> serverCards(SmtpServersScreen &screen)
{
    QList<Card *> cards;
    for (Card *card : screen.findChildren<Card *>()) {
        if (card->isVisible() && card->property("serverId").isValid() && !card->property("serverId").isNull())
            cards << card;
    }
    return cards;
}

// Returns an empty string when no message bar is found, so a comparison fails instead of
// dereferencing null.
QString lastMessage(QWidget *widget)
{
    MessageBar *bar = MessageBar::find(widget);
    return bar ? bar->current().text : QString();
}

} // namespace

class TestSmtpServersScreen : public QObject {
    Q_OBJECT

private:
    // The screen has no parent, so the returned pointer owns it and it is destroyed when the test
    // returns.
    std::unique_ptr<SmtpServersScreen> openScreen()
    {
        auto screen = std::make_unique<SmtpServersScreen>();
        screen->resize(900, 700);
        screen->show();
        if (!QTest::qWaitFor([&] { return !screen->isLoading(); }))
            qWarning("the server list did not load");
        // New cards are shown by a queued event.
        QCoreApplication::processEvents();
        return screen;
    }

    // Null when no dialog opened, which every caller checks with QVERIFY.
    SmtpServerDialog *openAddDialog(SmtpServersScreen &screen)
    {
        QTest::mouseClick(child<QToolButton>(&screen, u"addServerButton"_s), Qt::LeftButton);
        return openDialog<SmtpServerDialog>(&screen);
    }

    // A complete, valid server typed key by key, with SSL chosen. Reply-to has no field, so it
    // stays unset. Most tests start from this form and spoil one field.
    void fillNewServer(SmtpServerDialog *dialog)
    {
        const Fields f = fieldsOf(dialog);
        type(f.name, u"Яндекс почта"_s);
        type(f.host, u"smtp.yandex.ru"_s);
        type(f.port, u"465"_s);
        type(f.username, u"ivanov@yandex.ru"_s);
        type(f.password, u"app-пароль-1"_s);
        type(f.fromEmail, u"ivanov@yandex.ru"_s);
        type(f.fromName, u"Иван Иванов"_s);
        f.encryption->setCurrentIndex(f.encryption->findText(u"SSL"_s));
    }

private slots:
    void initTestCase()
    {
        // Installed before the store is initialised, so everything the store logs is captured as
        // well.
        qInstallMessageHandler(captureConsole);
        SettingsStore::setInt(u"user_id"_s, 7);
        TestSupport::await(store().init());
    }

    void init()
    {
        // Deleting through the store also removes each password entry, as deleteAtOnce shows, so
        // checks on id 1 never see an earlier test's secret.
        for (const SmtpServer &server : store().getAllSmtpServers())
            TestSupport::await(store().deleteSmtpServer(*server.id));
        TestSupport::await(store().init());
        consoleLines.clear();
    }

    // By keyboard: the dialog opens on its first field; after Tab has run past "Отмена",
    // Enter in a field still saves and Escape still cancels.
    void addWithTheKeyboard_data()
    {
        // Enter must store one server and Escape none. The key travels as an int because that is
        // the column type.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("stored");
        QTest::newRow("Enter saves") << int(Qt::Key_Return) << 1;
        QTest::newRow("Escape cancels") << int(Qt::Key_Escape) << 0;
    }
    void addWithTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(int, stored);
        auto screen = openScreen();
        SmtpServerDialog *dialog = openAddDialog(*screen);
        QVERIFY(dialog);
        const Fields f = fieldsOf(dialog);
        QTRY_COMPARE(dialog->focusWidget(), static_cast<QWidget *>(f.name));
        fillNewServer(dialog);
        tabPastTheButtonsThenPress(dialog, f.name, Qt::Key(key));
        QTRY_VERIFY(!openDialog<SmtpServerDialog>(screen.get()));
        // A short wait after the dialog closes lets any save reach the file before it is read.
        QTest::qWait(50);
        QCOMPARE(int(storedServers().size()), stored);
    }

    void addRoundTrip()
    {
        auto screen = openScreen();
        SmtpServerDialog *dialog = openAddDialog(*screen);
        QVERIFY(dialog);
        // The dialog opens titled for adding, with TLS preselected and the password masked.
        QCOMPARE(dialog->windowTitle(), u"Добавить SMTP сервер"_s);
        const Fields f = fieldsOf(dialog);
        QCOMPARE(f.encryption->currentText(), u"TLS"_s);
        QCOMPARE(f.password->echoMode(), QLineEdit::Password);
        fillNewServer(dialog);
        click(child<QPushButton>(dialog, u"saveButton"_s));

        QTRY_COMPARE(lastMessage(screen.get()), u"SMTP сервер сохранен"_s);
        QTRY_VERIFY(!openDialog<SmtpServerDialog>(screen.get()));
        const QList<RecordMap> stored = storedServers();
        QCOMPARE(stored.size(), 1);
        const RecordMap &saved = stored.first();
        // The file holds id 1, the port as an integer, an empty password and null reply_to and
        // created_at. The typed password exists only in the credential store.
        QCOMPARE(saved.value(u"id"_s), Value(qint64(1)));
        QCOMPARE(saved.value(u"name"_s), Value(u"Яндекс почта"_s));
        QCOMPARE(saved.value(u"host"_s), Value(u"smtp.yandex.ru"_s));
        QCOMPARE(saved.value(u"port"_s), Value(qint64(465)));
        QCOMPARE(saved.value(u"username"_s), Value(u"ivanov@yandex.ru"_s));
        QCOMPARE(saved.value(u"password"_s), Value(u""_s));
        QCOMPARE(saved.value(u"encryption"_s), Value(u"SSL"_s));
        QCOMPARE(saved.value(u"from_email"_s), Value(u"ivanov@yandex.ru"_s));
        QCOMPARE(saved.value(u"from_name"_s), Value(u"Иван Иванов"_s));
        QVERIFY(saved.value(u"reply_to"_s).isNull());
        QVERIFY(saved.value(u"created_at"_s).isNull());
        QCOMPARE(storedPassword(1), std::optional<QString>(u"app-пароль-1"_s));
        // A byte check on the raw file, so no encoding of the password can slip through.
        QVERIFY(!TestSupport::readFile(serversFile()).contains("app-"));
        for (const QString &line : std::as_const(consoleLines))
            QVERIFY2(!line.contains(u"app-пароль-1"_s), qPrintable(line));

        // The new card shows the name and host:port.
        QTRY_COMPARE(serverCards(*screen).size(), 1);
        const QList<QLabel *> labels = serverCards(*screen).first()->findChildren<QLabel *>();
        QStringList texts;
        for (QLabel *label : labels)
            texts << label->text();
        QVERIFY(texts.contains(u"Яндекс почта"_s));
        QVERIFY(texts.contains(u"smtp.yandex.ru:465"_s));
    }

    void emptyOptionalFieldsStoredAsEmptyText()
    {
        auto screen = openScreen();
        SmtpServerDialog *dialog = openAddDialog(*screen);
        QVERIFY(dialog);
        const Fields f = fieldsOf(dialog);
        // The required check does not trim, so a single space counts as a name.
        type(f.name, u" "_s); // a blank counts as filled
        type(f.host, u"mail.example.com"_s);
        type(f.port, u"587"_s);
        type(f.fromEmail, u"me@example.com"_s);
        click(child<QPushButton>(dialog, u"saveButton"_s));
        QTRY_COMPARE(lastMessage(screen.get()), u"SMTP сервер сохранен"_s);
        const RecordMap saved = storedServers().value(0);
        QCOMPARE(saved.value(u"name"_s), Value(u" "_s));
        // Empty optional fields are stored as empty text, not null. The password entry is created
        // even when the password is empty.
        QCOMPARE(saved.value(u"username"_s), Value(u""_s));
        QCOMPARE(saved.value(u"from_name"_s), Value(u""_s));
        QCOMPARE(saved.value(u"encryption"_s), Value(u"TLS"_s));
        QCOMPARE(storedPassword(1), std::optional<QString>(u""_s));
    }

    void editKeepsIdReplyToAndCreatedTime()
    {
        seedServer(u"Первый"_s, u"ssl"_s);
        const SmtpServer edited = seedServer(u"Второй"_s, u"STARTTLS"_s);
        auto screen = openScreen();
        QCOMPARE(serverCards(*screen).size(), 2);
        // The second card is edited. The dialog is prefilled from the store, including the
        // password from the credential store.
        click(serverCards(*screen).at(1)->findChild<QToolButton *>(u"editServerButton"_s));
        SmtpServerDialog *dialog = openDialog<SmtpServerDialog>(screen.get());
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), u"Редактировать SMTP сервер"_s);
        const Fields f = fieldsOf(dialog);
        QCOMPARE(f.name->text(), u"Второй"_s);
        QCOMPARE(f.port->text(), u"2525"_s);
        QCOMPARE(f.password->text(), u"old-secret"_s);
        QCOMPARE(f.fromName->text(), u"Отдел продаж"_s);
        QCOMPARE(f.encryption->currentText(), u"STARTTLS"_s);

        replaceText(f.name, u"Второй сервер"_s);
        replaceText(f.port, u"587"_s);
        replaceText(f.password, u"new-secret"_s);
        click(child<QPushButton>(dialog, u"saveButton"_s));
        QTRY_COMPARE(lastMessage(screen.get()), u"SMTP сервер сохранен"_s);

        // The other server is untouched. The edited one keeps its id, reply-to and creation stamp,
        // its file password stays empty, and only the credential store gets the new password.
        const QList<RecordMap> stored = storedServers();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored.at(0).value(u"name"_s), Value(u"Первый"_s));
        const RecordMap &saved = stored.at(1);
        QCOMPARE(saved.value(u"id"_s), Value(*edited.id));
        QCOMPARE(saved.value(u"name"_s), Value(u"Второй сервер"_s));
        QCOMPARE(saved.value(u"port"_s), Value(qint64(587)));
        QCOMPARE(saved.value(u"reply_to"_s), Value(u"replies@example.com"_s));
        QCOMPARE(saved.value(u"created_at"_s), Value(u"2025-03-01T14:05:09.407"_s));
        QCOMPARE(saved.value(u"password"_s), Value(u""_s));
        QCOMPARE(storedPassword(*edited.id), std::optional<QString>(u"new-secret"_s));
        QTRY_COMPARE(serverCards(*screen).size(), 2);
    }

    void encryptionOnEdit_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("saved");
        // Stored text is matched without regard to case, so "sSl" shows and saves as SSL. Empty or
        // "none" shows the "no encryption" item and saves None. An absent or unknown value falls
        // back to TLS.
        QTest::newRow("ssl in mixed case") << std::optional<QString>(u"sSl"_s) << u"SSL"_s << u"SSL"_s;
        QTest::newRow("empty text") << std::optional<QString>(u""_s) << u"Нет"_s << u"None"_s;
        QTest::newRow("absent") << std::optional<QString>() << u"TLS"_s << u"TLS"_s;
        QTest::newRow("unknown name") << std::optional<QString>(u"SSL/TLS"_s) << u"TLS"_s << u"TLS"_s;
        QTest::newRow("none in lower case") << std::optional<QString>(u"none"_s) << u"Нет"_s << u"None"_s;
    }
    void encryptionOnEdit()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, shown);
        QFETCH(QString, saved);
        seedServer(u"Сервер"_s, stored);
        auto screen = openScreen();
        QCOMPARE(serverCards(*screen).size(), 1);
        click(serverCards(*screen).first()->findChild<QToolButton *>(u"editServerButton"_s));
        SmtpServerDialog *dialog = openDialog<SmtpServerDialog>(screen.get());
        QVERIFY(dialog);
        QCOMPARE(fieldsOf(dialog).encryption->currentText(), shown);
        click(child<QPushButton>(dialog, u"saveButton"_s));
        QTRY_COMPARE(lastMessage(screen.get()), u"SMTP сервер сохранен"_s);
        QCOMPARE(storedServers().value(0).value(u"encryption"_s), Value(saved));
    }

    void badPortRefused_data()
    {
        // Letters, mixed digits and letters, 0, a negative number, 65536 (one past the top of the
        // range) and a blank are each refused.
        QTest::addColumn<QString>("port");
        QTest::newRow("letters") << u"smtp"_s;
        QTest::newRow("digits and letters") << u"46a5"_s;
        QTest::newRow("zero") << u"0"_s;
        QTest::newRow("negative") << u"-465"_s;
        QTest::newRow("above range") << u"65536"_s;
        QTest::newRow("blank") << u" "_s;
    }
    void badPortRefused()
    {
        QFETCH(QString, port);
        auto screen = openScreen();
        SmtpServerDialog *dialog = openAddDialog(*screen);
        QVERIFY(dialog);
        fillNewServer(dialog);
        replaceText(fieldsOf(dialog).port, port);
        click(child<QPushButton>(dialog, u"saveButton"_s));

        // The same reason goes to the message bar and to the info log. The dialog stays open with
        // what was typed, and neither the store nor the file gains a server.
        QCOMPARE(lastMessage(screen.get()),
                 u"Ошибка сохранения SMTP сервера: порт должен быть целым числом от 1 до 65535"_s);
        QVERIFY(dialog->isVisible());
        QCOMPARE(fieldsOf(dialog).name->text(), u"Яндекс почта"_s);
        QCOMPARE(fieldsOf(dialog).port->text(), port);
        QVERIFY(consoleLines.contains(u"[SmtpServersScreen] Error saving SMTP server: порт должен быть целым числом от 1 до 65535"_s));
        QVERIFY(store().getAllSmtpServers().isEmpty());
        QCOMPARE(storedServers().size(), 0);

        // Corrected, the same dialog saves.
        replaceText(fieldsOf(dialog).port, u"465"_s);
        click(child<QPushButton>(dialog, u"saveButton"_s));
        QTRY_COMPARE(lastMessage(screen.get()), u"SMTP сервер сохранен"_s);
        QCOMPARE(storedServers().size(), 1);
    }

    void requiredFields_data()
    {
        // Clearing any one of these four fields blocks the save. Username, password and sender
        // name may be empty, as emptyOptionalFieldsStoredAsEmptyText shows.
        QTest::addColumn<QString>("field");
        QTest::newRow("name") << u"nameField"_s;
        QTest::newRow("host") << u"hostField"_s;
        QTest::newRow("port") << u"portField"_s;
        QTest::newRow("sender address") << u"fromEmailField"_s;
    }
    void requiredFields()
    {
        QFETCH(QString, field);
        auto screen = openScreen();
        SmtpServerDialog *dialog = openAddDialog(*screen);
        QVERIFY(dialog);
        fillNewServer(dialog);
        child<QLineEdit>(dialog, field)->clear();
        click(child<QPushButton>(dialog, u"saveButton"_s));
        QCOMPARE(lastMessage(screen.get()), u"Заполните обязательные поля"_s);
        QVERIFY(dialog->isVisible());
        QVERIFY(store().getAllSmtpServers().isEmpty());
    }

    void cancelStoresNothing()
    {
        auto screen = openScreen();
        SmtpServerDialog *dialog = openAddDialog(*screen);
        QVERIFY(dialog);
        fillNewServer(dialog);
        click(child<QPushButton>(dialog, u"cancelButton"_s));
        QTRY_VERIFY(!openDialog<SmtpServerDialog>(screen.get()));
        QVERIFY(store().getAllSmtpServers().isEmpty());
        // No secret exists for id 1, the id a save would have taken.
        QVERIFY(!storedPassword(1));
    }

    void failedSaveKeepsDialogOpen()
    {
        auto screen = openScreen();
        SmtpServerDialog *dialog = openAddDialog(*screen);
        QVERIFY(dialog);
        fillNewServer(dialog);
        // A file where the account folder should be makes every write fail, even as root.
        const QString folder = LocalStorageService::accountFolder();
        QVERIFY(QDir().rename(folder, folder + u".away"_s));
        // The file takes the folder's path, so the store cannot write inside it.
        TestSupport::writeFile(folder, "not a folder");
        click(child<QPushButton>(dialog, u"saveButton"_s));
        QTRY_COMPARE(lastMessage(screen.get()), u"Ошибка сохранения SMTP сервера"_s);
        // The folder is put back as soon as the message shows, so the remaining checks read the
        // real file.
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().rename(folder + u".away"_s, folder));
        QVERIFY(dialog->isVisible());
        // After the failure the dialog stays open, save is enabled again and the password is still
        // typed in. The error is logged without the password.
        QVERIFY(child<QPushButton>(dialog, u"saveButton"_s)->isEnabled());
        QCOMPARE(fieldsOf(dialog).password->text(), u"app-пароль-1"_s);
        bool logged = false;
        for (const QString &line : std::as_const(consoleLines)) {
            QVERIFY2(!line.contains(u"app-пароль-1"_s), qPrintable(line));
            logged = logged || line.startsWith(u"[SmtpServersScreen] Error saving SMTP server: "_s);
        }
        QVERIFY(logged);
        QCOMPARE(storedServers().size(), 0);
    }

    void deleteAtOnce()
    {
        const SmtpServer first = seedServer(u"Первый"_s, u"SSL"_s);
        const SmtpServer second = seedServer(u"Второй"_s, u"TLS"_s);
        QCOMPARE(storedPassword(*first.id), std::optional<QString>(u"old-secret"_s));
        auto screen = openScreen();
        QCOMPARE(serverCards(*screen).size(), 2);
        // Deleting needs no confirmation dialog and removes only that server's password entry.
        click(serverCards(*screen).first()->findChild<QToolButton *>(u"deleteServerButton"_s));
        QTRY_COMPARE(lastMessage(screen.get()), u"SMTP сервер удален"_s);
        QVERIFY(!openDialog<QDialog>(screen.get()));

        const QList<RecordMap> stored = storedServers();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().value(u"id"_s), Value(*second.id));
        QVERIFY(!storedPassword(*first.id));
        QCOMPARE(storedPassword(*second.id), std::optional<QString>(u"old-secret"_s));
        QTRY_COMPARE(serverCards(*screen).size(), 1);
    }

    void failedDeleteSaysSo()
    {
        const SmtpServer server = seedServer(u"Единственный"_s, u"SSL"_s);
        auto screen = openScreen();
        QCOMPARE(serverCards(*screen).size(), 1);
        const QString folder = LocalStorageService::accountFolder();
        QVERIFY(QDir().rename(folder, folder + u".away"_s));
        TestSupport::writeFile(folder, "not a folder");
        click(serverCards(*screen).first()->findChild<QToolButton *>(u"deleteServerButton"_s));
        // The failure is shown and logged. On disk the server and its password are both still
        // there.
        QTRY_COMPARE(lastMessage(screen.get()), u"Ошибка удаления SMTP сервера"_s);
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().rename(folder + u".away"_s, folder));
        bool logged = false;
        for (const QString &line : std::as_const(consoleLines))
            logged = logged || line.startsWith(u"[SmtpServersScreen] Error deleting SMTP server: "_s);
        QVERIFY(logged);
        QCOMPARE(storedServers().size(), 1);
        QCOMPARE(storedPassword(*server.id), std::optional<QString>(u"old-secret"_s));
        // The store kept in memory what it could not write: take the files' state back.
        TestSupport::await(store().init());
    }

    // With no servers, only the help card shows. Its label is plain text, so quotes and other
    // characters are not read as markup. It has seven lines under the card's heading.
    void emptyListShowsOnlyHelp()
    {
        auto screen = openScreen();
        QVERIFY(serverCards(*screen).isEmpty());
        auto *help = child<QLabel>(screen.get(), u"smtpHelpText"_s);
        QVERIFY(help->isVisible());
        QCOMPARE(help->textFormat(), Qt::PlainText);
        const QStringList lines = help->text().split(u'\n');
        QCOMPARE(lines.size(), 7);
        QCOMPARE(lines.first(), u"Название - абсолютно любое."_s);
        QCOMPARE(lines.at(4), u"Шифрование - Если для яндекса (порт 465), то SSL"_s);
        QVERIFY(lines.at(5).contains(u"выбираете \"Все настройки\", затем \"Безопасность\", затем"_s));
        QCOMPARE(lines.last(), u"Email отправителя - тот же что и имя пользователя."_s);
        bool headingShown = false;
        for (Card *card : screen->findChildren<Card *>())
            headingShown = headingShown || card->title() == u"Инструкция по настройке SMTP серверов:"_s;
        QVERIFY(headingShown);
    }
};

QTEST_MAIN(TestSmtpServersScreen)
#include "tst_smtp_servers_screen.moc"
