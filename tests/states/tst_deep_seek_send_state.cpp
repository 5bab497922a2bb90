/*
 * Tests the state that mails each firm of a chosen group its own stored proposal, against fake
 * SMTP peers that live for the whole run. Before each test, init calls resetAccount, gives
 * unsubscribe links a base URL and registers two servers named after the shared peers. A test
 * seeds groups and firms through the storage service, builds a ready state, awaits startSending,
 * and then checks what the peers received, the per-firm statuses, the counters and the log lines.
 * Peers keep every message across tests, so each test reads only what arrived after its own
 * starting count. Timing tests shorten the state's second with setSecondForTesting so that pauses
 * can be measured.
 */
#include "data/unsubscribe_dao.h"
#include "platform/settings_store.h"
#include "send_fixture.h"
#include "services/mail/send_result.h"
#include "states/deep_seek_send_state.h"
#include "data/store/local_storage_service.h"
#include "services/unsubscribe/unsubscribe_service.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QSignalSpy>
#include <QtTest>

using namespace quillora;
using namespace SendFixture;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using Status = FirmSendState::FirmStatus;
using Statuses = QList<Status>;

namespace {

// Exact notice text expected from the notice signal when the form is incomplete;
// incompleteFormIsRefused compares the signal's first argument with it.
const QString kRefusal = u"Пожалуйста, заполните все поля и выберите хотя бы один SMTP-сервер."_s;

// One firm to seed. A nullopt email or proposal leaves the Firm field unset, which differs from an
// empty or blank string; the tests use both forms.
struct FirmRow {
    QString name;
    std::optional<QString> email;
    std::optional<QString> proposal;
};

// The group is inserted first so that its returned id can tag every firm. Each insert is awaited
// in turn, so the firms are stored in the row order that the tests later expect from firms().
// Returns the new group's id.
qint64 addGroup(const QString &name, const QList<FirmRow> &rows)
{
    FirmGroup group;
    group.name = name;
    const qint64 groupId = TestSupport::await(LocalStorageService::instance().insertFirmGroup(group));
    for (const FirmRow &row : rows) {
        Firm firm;
        firm.name = row.name;
        firm.email = row.email;
        firm.commercialProposal = row.proposal;
        firm.groupId = groupId;
        TestSupport::await(LocalStorageService::instance().insertFirm(firm));
    }
    return groupId;
}

// Snapshot of every firm's status in list order, so that a whole run can be compared with one
// QCOMPARE.
Statuses statusesOf(const DeepSeekSendState &state)
{
    Statuses result;
    for (qsizetype i = 0; i < state.firms().size(); ++i)
        result.append(state.statusAt(i));
    return result;
}

QStringList namesOf(const QList<Firm> &firms)
{
    QStringList names;
    for (const Firm &firm : firms)
        names.append(firm.name);
    return names;
}

// Builds a state that is ready to send. The second is cut to 10 ms so the default pause costs
// almost nothing. loadData is awaited before chooseGroup because indexOfName searches the loaded
// groups and servers. Servers are ticked by name, and the pause defaults to "0".
std::unique_ptr<DeepSeekSendState> readyState(const QString &group, const QStringList &servers,
                                              const QString &pause = u"0"_s)
{
    auto state = std::make_unique<DeepSeekSendState>();
    state->setSecondForTesting(10ms);
    TestSupport::await(state->loadData());
    TestSupport::await(state->chooseGroup(indexOfName(state->firmGroups(), group)));
    for (const QString &server : servers)
        state->setServerTicked(indexOfName(state->smtpServers(), server), true);
    state->setPauseText(pause);
    return state;
}

} // namespace

// QtTest runs initTestCase once, init before every test function, and each function once per row
// of its matching _data function.
class TestDeepSeekSendState : public QObject {
    Q_OBJECT

private:
    Peer m_peer;
    Peer m_bulkPeer;
    // Take the whole message, then refuse it for good or for now.
    Peer m_refusingPeer;
    // Takes the whole message, then answers at the end with a temporary 452.
    Peer m_laterPeer;

private slots:
    // Every peer must start or the whole case fails. They are shared by all tests, which is why
    // tests slice with mid(before) rather than read the full history.
    void initTestCase()
    {
        QVERIFY(m_peer.start({u"--reject"_s, u"refused@example.com"_s, u"--reject-reply"_s,
                            u"550 5.1.1 No such user here"_s}));
        QVERIFY(m_bulkPeer.start({u"--data-reply"_s, u"250 2.0.0 Ok: queued as bulk"_s, u"--reject"_s,
                                  u"blocked@example.com"_s, u"--reject-reply"_s,
                                  u"550 5.7.1 Message rejected as spam: listed"_s}));
        QVERIFY(m_refusingPeer.start({u"--at"_s, u"end"_s, u"--answer"_s, u"554 5.7.1 Message rejected as spam"_s}));
        QVERIFY(m_laterPeer.start({u"--at"_s, u"end"_s, u"--answer"_s, u"452 4.3.1 Insufficient system storage"_s}));
    }

    // Server order matters: index 0 of the loaded servers is used blindly by
    // incompleteFormIsRefused.
    void init()
    {
        resetAccount();
        SettingsStore::setString(UnsubscribeService::baseUrlKey(), u"https://unsub.example.org"_s);
        addServer(u"Основной"_s, m_peer.port());
        addServer(u"Массовый"_s, m_bulkPeer.port());
    }

    // Defaults are read before loadData runs, so the state still reports loading and no run.
    void startsWithTheDefaults()
    {
        DeepSeekSendState state;
        QCOMPARE(state.subject(), u"Коммерческое предложение"_s);
        QCOMPARE(state.pauseText(), u"2"_s);
        QVERIFY(state.isLoading());
        QVERIFY(!state.isRunning());
    }

    // Only firms with a non-empty proposal, in stored order, every one "not_sent"; the
    // groups carry their counts of all firms.
    void choosingAGroupListsItsProposals()
    {
        // Of four firms, only Альфа and Гамма have a non-empty proposal. Гамма is listed despite
        // having no address, so listing depends on the proposal alone, while firmsCount below
        // still counts all four.
        addGroup(u"Казань"_s, {{u"Альфа"_s, u"a@example.com"_s, u"<p>КП Альфа</p>"_s},
                               {u"Пустое КП"_s, u"e@example.com"_s, u""_s},
                               {u"Без КП"_s, u"n@example.com"_s, std::nullopt},
                               {u"Гамма"_s, std::nullopt, u"<p>КП Гамма</p>"_s}});
        addGroup(u"Москва"_s, {{u"Бета"_s, u"b@example.com"_s, u"<p>КП Бета</p>"_s}});
        auto state = std::make_unique<DeepSeekSendState>();
        TestSupport::await(state->loadData());
        QVERIFY(state->templates().isEmpty());
        QCOMPARE(state->firmGroups().size(), 2);
        QCOMPARE(state->firmGroups().at(0).firmsCount, std::optional<qint64>(4));
        QCOMPARE(state->smtpServers().size(), 2);

        // Each choice must emit firmsChanged exactly once.
        QSignalSpy lists(state.get(), &DeepSeekSendState::firmsChanged);
        TestSupport::await(state->chooseGroup(0));
        QCOMPARE(lists.size(), 1);
        QVERIFY(!state->isLoading());
        QCOMPARE(state->chosenGroup()->name, u"Казань"_s);
        QCOMPARE(namesOf(state->firms()), (QStringList{u"Альфа"_s, u"Гамма"_s}));
        QCOMPARE(statusesOf(*state), (Statuses{Status::NotSent, Status::NotSent}));

        // Choosing another group replaces the list, and each choice logs its own "found" line with
        // that group's count.
        TestSupport::await(state->chooseGroup(1));
        QCOMPARE(namesOf(state->firms()), QStringList{u"Бета"_s});
        QCOMPARE(messagesOf(state->logLines()),
                 (QStringList{u"Найдено 2 сгенерированных КП для выбранной группы."_s,
                              u"Найдено 1 сгенерированных КП для выбранной группы."_s}));
    }

    void placesTheUnsubscribeLink_data()
    {
        QTest::addColumn<QString>("proposal");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("body");
        const QString link = kLinkBase + u"ivan%2Bsales%40example.com"_s;
        QTest::newRow("appended when no marker")
            << u"<p>КП</p>"_s << u"ivan+sales@example.com"_s
            << u"<p>КП</p><br><br><small><a href=\"%1\">Отписаться от рассылки</a></small>"_s.arg(link);
        QTest::newRow("every marker replaced")
            << u"<a href=\"[[UNSUBSCRIBE_LINK]]\">x</a> [[UNSUBSCRIBE_LINK]]"_s << u"ivan+sales@example.com"_s
            << u"<a href=\"%1\">x</a> %1"_s.arg(link);
        // The marks ' ( ) ! ~ * . - _ stay as they are, the Cyrillic domain is encoded as UTF-8
        // bytes, and the trailing blank becomes %20, so bodyFor does not trim the address.
        QTest::newRow("marks kept, blank and Cyrillic encoded")
            << u"[[UNSUBSCRIBE_LINK]]"_s << u"o'neil_(x)!~*.-@почта.рф "_s
            << kLinkBase + u"o'neil_(x)!~*.-%40%D0%BF%D0%BE%D1%87%D1%82%D0%B0.%D1%80%D1%84%20"_s;
    }
    void placesTheUnsubscribeLink()
    {
        QFETCH(QString, proposal);
        QFETCH(QString, email);
        QFETCH(QString, body);
        // bodyFor is static, so link placement is checked without loading data or sending.
        QCOMPARE(DeepSeekSendState::bodyFor(proposal, email), body);
    }

    // Three firms with proposals, the second without an address: two sends, the skip between
    // them, and each firm's proposal with its own link on the wire.
    void sendsEachFirmItsProposal()
    {
        addGroup(u"Казань"_s, {{u"Альфа"_s, u"alpha+kp@example.com"_s, u"<p>Альфа, для вас</p>"_s},
                               {u"Без почты"_s, u"  "_s, u"<p>не уйдёт</p>"_s},
                               {u"Гамма"_s, u"gamma@example.com"_s,
                                u"<p>Гамма</p><a href=\"[[UNSUBSCRIBE_LINK]]\">[[UNSUBSCRIBE_LINK]]</a>"_s}});
        // The peer's message count before this run, so later checks read only this test's
        // messages.
        const qsizetype before = m_peer.messages().size();
        auto state = readyState(u"Казань"_s, {u"Основной"_s});
        QSignalSpy statusSpy(state.get(), &DeepSeekSendState::statusChanged);
        QList<Statuses> seen;
        // Records a full status snapshot on every statusChanged; the first snapshot shows firm 0
        // Sending while the rest are still NotSent.
        connect(state.get(), &DeepSeekSendState::statusChanged, this, [&](qsizetype) { seen.append(statusesOf(*state)); });
        TestSupport::await(state->startSending());

        // The address made only of blanks is treated as missing: that firm is skipped and never
        // reaches the peer.
        QCOMPARE(m_peer.recipients().mid(before), (QStringList{u"alpha+kp@example.com"_s, u"gamma@example.com"_s}));
        const QList<QJsonObject> received = m_peer.messages().mid(before);
        QCOMPARE(received.at(0).value(u"subject"_s).toString(), u"Коммерческое предложение"_s);
        // Альфа's proposal has no marker, so the link is appended after two <br> in a <small>
        // block.
        QCOMPARE(htmlOf(received.at(0)).trimmed(),
                 u"<p>Альфа, для вас</p><br><br><small><a href=\"%1alpha%2Bkp%40example.com\">Отписаться от "
                 "рассылки</a></small>"_s.arg(kLinkBase));
        const QString gammaLink = kLinkBase + u"gamma%40example.com"_s;
        // Гамма's marker is replaced both in the href and in the text, and nothing is appended.
        QCOMPARE(htmlOf(received.at(1)).trimmed(), u"<p>Гамма</p><a href=\"%1\">%1</a>"_s.arg(gammaLink));

        QVERIFY(allStamped(state->logLines()));
        // Attempts are numbered by position in the full list, so Гамма is (3/3) even though only
        // two sends happen. A separator comes before each attempt but not before the skip line.
        QCOMPARE(messagesOf(state->logLines()),
                 (QStringList{u"Начало рассылки сгенерированных КП с уникализацией DeepSeek..."_s,
                              u"Получение фирм с сгенерированными КП..."_s,
                              u"Найдено 3 сгенерированных КП для выбранной группы."_s,
                              u"Найдено 3 сгенерированных КП для отправки."_s,
                              kSeparator,
                              u"(1/3) Отправка на alpha+kp@example.com (Фирма: Альфа) через Основной..."_s,
                              u"✓ Успешно отправлено на alpha+kp@example.com"_s,
                              u"✗ Пропущено: Фирма 'Без почты' не имеет email адреса."_s,
                              kSeparator,
                              u"(3/3) Отправка на gamma@example.com (Фирма: Гамма) через Основной..."_s,
                              u"✓ Успешно отправлено на gamma@example.com"_s,
                              u"Рассылка завершена. Успешно: 2, Ошибки: 0, В спам: 0"_s}));
        QCOMPARE(statusesOf(*state), (Statuses{Status::Sent, Status::Skipped, Status::Sent}));
        // Five emissions fit two per sent firm (Sending, then Sent) plus one for the skip.
        QCOMPARE(statusSpy.size(), 5);
        QCOMPARE(seen.first(), (Statuses{Status::Sending, Status::NotSent, Status::NotSent}));
        QCOMPARE((QList<int>{state->sentCount(), state->errorCount(), state->spamCount()}), (QList<int>{2, 0, 0}));
        // Progress reaches 1.0 with the skipped firm counted as done.
        QCOMPARE(state->progress(), 1.0);
        QVERIFY(!state->isRunning());
    }

    // Spam suspicion wins over both a success and a failure.
    // A firm whose address a do-not-write list holds, in any letter case, is skipped with the
    // mass send's words, shown as skipped and counted.
    void skipsAddressesOnDoNotWriteLists()
    {
        // The stored addresses differ in letter case from the list entries (BLACK vs black,
        // Gone@Example vs gone@example), so matching must ignore case.
        addGroup(u"Г"_s, {{u"Чёрная"_s, u"BLACK@example.com"_s, u"<p>1</p>"_s},
                          {u"Ок"_s, u"ok@example.com"_s, u"<p>2</p>"_s},
                          {u"Ушла"_s, u"Gone@Example.com"_s, u"<p>3</p>"_s}});
        addEmailGroup(u"Адреса"_s, {u"!black@example.com"_s});
        Unsubscribe gone;
        gone.email = u"gone@example.com"_s;
        // The unsubscribe is recorded under campaign 7 and still blocks this send.
        gone.campaignId = 7;
        TestSupport::await(UnsubscribeDao().insertUnsubscribe(gone));
        const qsizetype before = m_peer.messages().size();
        auto state = readyState(u"Г"_s, {u"Основной"_s});
        TestSupport::await(state->startSending());
        QCOMPARE(m_peer.recipients().mid(before), QStringList{u"ok@example.com"_s});
        QCOMPARE(statusesOf(*state), (Statuses{Status::Skipped, Status::Sent, Status::Skipped}));
        // skippedCount holds only these two list skips. The final summary gains a "Пропущено" part
        // here, while the missing-address skip in sendsEachFirmItsProposal left the summary
        // without one.
        QCOMPARE(state->skippedCount(), 2);
        const QStringList lines = messagesOf(state->logLines());
        QCOMPARE(lines.filter(u"⛔ Пропущен"_s),
                 (QStringList{u"⛔ Пропущен [ЧС] BLACK@example.com — адрес в чёрном списке"_s,
                              u"⛔ Пропущен [Отписка] Gone@Example.com — адрес отписался от рассылки"_s}));
        QCOMPARE(lines.last(), u"Рассылка завершена. Успешно: 1, Ошибки: 0, В спам: 0, Пропущено: 2"_s);
    }

    // Counters are in the order sent, error, spam. A bulk-queue reply on success and a spam
    // rejection both count as spam; a plain 550 and a temporary 452 count as errors.
    void classifiesEachResult_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("email");
        QTest::addColumn<Status>("status");
        QTest::addColumn<QList<int>>("counters");
        QTest::addColumn<QString>("line");
        QTest::newRow("accepted") << u"Основной"_s << u"ok@example.com"_s << Status::Sent << QList<int>{1, 0, 0}
                                  << u"✓ Успешно отправлено на ok@example.com"_s;
        QTest::newRow("refused") << u"Основной"_s << u"refused@example.com"_s << Status::Error << QList<int>{0, 1, 0}
                                 << u"✗ Ошибка отправки на refused@example.com: "_s;
        QTest::newRow("accepted as bulk") << u"Массовый"_s << u"ok@example.com"_s << Status::Spam
                                          << QList<int>{0, 0, 1} << u"⚠️ Письмо возможно попало в спам: ok@example.com"_s;
        QTest::newRow("rejected as spam") << u"Массовый"_s << u"blocked@example.com"_s << Status::Spam
                                          << QList<int>{0, 0, 1}
                                          << u"⚠️ Письмо возможно попало в спам на blocked@example.com: Message rejected as spam: "_s;
        // The reply to the end of the message decides, not the QUIT after it.
        QTest::newRow("refused after the message") << u"Отказ после письма"_s << u"ok@example.com"_s << Status::Spam
                                                   << QList<int>{0, 0, 1}
                                                   << u"⚠️ Письмо возможно попало в спам на ok@example.com: Message rejected as spam: The server refused the message (server reply: 554 5.7.1 Message rejected as spam)"_s;
        QTest::newRow("not now after the message") << u"Позже"_s << u"ok@example.com"_s << Status::Error
                                                   << QList<int>{0, 1, 0}
                                                   << u"✗ Ошибка отправки на ok@example.com: SmtpError: The server did not take the message for now (server reply: 452 4.3.1 Insufficient system storage)"_s;
    }
    void classifiesEachResult()
    {
        QFETCH(QString, server);
        QFETCH(QString, email);
        QFETCH(Status, status);
        QFETCH(QList<int>, counters);
        QFETCH(QString, line);
        // Both extra servers are registered in every row, but readyState ticks only the row's
        // server.
        addServer(u"Отказ после письма"_s, m_refusingPeer.port());
        addServer(u"Позже"_s, m_laterPeer.port());
        addGroup(u"Г"_s, {{u"Фирма"_s, email, u"<p>КП</p>"_s}});
        auto state = readyState(u"Г"_s, {server});
        TestSupport::await(state->startSending());
        const QStringList lines = messagesOf(state->logLines());
        // The result line must appear exactly once and must be the line just before the summary.
        // startsWith allows for the server's reply text after the expected prefix.
        QVERIFY2(lines.filter(line).size() == 1 && lines.at(lines.size() - 2).startsWith(line),
                 qPrintable(lines.join(u'\n')));
        QCOMPARE(statusesOf(*state), Statuses{status});
        QCOMPARE((QList<int>{state->sentCount(), state->errorCount(), state->spamCount()}), counters);
        // The summary repeats the three counters in the same order as the row.
        QCOMPARE(lines.last(), u"Рассылка завершена. Успешно: %1, Ошибки: %2, В спам: %3"_s.arg(counters.at(0))
                                   .arg(counters.at(1))
                                   .arg(counters.at(2)));
    }

    // A refused login stops the send at the first firm: the account is wrong, and every next
    // firm would be counted as an error without a message going out.
    void refusedLoginStopsTheSend()
    {
        // A peer local to this test that expects a different password, so the state's login is
        // refused.
        Peer locked;
        QVERIFY(locked.start({u"--password"_s, u"another-password"_s}));
        addServer(u"Чужой пароль"_s, locked.port());
        addGroup(u"Г"_s, {{u"Первая"_s, u"first@example.com"_s, u"<p>КП</p>"_s},
                          {u"Вторая"_s, u"second@example.com"_s, u"<p>КП</p>"_s}});
        auto state = readyState(u"Г"_s, {u"Чужой пароль"_s});
        TestSupport::await(state->startSending());
        const QStringList lines = messagesOf(state->logLines());
        // Only the first firm counts as an error; the second is never attempted.
        QCOMPARE((QList<int>{state->sentCount(), state->errorCount(), state->spamCount()}), (QList<int>{0, 1, 0}));
        // The expected stop line comes from SendResult, keyed by the server name.
        QVERIFY2(lines.contains(SendResult::loginRefusedStopLine(u"Чужой пароль"_s)), qPrintable(lines.join(u'\n')));
        QVERIFY2(lines.filter(u"second@example.com"_s).isEmpty(), qPrintable(lines.join(u'\n')));
        QCOMPARE(lines.last(), u"Рассылка завершена. Успешно: 0, Ошибки: 1, В спам: 0"_s);
        // Nothing reached the locked peer, since the login failed before any message.
        QVERIFY(locked.messages().isEmpty());
    }

    // The pause follows every attempted message, the last one included, and never a skip.
    void pausesAfterEveryAttempt_data()
    {
        QTest::addColumn<QString>("pause");
        QTest::addColumn<int>("expectedMs");
        // One pause unit is 200 ms.
        QTest::newRow("abc waits the default") << u"abc"_s << 400;
        QTest::newRow("0 waits nothing") << u"0"_s << 0;
        QTest::newRow("negative waits nothing") << u"-2"_s << 0;
        QTest::newRow("3 units") << u"3"_s << 600;
    }
    void pausesAfterEveryAttempt()
    {
        QFETCH(QString, pause);
        QFETCH(int, expectedMs);
        addGroup(u"Г"_s, {{u"А"_s, u"a@example.com"_s, u"<p>1</p>"_s},
                          {u"Пусто"_s, std::nullopt, u"<p>2</p>"_s},
                          {u"Б"_s, u"b@example.com"_s, u"<p>3</p>"_s}});
        auto state = readyState(u"Г"_s, {u"Основной"_s}, pause);
        // Overrides readyState's 10 ms so that one unit is 200 ms and the gaps stand well above
        // timer noise.
        state->setSecondForTesting(200ms);
        QElapsedTimer clock;
        clock.start();
        QHash<QString, qint64> at;
        // Stores the elapsed time of each log line, keyed by its message; the message lines in
        // this run are distinct, so no stamp overwrites another.
        connect(state.get(), &DeepSeekSendState::logAdded, this, [&](const QString &line) {
            at.insert(messagesOf({line}).first(), clock.elapsed());
            // Read once at the start: a change during the run has no effect.
            state->setPauseText(u"0"_s);
        });
        TestSupport::await(state->startSending());
        const QStringList lines = messagesOf(state->logLines());
        QVERIFY2(lines.filter(u"✓ Успешно"_s).size() == 2, qPrintable(lines.join(u'\n')));

        const QString skip = u"✗ Пропущено: Фирма 'Пусто' не имеет email адреса."_s;
        // afterFirst is the pause after the first message, afterSkip the gap from the skip to the
        // next attempt, and afterLast the pause after the final message, before the summary.
        const qint64 afterFirst = at.value(skip) - at.value(u"✓ Успешно отправлено на a@example.com"_s);
        const qint64 afterSkip = at.value(u"(3/3) Отправка на b@example.com (Фирма: Б) через Основной..."_s) - at.value(skip);
        const qint64 afterLast = at.value(lines.last()) - at.value(u"✓ Успешно отправлено на b@example.com"_s);
        const QByteArray report = QByteArray::number(afterFirst) + ' ' + QByteArray::number(afterSkip) + ' '
                                  + QByteArray::number(afterLast);
        // A pause never ends before its time (the stamps are whole milliseconds).
        const qint64 atLeast = expectedMs - 2;
        // For the "3" row, atLeast is 600 - 2 = 598 ms for both pauses.
        QVERIFY2(afterFirst >= atLeast && afterLast >= atLeast, report.constData());
        // No pause follows a skip, so the gap stays well under one 200 ms unit.
        QVERIFY2(afterSkip < 150, report.constData());
        // Zero-pause rows must also be fast after each message, not just long enough.
        if (expectedMs == 0)
            QVERIFY2(afterFirst < 150 && afterLast < 150, report.constData());
    }

    void incompleteFormIsRefused_data()
    {
        QTest::addColumn<bool>("group");
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("refused");
        QTest::newRow("all given") << true << true << u"Т"_s << false;
        QTest::newRow("no group") << false << true << u"Т"_s << true;
        QTest::newRow("no server") << true << false << u"Т"_s << true;
        QTest::newRow("empty subject") << true << true << QString() << true;
    }
    void incompleteFormIsRefused()
    {
        QFETCH(bool, group);
        QFETCH(bool, server);
        QFETCH(QString, subject);
        QFETCH(bool, refused);
        // This firm has no proposal, so the "all given" row finds no firms and ends without
        // sending anything.
        addGroup(u"Без КП"_s, {{u"Фирма"_s, u"f@example.com"_s, std::nullopt}});
        auto state = std::make_unique<DeepSeekSendState>();
        TestSupport::await(state->loadData());
        // With a single group, index 0 is that group.
        if (group)
            TestSupport::await(state->chooseGroup(0));
        if (server)
            state->setServerTicked(0, true);
        state->setSubject(subject);
        // A refused start must leave the log exactly as it was, so it is snapshotted before the
        // attempt.
        const QStringList linesBefore = state->logLines();
        QSignalSpy notices(state.get(), &DeepSeekSendState::notice);
        const qsizetype before = m_peer.messages().size();
        TestSupport::await(state->startSending());
        // No row may send, refused or not.
        QCOMPARE(m_peer.messages().size(), before);
        QVERIFY(!state->isRunning());
        if (refused) {
            QCOMPARE(notices.size(), 1);
            QCOMPARE(notices.first().first().toString(), kRefusal);
            QCOMPARE(state->logLines(), linesBefore);
        } else {
            QCOMPARE(notices.size(), 0);
            QCOMPARE(messagesOf(state->logLines()),
                     (QStringList{u"Начало рассылки сгенерированных КП с уникализацией DeepSeek..."_s,
                                  u"Получение фирм с сгенерированными КП..."_s,
                                  u"Найдено 0 сгенерированных КП для выбранной группы."_s,
                                  u"В выбранной группе нет фирм с сгенерированными КП."_s}));
        }
    }

    // A stop lets the message and its pause finish; only a stop before another firm is
    // reported as an interruption.
    void stopEndsTheRunAtTheNextFirm_data()
    {
        QTest::addColumn<QString>("stopAfter");
        QTest::addColumn<QStringList>("recipients");
        QTest::addColumn<QStringList>("tail");
        QTest::addColumn<Statuses>("statuses");
        // Stopping after a's success still waits the pause, then the loop finds the stop before b,
        // logs the interruption, and leaves b NotSent.
        QTest::newRow("before the second firm")
            << u"a@example.com"_s << QStringList{u"a@example.com"_s}
            << QStringList{u"✓ Успешно отправлено на a@example.com"_s, u"Отправка прервана пользователем."_s,
                           u"Рассылка завершена. Успешно: 1, Ошибки: 0, В спам: 0"_s}
            << Statuses{Status::Sent, Status::NotSent};
        // Stopping after the last success leaves no next firm, so no interruption line is logged
        // and the summary follows directly.
        QTest::newRow("during the pause after the last")
            << u"b@example.com"_s << QStringList{u"a@example.com"_s, u"b@example.com"_s}
            << QStringList{u"(2/2) Отправка на b@example.com (Фирма: Б) через Основной..."_s,
                           u"✓ Успешно отправлено на b@example.com"_s,
                           u"Рассылка завершена. Успешно: 2, Ошибки: 0, В спам: 0"_s}
            << Statuses{Status::Sent, Status::Sent};
    }
    void stopEndsTheRunAtTheNextFirm()
    {
        QFETCH(QString, stopAfter);
        QFETCH(QStringList, recipients);
        QFETCH(QStringList, tail);
        QFETCH(Statuses, statuses);
        addGroup(u"Г"_s, {{u"А"_s, u"a@example.com"_s, u"<p>1</p>"_s}, {u"Б"_s, u"b@example.com"_s, u"<p>2</p>"_s}});
        const qsizetype before = m_peer.messages().size();
        auto state = readyState(u"Г"_s, {u"Основной"_s}, u"2"_s);
        // A pause of "2" with a 150 ms second gives a 300 ms pause.
        state->setSecondForTesting(150ms);
        connect(state.get(), &DeepSeekSendState::logAdded, this, [&](const QString &line) {
            if (line.endsWith(u"✓ Успешно отправлено на "_s + stopAfter)) {
                state->stopSending();
                // A stop clears isSending at once, but isRunning stays true until the loop
                // actually ends.
                QVERIFY(!state->isSending());
                QVERIFY(state->isRunning());
            }
        });
        QElapsedTimer timer;
        timer.start();
        TestSupport::await(state->startSending());
        // Both rows wait at least one full 300 ms pause after the stopping success (270 allows for
        // timer slack), so a stop never shortens the pause.
        QVERIFY(timer.elapsed() >= 270);
        QCOMPARE(m_peer.recipients().mid(before), recipients);
        const QStringList lines = messagesOf(state->logLines());
        QCOMPARE(lines.mid(lines.size() - tail.size()), tail);
        QCOMPARE(statusesOf(*state), statuses);
        QVERIFY(!state->isRunning());
    }

    // The run keeps its own list: another group chosen during it is listed, untouched by the
    // run, and a new subject applies to the next message.
    void choicesDuringTheRunApplyToWhatTheyShould()
    {
        addGroup(u"Первая"_s, {{u"А"_s, u"a@example.com"_s, u"<p>1</p>"_s}, {u"Б"_s, u"b@example.com"_s, u"<p>2</p>"_s}});
        addGroup(u"Вторая"_s, {{u"В"_s, u"c@example.com"_s, u"<p>3</p>"_s}, {u"Г"_s, u"d@example.com"_s, u"<p>4</p>"_s}});
        const qsizetype before = m_peer.messages().size();
        auto state = readyState(u"Первая"_s, {u"Основной"_s});
        // After the first success, the subject and the chosen group are both changed while the run
        // is still going.
        connect(state.get(), &DeepSeekSendState::logAdded, this, [&](const QString &line) {
            if (line.endsWith(u"✓ Успешно отправлено на a@example.com"_s)) {
                state->setSubject(u"Новая тема"_s);
                // The returned future is not awaited inside the handler; the checks after the run
                // see the new group's list in place.
                state->chooseGroup(indexOfName(state->firmGroups(), u"Вторая"_s));
            }
        });
        TestSupport::await(state->startSending());
        QCOMPARE(m_peer.recipients().mid(before), (QStringList{u"a@example.com"_s, u"b@example.com"_s}));
        const QList<QJsonObject> received = m_peer.messages().mid(before);
        // The first message keeps the old subject and the second carries the new one, so the
        // subject is read per message.
        QCOMPARE(received.at(0).value(u"subject"_s).toString(), u"Коммерческое предложение"_s);
        QCOMPARE(received.at(1).value(u"subject"_s).toString(), u"Новая тема"_s);
        QCOMPARE(state->chosenGroup()->name, u"Вторая"_s);
        QCOMPARE(namesOf(state->firms()), (QStringList{u"В"_s, u"Г"_s}));
        // The newly listed firms show NotSent because the run's statuses stay with its own list.
        QCOMPARE(statusesOf(*state), (Statuses{Status::NotSent, Status::NotSent}));
        QCOMPARE(messagesOf(state->logLines()).last(), u"Рассылка завершена. Успешно: 2, Ошибки: 0, В спам: 0"_s);
    }

    void untickingEveryServerEndsWithPreparationError()
    {
        addGroup(u"Г"_s, {{u"А"_s, u"a@example.com"_s, u"<p>1</p>"_s}, {u"Б"_s, u"b@example.com"_s, u"<p>2</p>"_s}});
        auto state = readyState(u"Г"_s, {u"Основной"_s});
        // Unticking the only server after the first success leaves the second firm with no server
        // to pick.
        connect(state.get(), &DeepSeekSendState::logAdded, this, [&](const QString &line) {
            if (line.contains(u"✓ Успешно"_s))
                state->setServerTicked(indexOfName(state->smtpServers(), u"Основной"_s), false);
        });
        TestSupport::await(state->startSending());
        const QStringList lines = messagesOf(state->logLines());
        // The run ends with a preparation error rather than the usual summary, and the second firm
        // stays NotSent.
        QVERIFY2(lines.last().startsWith(u"Критическая ошибка при подготовке к рассылке: "_s), qPrintable(lines.last()));
        QVERIFY(lines.filter(u"Рассылка завершена"_s).isEmpty());
        QVERIFY(!state->isRunning());
        QCOMPARE(statusesOf(*state), (Statuses{Status::Sent, Status::NotSent}));
    }

    void closingMidRunEndsTheLoop_data()
    {
        // Closing happens either at the attempt line for c1 or at its success line, which falls in
        // the pause that follows.
        QTest::addColumn<QString>("closeAt");
        QTest::newRow("while a message is sent") << u"Отправка на c1@example.com"_s;
        QTest::newRow("during the pause") << u"✓ Успешно отправлено на c1@example.com"_s;
    }
    void closingMidRunEndsTheLoop()
    {
        QFETCH(QString, closeAt);
        addGroup(u"Г"_s, {{u"А"_s, u"c1@example.com"_s, u"<p>1</p>"_s},
                          {u"Б"_s, u"c2@example.com"_s, u"<p>2</p>"_s},
                          {u"В"_s, u"c3@example.com"_s, u"<p>3</p>"_s}});
        const qsizetype before = m_peer.messages().size();
        // Ownership is released because the handler destroys the state with deleteLater; a
        // unique_ptr still holding it would delete it a second time.
        auto *state = readyState(u"Г"_s, {u"Основной"_s}, u"1"_s).release();
        state->setSecondForTesting(100ms);
        // Becomes null once the state is destroyed, which proves the deletion happened.
        QPointer<DeepSeekSendState> watch(state);
        int linesAfterClose = 0;
        bool closing = false;
        // closing stops a second deleteLater. Lines emitted after closing starts are counted,
        // while the line that triggers the close is not.
        connect(state, &DeepSeekSendState::logAdded, this, [&, state](const QString &line) {
            if (closing)
                ++linesAfterClose;
            if (line.contains(closeAt) && !closing) {
                closing = true;
                // deleteLater runs once control returns to the event loop, during the send or the
                // pause that is being awaited.
                state->deleteLater();
            }
        });
        TestSupport::await(state->startSending());
        QVERIFY(watch.isNull());
        // Waits four units of the 100 ms second so that any leftover work would have time to reach
        // c2.
        QTest::qWait(400);
        // Only c1 arrives; in the first row the message already on its way still reaches the peer.
        QCOMPARE(m_peer.recipients().mid(before), QStringList{u"c1@example.com"_s});
        QCOMPARE(linesAfterClose, 0);
    }

    void picksServersAtRandom()
    {
        QList<FirmRow> rows;
        // Sixteen identical firms give both servers a chance to be picked.
        for (int i = 0; i < 16; ++i)
            rows.append({u"Ф%1"_s.arg(i), u"r%1@example.com"_s.arg(i), u"<p>КП</p>"_s});
        addGroup(u"Г"_s, rows);
        const qsizetype first = m_peer.messages().size();
        const qsizetype second = m_bulkPeer.messages().size();
        auto state = readyState(u"Г"_s, {u"Основной"_s, u"Массовый"_s});
        TestSupport::await(state->startSending());
        const qsizetype onFirst = m_peer.messages().size() - first;
        const qsizetype onSecond = m_bulkPeer.messages().size() - second;
        // Every firm goes to exactly one of the two ticked servers, and each server must receive
        // at least one.
        QCOMPARE(onFirst + onSecond, 16);
        QVERIFY(onFirst > 0);
        QVERIFY(onSecond > 0);
        // The log must name, for every attempt, the server that actually carried it.
        QCOMPARE(messagesOf(state->logLines()).filter(u") через Массовый..."_s).size(), onSecond);
    }
};

// Runs the tests without a GUI application. The moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestDeepSeekSendState)
#include "tst_deep_seek_send_state.moc"
