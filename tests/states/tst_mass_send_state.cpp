/*
 * Drives MassSendState through whole mailing runs against Peer mail servers from SendFixture,
 * checking who receives what, the skip and error counters and the exact log lines. The runs cover
 * list filtering, unsubscribe links and inline attachments, plus failures that cost one message
 * against those that stop the run. They also cover duplicate spellings, random server choice, form
 * checks, stopping, closing the screen, load errors and the default pause. Before each test, init
 * resets the account and adds the server Основной on m_peer and the template Письмо; readyState
 * loads a state and picks group, template and servers by name.
 */
#include "data/unsubscribe_dao.h"
#include "platform/settings_store.h"
#include "send_fixture.h"
#include "data/sqlite/database_service.h"
#include "models/value.h"
#include "services/mail/send_result.h"
#include "states/mass_send_state.h"
#include "services/mail/unsubscribe_link.h"
#include "services/unsubscribe/unsubscribe_service.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

using namespace quillora;
using namespace SendFixture;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Adds one entry to the unsubscribe table; as the filter rows show, a campaignId of -1 puts the
// address on the bad-address list, while 12 or none counts as an unsubscribe.
void addUnsubscribe(const QString &email, std::optional<qint64> campaignId)
{
    Unsubscribe entry;
    entry.email = email;
    entry.campaignId = campaignId;
    TestSupport::await(UnsubscribeDao().insertUnsubscribe(entry));
}

// A loaded state with the group, the template and the servers chosen.
std::unique_ptr<MassSendState> readyState(const QString &group, const QString &templateName,
                                          const QStringList &servers)
{
    // Makes a state and shortens its per-message pause to 5 ms so runs finish quickly; loading
    // must come before selecting, because the selections are indexes into the loaded lists, found
    // by name.
    auto state = std::make_unique<MassSendState>();
    state->setPauseForTesting(5ms);
    TestSupport::await(state->loadData());
    state->selectGroup(indexOfName(state->groups(), group));
    state->selectTemplate(indexOfName(state->templates(), templateName));
    for (const QString &server : servers)
        state->setServerTicked(indexOfName(state->smtpServers(), server), true);
    return state;
}

// Logged when filtering starts; tests use it to locate the filter lines and to stop during
// filtering.
const QString kCheckLine = u"Проверка адресов по базам: ЧС, БЭД_ЕМАЙЛ и Отписки..."_s;

} // namespace

class TestMassSendState : public QObject {
    Q_OBJECT

private:
    Peer m_peer;

private slots:
    void initTestCase() { QVERIFY(m_peer.start({u"--reject"_s, u"refused@example.com"_s})); }

    void init()
    {
        // Each test starts from a reset account with one server on m_peer and a template whose
        // body holds the unsubscribe marker twice, once in an href and once as text; the base URL
        // set here begins every link.
        resetAccount();
        SettingsStore::setString(UnsubscribeService::baseUrlKey(), u"https://unsub.example.org"_s);
        addServer(u"Основной"_s, m_peer.port());
        addTemplate(u"Письмо"_s, u"Тема {{name}}"_s,
                    u"<p>Здравствуйте, {{name}}</p><a href=\"[[UNSUBSCRIBE_LINK]]\">x</a> [[UNSUBSCRIBE_LINK]]"_s);
    }

    // Group order is blackbad, one, black, bad, gone, left, two, and a leading ! marks a
    // blacklisted address. black and blackbad are blacklisted; blackbad is also a bad address but
    // is counted once, as ЧС. bad is skipped unless ignored, and gone and left have unsubscribed.
    // That makes 5 excluded and 2 sent, or with ignoreBad 4 excluded and 3 sent.
    void filtersByDoNotWriteLists_data()
    {
        QTest::addColumn<bool>("ignoreBad");
        QTest::addColumn<QStringList>("delivered");
        QTest::addColumn<QList<int>>("skips"); // blacklist, bad address, unsubscribed
        QTest::addColumn<QStringList>("filterLines");
        const QString blacklisted = u"⛔ Пропущен [ЧС] black@example.com — адрес в чёрном списке"_s;
        const QString both = u"⛔ Пропущен [ЧС] blackbad@example.com — адрес в чёрном списке"_s;
        const QString badSkipped = u"⛔ Пропущен [БЭД_ЕМАЙЛ] bad@example.com — адрес в списке невалидных"_s;
        const QString badSent = u"⚠ Игнорируется БЭД: bad@example.com — отправляется (флаг ИГНОРИРОВАТЬ БЭД включён)"_s;
        const QString unsubNone = u"⛔ Пропущен [Отписка] gone@example.com — адрес отписался от рассылки"_s;
        const QString unsubCampaign = u"⛔ Пропущен [Отписка] left@example.com — адрес отписался от рассылки"_s;
        QTest::newRow("bad addresses skipped")
            << false << QStringList{u"one@example.com"_s, u"two@example.com"_s} << QList<int>{2, 1, 2}
            << QStringList{both, blacklisted, badSkipped, unsubNone, unsubCampaign,
                           u"Исключено всего: 5 адресов (ЧС: 2, БЭД: 1, Отписки: 2)."_s,
                           u"Готово к отправке: 2 адресов."_s};
        QTest::newRow("bad addresses sent, unsubscribes still skipped")
            << true << QStringList{u"one@example.com"_s, u"bad@example.com"_s, u"two@example.com"_s}
            << QList<int>{2, 0, 2}
            << QStringList{both, blacklisted, badSent, unsubNone, unsubCampaign,
                           u"Исключено всего: 4 адресов (ЧС: 2, БЭД: 0, Отписки: 2)."_s,
                           u"Готово к отправке: 3 адресов."_s};
    }
    void filtersByDoNotWriteLists()
    {
        QFETCH(bool, ignoreBad);
        QFETCH(QStringList, delivered);
        QFETCH(QList<int>, skips);
        QFETCH(QStringList, filterLines);
        addEmailGroup(u"Клиенты"_s, {u"!blackbad@example.com"_s, u"one@example.com"_s, u"!black@example.com"_s,
                                u"bad@example.com"_s, u"gone@example.com"_s, u"left@example.com"_s, u"two@example.com"_s});
        // The lists hold the addresses in another letter case and with blanks: they still match.
        addUnsubscribe(u"BlackBad@example.com"_s, -1);
        // BAD with campaign -1 lands on the bad-address list.
        addUnsubscribe(u"BAD@example.com"_s, -1);
        // The leading blank here and the mixed case of Left below still match the group's
        // addresses.
        addUnsubscribe(u" gone@example.com"_s, std::nullopt);
        addUnsubscribe(u"Left@Example.COM"_s, 12);
        // Not in the group, so it neither skips anything nor counts.
        addUnsubscribe(u"someone-else@example.com"_s, std::nullopt);

        const qsizetype before = m_peer.messages().size();
        auto state = readyState(u"Клиенты"_s, u"Письмо"_s, {u"Основной"_s});
        state->setIgnoreBad(ignoreBad);
        TestSupport::await(state->startSending());

        // Only this run's recipients, in group order.
        QStringList received = m_peer.recipients().mid(before);
        QCOMPARE(received, delivered);
        // Counters in the order blacklist, bad address, unsubscribe.
        QCOMPARE((QList<int>{state->blacklistSkips(), state->badAddressSkips(), state->unsubscribeSkips()}), skips);
        QCOMPARE(state->sentCount(), delivered.size());
        QCOMPARE(state->errorCount(), 0);
        QVERIFY(!state->isRunning());

        const QStringList lines = messagesOf(state->logLines());
        QVERIFY(allStamped(state->logLines()));
        const qsizetype check = lines.indexOf(kCheckLine);
        // The start line and the found count come first, the check line third, then the filter
        // lines in group order.
        QCOMPARE(lines.mid(0, 2), (QStringList{u"Начало массовой рассылки..."_s, u"Найдено 7 адресов для отправки."_s}));
        QCOMPARE(check, 2);
        QCOMPARE(lines.mid(check + 1, filterLines.size()), filterLines);
        const int skipped = skips[0] + skips[1] + skips[2];
        // In the summary, skipped is the sum: 2 + 1 + 2 = 5 in the first row, 2 + 0 + 2 = 4 in the
        // second.
        QCOMPARE(lines.last(), u"Рассылка завершена. Успешно: %1, Ошибки: 0, Пропущено: %2 (ЧС: %3, БЭД: %4, Отписки: %5)"_s
                                   .arg(delivered.size()).arg(skipped).arg(skips[0]).arg(skips[1]).arg(skips[2]));
    }

    void linkReplacesMarkerOnly_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        // The base URL plus /api/unsubscribe?email= and the address percent-encoded: + becomes %2B
        // and @ becomes %40, while the apostrophe stays.
        const QString link = u"https://unsub.example.org/api/unsubscribe?email=o'neil%2Btag%40example.com"_s;
        QTest::newRow("marker twice, placeholders untouched")
            << u"<p>{{name}}</p><a href=\"[[UNSUBSCRIBE_LINK]]\">x</a>[[UNSUBSCRIBE_LINK]]"_s
            << u"<p>{{name}}</p><a href=\"%1\">x</a>%1"_s.arg(link);
        // Without the marker the body goes out unchanged: no link is added and {{name}} stays as
        // is.
        QTest::newRow("no marker: nothing appended") << u"<p>Привет {{name}}</p>"_s << u"<p>Привет {{name}}</p>"_s;
    }
    void linkReplacesMarkerOnly()
    {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        addTemplate(u"Проверка"_s, u"Тема {{name}}"_s, html);
        addEmailGroup(u"Один"_s, {u"o'neil+tag@example.com"_s});
        const qsizetype before = m_peer.messages().size();
        auto state = readyState(u"Один"_s, u"Проверка"_s, {u"Основной"_s});
        TestSupport::await(state->startSending());

        const QList<QJsonObject> received = m_peer.messages().mid(before);
        QCOMPARE(received.size(), 1);
        QCOMPARE(htmlOf(received.first()).trimmed(), expected);
        // The subject's {{name}} is not filled either.
        QCOMPARE(received.first().value(u"subject"_s).toString(), u"Тема {{name}}"_s);
        QVERIFY(messagesOf(state->logLines())
                    .contains(u"✓ Успешно отправлено на o'neil+tag@example.com (From: sender@example.test)"_s));
    }

    void attachesPickedFileInline()
    {
        // A file name with a blank and Cyrillic letters, which must survive in the part's filename
        // while the headers stay ASCII.
        const QString path = TestSupport::testRoot() + u"/Прайс 2025.pdf"_s;
        TestSupport::writeFile(path, "%PDF-1.4 price list");
        addEmailGroup(u"Два"_s, {u"a@example.com"_s, u"b@example.com"_s});
        const qsizetype before = m_peer.messages().size();
        auto state = readyState(u"Два"_s, u"Письмо"_s, {u"Основной"_s});
        // Attaching logs the file name only, not the path.
        state->attachFile(path);
        QCOMPARE(messagesOf(state->logLines()).last(), u"Выбран файл: Прайс 2025.pdf"_s);
        TestSupport::await(state->startSending());

        const QList<QJsonObject> received = m_peer.messages().mid(before);
        // The peer reports each message as JSON with its parts; the pdf part is found by its
        // content type.
        QVERIFY2(received.size() == 2, qPrintable(state->logLines().join(u'\n')));
        for (const QJsonObject &message : received) {
            QJsonObject file;
            for (const QJsonValue &part : message.value(u"parts"_s).toArray()) {
                if (part.toObject().value(u"content_type"_s).toString() == u"application/pdf"_s)
                    file = part.toObject();
            }
            QCOMPARE(file.value(u"disposition"_s).toString(), u"inline"_s);
            QCOMPARE(file.value(u"filename"_s).toString(), u"Прайс 2025.pdf"_s);
            // The id is generated: a file name would put blanks and raw UTF-8 into a header.
            QVERIFY2(file.value(u"content_id"_s).toString().endsWith(u"@quillora.local>"_s),
                     qPrintable(file.value(u"content_id"_s).toString()));
            // The whole message stays ASCII despite the Cyrillic file name.
            QVERIFY(message.value(u"all_ascii"_s).toBool());
            QCOMPARE(QByteArray::fromBase64(file.value(u"payload_b64"_s).toString().toLatin1()),
                     QByteArray("%PDF-1.4 price list"));
        }

        // Cleared: the next run sends the body alone.
        state->clearFile();
        QCOMPARE(messagesOf(state->logLines()).last(), u"Файл удален"_s);
        TestSupport::await(state->startSending());
        // Skips the two messages sent above with the file.
        const QList<QJsonObject> plain = m_peer.messages().mid(before + 2);
        QCOMPARE(plain.size(), 2);
        // A single part, with no attachment.
        QCOMPARE(plain.first().value(u"parts"_s).toArray().size(), 1);
    }

    // A refused recipient and a file gone before sending are failures of their message only.
    void failuresAreCountedAndTheRunGoesOn()
    {
        const QString path = TestSupport::testRoot() + u"/vanishing.txt"_s;
        TestSupport::writeFile(path, "text");
        addEmailGroup(u"Смешанная"_s, {u"ok@example.com"_s, u"refused@example.com"_s, u"last@example.com"_s});
        auto state = readyState(u"Смешанная"_s, u"Письмо"_s, {u"Основной"_s});
        TestSupport::await(state->startSending());
        // The refused address fails alone; ok and last are still sent.
        QCOMPARE(state->sentCount(), 2);
        QCOMPARE(state->errorCount(), 1);
        QStringList lines = messagesOf(state->logLines());
        // The error carries the peer's 550 reply and ends with the From address.
        const QString refused = lines.filter(u"✗ Ошибка отправки на refused@example.com: "_s).value(0);
        QVERIFY2(refused.contains(u"550"_s) && refused.endsWith(u" (From: sender@example.test)"_s), qPrintable(refused));
        QCOMPARE(lines.last(), u"Рассылка завершена. Успешно: 2, Ошибки: 1, Пропущено: 0 (ЧС: 0, БЭД: 0, Отписки: 0)"_s);
        QVERIFY(lines.contains(kCheckLine));
        // The check line is still logged, but with nothing excluded no total line follows.
        QVERIFY(lines.filter(u"Исключено всего"_s).isEmpty());

        // The file is read once for the whole send, before the first message: gone, it
        // stops the send there instead of failing every recipient alike.
        const qsizetype before = m_peer.messages().size();
        // The file is attached, then removed before the run starts.
        state->attachFile(path);
        QFile::remove(path);
        TestSupport::await(state->startSending());
        // Zero rather than the previous run's 2: the counters start over with each run.
        QCOMPARE(state->sentCount(), 0);
        QCOMPARE(state->errorCount(), 0);
        lines = messagesOf(state->logLines());
        QVERIFY2(lines.last().startsWith(u"Критическая ошибка при подготовке к рассылке: Cannot read attachment"_s),
                 qPrintable(lines.last()));
        // Nothing reached the peer.
        QCOMPARE(m_peer.messages().size(), before);
    }

    // The reply to the end of the message decides, whatever QUIT gets: a server that took the
    // whole message and then refused it did not deliver it.
    void verdictOnTheMessageDecides_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("failure");
        // The peer sends this reply after the message data; a permanent 554 and a temporary 452
        // both make the message an error, the first led by the server's text and the second by
        // SmtpError.
        QTest::newRow("refused for good") << u"554 5.7.1 Message rejected as spam"_s
                                          << u"Message rejected as spam: The server refused the message (server reply: 554 5.7.1 Message rejected as spam)"_s;
        QTest::newRow("not now") << u"452 4.3.1 Insufficient system storage"_s
                                 << u"SmtpError: The server did not take the message for now (server reply: 452 4.3.1 Insufficient system storage)"_s;
    }
    void verdictOnTheMessageDecides()
    {
        QFETCH(QString, reply);
        QFETCH(QString, failure);
        Peer refusing;
        // This peer answers each message's end with the row's reply.
        QVERIFY(refusing.start({u"--at"_s, u"end"_s, u"--answer"_s, reply}));
        addServer(u"Отказ"_s, refusing.port());
        addEmailGroup(u"Двое"_s, {u"one@example.com"_s, u"two@example.com"_s});
        auto state = readyState(u"Двое"_s, u"Письмо"_s, {u"Отказ"_s});
        TestSupport::await(state->startSending());
        // Both messages reached the peer, yet neither counts as sent, and the refusal of the first
        // did not stop the second.
        QCOMPARE(refusing.messages().size(), 2);
        QCOMPARE(state->sentCount(), 0);
        QCOMPARE(state->errorCount(), 2);
        const QStringList lines = messagesOf(state->logLines());
        QCOMPARE(lines.filter(u"✗ Ошибка отправки на "_s),
                 (QStringList{u"✗ Ошибка отправки на one@example.com: "_s + failure + u" (From: sender@example.test)"_s,
                              u"✗ Ошибка отправки на two@example.com: "_s + failure + u" (From: sender@example.test)"_s}));
        QVERIFY(lines.filter(u"✓"_s).isEmpty());
        QCOMPARE(lines.last(), u"Рассылка завершена. Успешно: 0, Ошибки: 2, Пропущено: 0 (ЧС: 0, БЭД: 0, Отписки: 0)"_s);
    }

    // One person written three ways gets one message, at the first spelling.
    void oneMessagePerPersonAcrossSpellings()
    {
        // The first spelling goes in through the fixture; the others are added straight through
        // SQL as separate address rows and group members.
        const qint64 group = addEmailGroup(u"Написания"_s, {u"Ivan.Petrov@Firm.test"_s});
        for (const QString &spelling : {u"ivan.petrov@firm.test"_s, u"IVAN.PETROV@FIRM.TEST"_s, u"other@firm.test"_s}) {
            // A valid address row that is not blacklisted.
            const qint64 id = TestSupport::await(DatabaseService().execute(
                u"INSERT INTO email_addresses (email, is_valid, is_blacklisted) VALUES (?, 1, 0)"_s, {Value(spelling)}));
            // Joins that row to the group by its exact email text.
            TestSupport::await(DatabaseService().execute(
                u"INSERT INTO email_group_members (groupId, emailId) SELECT ?, id FROM email_addresses WHERE email = ?"_s,
                {Value(group), Value(spelling)}));
            Q_UNUSED(id);
        }
        const qsizetype before = m_peer.messages().size();
        auto state = readyState(u"Написания"_s, u"Письмо"_s, {u"Основной"_s});
        TestSupport::await(state->startSending());
        QCOMPARE(m_peer.recipients().mid(before), (QStringList{u"Ivan.Petrov@Firm.test"_s, u"other@firm.test"_s}));
        QCOMPARE(state->sentCount(), 2);
        // Each later spelling is logged as a repeat naming the spelling that was kept.
        QCOMPARE(messagesOf(state->logLines()).filter(u"Повтор адреса пропущен: "_s),
                 (QStringList{u"Повтор адреса пропущен: ivan.petrov@firm.test (уже в списке как Ivan.Petrov@Firm.test)"_s,
                              u"Повтор адреса пропущен: IVAN.PETROV@FIRM.TEST (уже в списке как Ivan.Petrov@Firm.test)"_s}));
    }

    // A file over the server's SIZE: the first recipient is refused with the server's limit
    // before any of the message travels, and the send stops there.
    void attachmentOverTheServersSizeStopsTheSend()
    {
        Peer small;
        // This peer announces a SIZE limit of 3000 bytes.
        QVERIFY(small.start({u"--size"_s, u"3000"_s}));
        // Reset again so init's server and template are gone; Письмо is re-added with a short body
        // and Малый is the only server.
        resetAccount();
        addServer(u"Малый"_s, small.port());
        addTemplate(u"Письмо"_s, u"Тема"_s, u"<p>x</p>"_s);
        addEmailGroup(u"Два"_s, {u"a@example.com"_s, u"b@example.com"_s});
        const QString path = TestSupport::testRoot() + u"/большой.bin"_s;
        // The 5000-byte file alone already exceeds the 3000-byte limit.
        TestSupport::writeFile(path, QByteArray(5000, 'q'));
        auto state = readyState(u"Два"_s, u"Письмо"_s, {u"Малый"_s});
        state->attachFile(path);
        TestSupport::await(state->startSending());
        QCOMPARE(state->sentCount(), 0);
        // Only the first recipient counts as an error; the run stops before b.
        QCOMPARE(state->errorCount(), 1);
        const QStringList lines = messagesOf(state->logLines());
        const QString refused = lines.filter(u"✗ Ошибка отправки на a@example.com: "_s).value(0);
        QVERIFY2(refused.contains(u"the server accepts at most 3000 bytes"_s), qPrintable(refused));
        QVERIFY(lines.contains(u"Отправка остановлена: письмо больше, чем принимает сервер."_s));
        QVERIFY(lines.filter(u"b@example.com"_s).filter(u"Отправка на"_s).isEmpty());
        // The refusal comes before any message data, so the peer stored nothing.
        QVERIFY(small.messages().isEmpty());
    }

    // A refused login stops the send at the first address instead of counting every address
    // as an error while nothing goes out.
    void refusedLoginStopsTheSend()
    {
        Peer locked;
        // This peer expects a password other than the server entry's, so login fails with 535.
        QVERIFY(locked.start({u"--password"_s, u"another-password"_s}));
        addServer(u"Чужой пароль"_s, locked.port());
        addEmailGroup(u"Трое"_s, {u"a@example.com"_s, u"b@example.com"_s, u"c@example.com"_s});
        auto state = readyState(u"Трое"_s, u"Письмо"_s, {u"Чужой пароль"_s});
        TestSupport::await(state->startSending());
        QCOMPARE(state->sentCount(), 0);
        QCOMPARE(state->errorCount(), 1);
        const QStringList lines = messagesOf(state->logLines());
        const QString refused = lines.filter(u"✗ Ошибка отправки на a@example.com: "_s).value(0);
        QVERIFY2(refused.contains(u"535"_s), qPrintable(refused));
        // The stop line names the server whose login was refused.
        QVERIFY2(lines.contains(SendResult::loginRefusedStopLine(u"Чужой пароль"_s)), qPrintable(lines.join(u'\n')));
        // b and c are never tried, so the error count stays at 1.
        QVERIFY(lines.filter(u"b@example.com"_s).isEmpty() && lines.filter(u"c@example.com"_s).isEmpty());
        QCOMPARE(lines.last(), u"Рассылка завершена. Успешно: 0, Ошибки: 1, Пропущено: 0 (ЧС: 0, БЭД: 0, Отписки: 0)"_s);
        QVERIFY(locked.messages().isEmpty());
    }

    void picksServersAtRandom()
    {
        Peer second;
        QVERIFY(second.start());
        // A second server; both are ticked for this run.
        addServer(u"Запасной"_s, second.port());
        QStringList addresses;
        for (int i = 0; i < 16; ++i)
            addresses.append(u"r%1@example.com"_s.arg(i));
        addEmailGroup(u"Много"_s, addresses);
        const qsizetype before = m_peer.messages().size();
        auto state = readyState(u"Много"_s, u"Письмо"_s, {u"Основной"_s, u"Запасной"_s});
        TestSupport::await(state->startSending());

        const QStringList first = m_peer.recipients().mid(before);
        const QStringList other = second.recipients();
        QCOMPARE(first.size() + other.size(), 16);
        // All 16 to one server has a chance of 1 in 32768.
        QVERIFY(!first.isEmpty());
        QVERIFY(!other.isEmpty());
        const QStringList lines = messagesOf(state->logLines());
        // Each send is logged with its server, and those lines match what each peer received.
        QCOMPARE(lines.filter(u" через сервер Основной..."_s).size(), first.size());
        QCOMPARE(lines.filter(u" через сервер Запасной..."_s).size(), other.size());
    }

    void nothingToSend_data()
    {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QStringList>("lines");
        // An empty group ends right after the found count, with no check line and no filter block.
        QTest::newRow("empty group") << QStringList()
                                     << QStringList{u"Начало массовой рассылки..."_s, u"Найдено 0 адресов для отправки."_s,
                                                    u"Нет адресов для отправки (пустая группа или все исключены)."_s};
        // One blacklisted address: the full filter block runs and leaves 0 ready before the
        // nothing-to-send line.
        QTest::newRow("all excluded")
            << QStringList{u"!x@example.com"_s}
            << QStringList{u"Начало массовой рассылки..."_s, u"Найдено 1 адресов для отправки."_s, kCheckLine,
                           u"⛔ Пропущен [ЧС] x@example.com — адрес в чёрном списке"_s,
                           u"Исключено всего: 1 адресов (ЧС: 1, БЭД: 0, Отписки: 0)."_s, u"Готово к отправке: 0 адресов."_s,
                           u"Нет адресов для отправки (пустая группа или все исключены)."_s};
    }
    void nothingToSend()
    {
        QFETCH(QStringList, addresses);
        QFETCH(QStringList, lines);
        addEmailGroup(u"Пусто"_s, addresses);
        auto state = readyState(u"Пусто"_s, u"Письмо"_s, {u"Основной"_s});
        TestSupport::await(state->startSending());
        QCOMPARE(messagesOf(state->logLines()), lines);
        QVERIFY(!state->isRunning());
    }

    void incompleteFormIsRefused_data()
    {
        QTest::addColumn<bool>("group");
        QTest::addColumn<bool>("chosenTemplate");
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("refused");
        // Rows tick or leave out group, template and server and vary the subject; a blank subject
        // passes, while an empty one is refused.
        QTest::newRow("all given") << true << true << true << u"Тема"_s << false;
        QTest::newRow("blank subject counts as text") << true << true << true << u" "_s << false;
        QTest::newRow("no group") << false << true << true << u"Тема"_s << true;
        QTest::newRow("no template") << true << false << true << u"Тема"_s << true;
        QTest::newRow("no server") << true << true << false << u"Тема"_s << true;
        QTest::newRow("empty subject") << true << true << true << QString() << true;
    }
    void incompleteFormIsRefused()
    {
        QFETCH(bool, group);
        QFETCH(bool, chosenTemplate);
        QFETCH(bool, server);
        QFETCH(QString, subject);
        QFETCH(bool, refused);
        // An empty group, so an accepted form starts and ends at once without sending.
        addEmailGroup(u"Г"_s, {});
        auto state = std::make_unique<MassSendState>();
        TestSupport::await(state->loadData());
        // Index 0 is the only group, template and server present after init and this test.
        if (group)
            state->selectGroup(0);
        if (chosenTemplate)
            state->selectTemplate(0);
        if (server)
            state->setServerTicked(0, true);
        state->setSubject(subject);
        // The spy is set after loading, so only notices from startSending are counted.
        QSignalSpy notices(state.get(), &MassSendState::notice);
        TestSupport::await(state->startSending());
        if (refused) {
            QCOMPARE(notices.size(), 1);
            QCOMPARE(notices.first().first().toString(),
                     u"Пожалуйста, заполните все поля и выберите хотя бы один SMTP-сервер."_s);
            // A refused start writes no log line at all.
            QVERIFY(state->logLines().isEmpty());
        } else {
            QCOMPARE(notices.size(), 0);
            QCOMPARE(messagesOf(state->logLines()).first(), u"Начало массовой рассылки..."_s);
        }
    }

    // A stop during the sending finishes the message under way and its pause, then summarises;
    // a second start while the loop still runs does nothing.
    void stopDuringSending()
    {
        addEmailGroup(u"Стоп"_s, {u"s1@example.com"_s, u"s2@example.com"_s, u"s3@example.com"_s});
        const qsizetype before = m_peer.messages().size();
        auto state = readyState(u"Стоп"_s, u"Письмо"_s, {u"Основной"_s});
        // A 300 ms pause leaves time to stop and to try a second start while the loop waits after
        // s1.
        state->setPauseForTesting(300ms);
        bool secondStartIgnored = false;
        // Runs inside the logging of s1's success, with the loop still under way.
        connect(state.get(), &MassSendState::logAdded, this, [&](const QString &line) {
            if (!line.contains(u"✓ Успешно отправлено на s1@example.com"_s))
                return;
            state->stopSending();
            // After stopSending the state is no longer sending but is still running until the loop
            // ends.
            QVERIFY(!state->isSending());
            QVERIFY(state->isRunning());
            const qsizetype lines = state->logLines().size();
            // The task is kept in again; a start made while the loop runs must add no log line.
            auto again = state->startSending();
            secondStartIgnored = state->logLines().size() == lines;
        });
        QElapsedTimer timer;
        timer.start();
        TestSupport::await(state->startSending());
        // At least the 300 ms pause after s1 passed, so the stop let the pause finish.
        QVERIFY(timer.elapsed() >= 299);
        QVERIFY(secondStartIgnored);
        QCOMPARE(m_peer.recipients().mid(before), QStringList{u"s1@example.com"_s});
        const QStringList lines = messagesOf(state->logLines());
        // Ends with the interruption line, then a summary that counts only s1.
        QCOMPARE(lines.mid(lines.size() - 2),
                 (QStringList{u"Отправка прервана пользователем."_s,
                              u"Рассылка завершена. Успешно: 1, Ошибки: 0, Пропущено: 0 (ЧС: 0, БЭД: 0, Отписки: 0)"_s}));
    }

    void stopDuringFilterLogsNoSummary()
    {
        addEmailGroup(u"Фильтр"_s, {u"f1@example.com"_s, u"f2@example.com"_s});
        const qsizetype before = m_peer.messages().size();
        auto state = readyState(u"Фильтр"_s, u"Письмо"_s, {u"Основной"_s});
        connect(state.get(), &MassSendState::logAdded, this, [&](const QString &line) {
            // Stops as soon as filtering begins.
            if (line.endsWith(kCheckLine))
                state->stopSending();
        });
        TestSupport::await(state->startSending());
        // A stop during filtering ends with its own line, writes no summary and sends nothing.
        QCOMPARE(messagesOf(state->logLines()).last(), u"Отправка прервана пользователем во время проверки."_s);
        QVERIFY(messagesOf(state->logLines()).filter(u"Рассылка завершена"_s).isEmpty());
        QCOMPARE(m_peer.recipients().size(), before);
    }

    void untickingEveryServerEndsWithPreparationError()
    {
        addEmailGroup(u"Снятие"_s, {u"u1@example.com"_s, u"u2@example.com"_s});
        auto state = readyState(u"Снятие"_s, u"Письмо"_s, {u"Основной"_s});
        // Unticks the only server after the first success, so the next message has no server to
        // use.
        connect(state.get(), &MassSendState::logAdded, this, [&](const QString &line) {
            if (line.contains(u"✓ Успешно отправлено на u1@example.com"_s))
                state->setServerTicked(0, false);
        });
        TestSupport::await(state->startSending());
        const QStringList lines = messagesOf(state->logLines());
        // The run ends as a preparation error rather than with a summary.
        QVERIFY2(lines.last().startsWith(u"Критическая ошибка при подготовке к рассылке: "_s), qPrintable(lines.last()));
        QVERIFY(lines.filter(u"Рассылка завершена"_s).isEmpty());
        QVERIFY(!state->isRunning());
    }

    // Closing the screen deletes the state; the loop ends after the message under way and
    // sends nothing more.
    void closingMidRunEndsTheLoop()
    {
        addEmailGroup(u"Закрытие"_s, {u"c1@example.com"_s, u"c2@example.com"_s, u"c3@example.com"_s});
        const qsizetype before = m_peer.messages().size();
        // Ownership passes to deleteLater; kept in the unique_ptr, the state would be deleted
        // twice.
        auto *state = readyState(u"Закрытие"_s, u"Письмо"_s, {u"Основной"_s}).release();
        QPointer<MassSendState> watch(state);
        // The state is the connection's context, so the handler is disconnected when the state is
        // destroyed.
        connect(state, &MassSendState::logAdded, state, [state](const QString &line) {
            // Asks for deletion once sending to c1 begins; deleteLater acts from the event loop
            // while that message is under way.
            if (line.contains(u"Отправка на c1@example.com"_s))
                state->deleteLater();
        });
        auto run = state->startSending();
        TestSupport::await(std::move(run));
        // The run ended, and the state is gone.
        QVERIFY(watch.isNull());
        // Waits 200 ms more so any send after the deletion would reach the peer before the check.
        QTest::qWait(200);
        QCOMPARE(m_peer.recipients().mid(before), QStringList{u"c1@example.com"_s});
    }

    void loadErrorIsLogged()
    {
        // Closes the database and points it at a path under /proc where no folder can be made, so
        // the load fails.
        TestSupport::await(DatabaseService::close());
        DatabaseService::setPathForTesting(u"/proc/no-such-folder/sends.db"_s);
        MassSendState state;
        TestSupport::await(state.loadData());
        // Loading ends even on failure, with a single log line that gives a reason after the
        // prefix.
        QVERIFY(!state.isLoading());
        QCOMPARE(state.logLines().size(), 1);
        QVERIFY2(messagesOf(state.logLines()).first().startsWith(u"Ошибка загрузки данных: "_s),
                 qPrintable(state.logLines().first()));
        QVERIFY(messagesOf(state.logLines()).first().size() > u"Ошибка загрузки данных: "_s.size());
        TestSupport::await(DatabaseService::close());
    }

    void defaultPauseIsOneSecondAfterEachMessage()
    {
        addEmailGroup(u"Темп"_s, {u"p1@example.com"_s, u"p2@example.com"_s});
        auto state = readyState(u"Темп"_s, u"Письмо"_s, {u"Основной"_s});
        // Uses the real default pause instead of readyState's 5 ms.
        state->setPauseForTesting(MassSendState::kPause);
        QElapsedTimer timer;
        timer.start();
        TestSupport::await(state->startSending());
        // Two messages and at least 1999 ms: the one-second pause follows each message, the last
        // one included.
        QVERIFY2(timer.elapsed() >= 1999, qPrintable(QString::number(timer.elapsed())));
        // Progress reaches 1.0 once the run is done.
        QCOMPARE(state->progress(), 1.0);
    }
};

QTEST_GUILESS_MAIN(TestMassSendState)
#include "tst_mass_send_state.moc"
