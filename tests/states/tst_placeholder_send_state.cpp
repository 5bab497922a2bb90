/*
 * Tests PlaceholderSendState, which sends one templated message to each firm in the ticked firm
 * groups, using the ticked SMTP servers. Data-driven rows check its static helpers: placeholder
 * filling, pause parsing, spam classification and spam-word highlighting. The other tests write
 * firms and groups to the account folder, register servers and templates, and build a filled form
 * through readyState. They then await startSending against local Peer instances and inspect what
 * each peer received, the state's counters and its log lines. Several tests connect to logAdded to
 * edit the form, stop the run or delete the state while the run is in progress.
 */
#include "data/unsubscribe_dao.h"
#include "models/json_codec.h"
#include "platform/settings_store.h"
#include "send_fixture.h"
#include "data/store/local_storage_service.h"
#include "services/mail/send_result.h"
#include "states/placeholder_send_state.h"
#include "services/mail/unsubscribe_link.h"
#include "services/unsubscribe/unsubscribe_service.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace quillora;
using namespace SendFixture;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using Stretches = QList<std::pair<qsizetype, qsizetype>>;
// QTest::addColumn<Stretches> and QFETCH need this declaration before they can carry the list of
// (start, length) pairs through a test row.
Q_DECLARE_METATYPE(Stretches)

namespace {


// Only id, name, email and group are set; every other field keeps its default. A nullopt id lets a
// test store a firm without an id. A nullopt email and an empty string give the two kinds of firm
// without an address.
Firm firm(std::optional<qint64> id, const QString &name, std::optional<QString> email, qint64 groupId)
{
    Firm result;
    result.id = id;
    result.name = name;
    result.email = std::move(email);
    result.groupId = groupId;
    return result;
}

// Writes the account's firm and group files as an earlier version may have left them (a
// firm without id, an id twice) and loads them.
void storeFirms(const QList<FirmGroup> &groups, const QList<Firm> &firms)
{
    ValueList groupList, firmList;
    for (const FirmGroup &group : groups)
        groupList.push_back(Value(group.toMap()));
    for (const Firm &entry : firms)
        firmList.push_back(Value(entry.toMap()));
    // mkpath creates the account folder if it is absent, so both writeFile calls have somewhere to
    // write.
    const QString folder = LocalStorageService::accountFolder();
    QDir().mkpath(folder);
    TestSupport::writeFile(folder + u"/firm_groups.json"_s, JsonCodec::write(Value(groupList)));
    TestSupport::writeFile(folder + u"/firms.json"_s, JsonCodec::write(Value(firmList)));
    // Awaiting init makes the written firms take effect before any state calls loadData.
    // classifiesResults calls storeFirms twice in one test and relies on the second list replacing
    // the first.
    TestSupport::await(LocalStorageService::instance().init());
}

// Only id and name are set; the firms point at a group through this id.
FirmGroup group(qint64 id, const QString &name)
{
    FirmGroup result;
    result.id = id;
    result.name = name;
    return result;
}

// Returns a state with the form filled by names: ticked groups, a chosen template and ticked
// servers. The pause defaults to "0", so tests that do not care about timing run without waits.
std::unique_ptr<PlaceholderSendState> readyState(const QStringList &groups, const QString &templateName,
                                                 const QStringList &servers, const QString &pause = u"0"_s)
{
    auto state = std::make_unique<PlaceholderSendState>();
    // One pause unit lasts 10 ms here, so a pause text of "2" costs 20 ms per attempt. Timing
    // tests raise the unit again after this call.
    state->setSecondForTesting(10ms);
    // Awaited before any ticking, because indexOfName searches the lists that loadData fills.
    TestSupport::await(state->loadData());
    // Groups are ticked in the order given. sendsToTheFirmsOfTheGroups shows that firms are then
    // sent group by group in this order.
    for (const QString &name : groups)
        state->setGroupTicked(indexOfName(state->firmGroups(), name), true);
    // selectTemplate also sets the form's subject to the template's subject, unfilled, as
    // sendsToTheFirmsOfTheGroups checks.
    state->selectTemplate(indexOfName(state->templates(), templateName));
    for (const QString &server : servers)
        state->setServerTicked(indexOfName(state->smtpServers(), server), true);
    state->setPauseText(pause);
    return state;
}

} // namespace

// QtTest runs init before every private slot, but the two member peers live for the whole run and
// keep what they received. Tests therefore note the message count before sending and look only at
// what arrived after it.
class TestPlaceholderSendState : public QObject {
    Q_OBJECT

private:
    Peer m_peer;
    Peer m_spamPeer;

    // Registers both shared peers as servers named "Основной" and "Спам". Each test ticks by name
    // only the ones it needs.
    void addServers()
    {
        addServer(u"Основной"_s, m_peer.port());
        addServer(u"Спам"_s, m_spamPeer.port());
    }

private slots:
    // Runs once, so the peers and their ports stay the same for every test.
    void initTestCase()
    {
        QVERIFY(m_peer.start({u"--reject"_s, u"refused@example.com"_s, u"--reject-reply"_s,
                            u"550 5.1.1 No such user here"_s}));
        QVERIFY(m_spamPeer.start({u"--data-reply"_s, u"250 2.0.0 Ok: queued, might be considered spam"_s,
                                  u"--reject"_s, u"blocked@example.com"_s, u"--reject-reply"_s,
                                  u"550 5.7.1 Message rejected as SPAM"_s}));
    }

    // Runs before each test, so every test starts from an empty account.
    void init()
    {
        resetAccount();
        // Expected bodies contain the unsubscribe link, which is built from this base. It is set
        // after resetAccount so that every test sends with the same base.
        SettingsStore::setString(UnsubscribeService::baseUrlKey(), u"https://unsub.example.org"_s);
    }

    // Rows check the eight firm tokens, tokens outside that set, letter case, repetition and a
    // token inside a filled value.
    void replacesFirmPlaceholders_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("all eight")
            << u"{{name}}|{{address}}|{{phone}}|{{email}}|{{website}}|{{city}}|{{description}}|{{rubrics}}"_s
            << u"ООО \"Ромашка\" & Co|ул. Ленина, 1|+7 900|info@romashka.ru|romashka.ru|Казань|<b>цветы</b>|Флористика"_s;
        // These tokens are not among the eight filled ones, so they stay literally in the text.
        QTest::newRow("other tokens stay") << u"{{working_hours}} {{additional_emails}} {{social_links}}"_s
                                           << u"{{working_hours}} {{additional_emails}} {{social_links}}"_s;
        // Matching is case-sensitive, so only the lowercase spellings are filled.
        QTest::newRow("case-sensitive") << u"{{Name}} {{NAME}}"_s << u"{{Name}} {{NAME}}"_s;
        // Every occurrence of a token is replaced, not just the first.
        QTest::newRow("repeated") << u"{{city}}, {{city}}"_s << u"Казань, Казань"_s;
        // The name is filled first, so a token inside it is filled by the later pass.
        QTest::newRow("later token inside an earlier value") << u"{{description}}"_s << u"<b>цветы</b>"_s;
    }
    // replacePlaceholders puts values in as they are: the quotes, ampersand and tags in the firm's
    // fields are not escaped here. Escaping happens only in the message body, as
    // bodyEscapesFirmValuesSubjectDoesNot shows.
    void replacesFirmPlaceholders()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        Firm f = firm(1, u"ООО \"Ромашка\" & Co"_s, u"info@romashka.ru"_s, 1);
        f.address = u"ул. Ленина, 1"_s;
        f.phone = u"+7 900"_s;
        f.website = u"romashka.ru"_s;
        f.city = u"Казань"_s;
        f.description = u"<b>цветы</b>"_s;
        f.rubrics = u"Флористика"_s;
        QCOMPARE(PlaceholderSendState::replacePlaceholders(text, f), expected);
    }

    // The name holds {{city}}, and the city is unset. Because the name is filled before the city
    // pass, its token becomes empty too: "Фирма {{city}}" ends as "Фирма ". A null email gives an
    // empty string.
    void missingFieldsBecomeEmpty()
    {
        const Firm f = firm(1, u"Фирма {{city}}"_s, std::nullopt, 1);
        QCOMPARE(PlaceholderSendState::replacePlaceholders(u"[{{phone}}][{{email}}][{{name}}]"_s, f),
                 u"[][][Фирма ]"_s);
    }

    // The rows say that only a whole number within int range is read, after the surrounding blanks
    // are trimmed and a plus sign is allowed. Any other text falls back to 2.
    void readsPause_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("seconds");
        QTest::newRow("default text") << u"2"_s << 2;
        QTest::newRow("zero") << u"0"_s << 0;
        QTest::newRow("blanks around") << u" 7 "_s << 7;
        QTest::newRow("plus sign") << u"+3"_s << 3;
        // A negative number is returned as it stands. pausesAfterEveryAttempt shows that such a
        // value makes the run wait nothing.
        QTest::newRow("negative") << u"-4"_s << -4;
        QTest::newRow("letters") << u"abc"_s << 2;
        QTest::newRow("fraction") << u"1.5"_s << 2;
        QTest::newRow("empty") << QString() << 2;
        // 99999999999 is larger than the int maximum of 2147483647, so parsing fails and the
        // default of 2 is used.
        QTest::newRow("too large for a number") << u"99999999999"_s << 2;
    }
    void readsPause()
    {
        QFETCH(QString, text);
        QFETCH(int, seconds);
        QCOMPARE(PlaceholderSendState::pauseSeconds(text), seconds);
    }

    // Spam words match regardless of case and in both languages. Junk, bulk and unsolicited
    // wording also count. A plain refusal of an unknown user does not.
    void classifiesSpam_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("spam");
        QTest::newRow("accepted") << u"Message sent successfully: 250 2.0.0 Ok"_s << false;
        QTest::newRow("might be considered spam")
            << u"Message sent, but might be considered spam. Report: 250 queued"_s << true;
        QTest::newRow("capital SPAM") << u"550 Rejected: SPAM"_s << true;
        QTest::newRow("Russian") << u"Письмо отклонено как СПАМ"_s << true;
        QTest::newRow("junk") << u"moved to Junk"_s << true;
        QTest::newRow("bulk") << u"554 bulk mail refused"_s << true;
        QTest::newRow("unsolicited") << u"Unsolicited mail"_s << true;
        QTest::newRow("unknown user") << u"550 5.1.1 user unknown"_s << false;
    }
    void classifiesSpam()
    {
        QFETCH(QString, message);
        QFETCH(bool, spam);
        QCOMPARE(PlaceholderSendState::looksLikeSpam(message), spam);
    }

    // Each expected pair is (start, length) in the line.
    void highlightsSpamWords_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<Stretches>("stretches");
        QTest::newRow("none") << u"✓ Успешно отправлено"_s << Stretches{};
        // "Spam" starts at 0 with length 4. After it come " и ", three characters, so "СпАм"
        // starts at 4 + 3 = 7.
        QTest::newRow("mixed case, both languages")
            << u"Spam и СпАм"_s << Stretches{{0, 4}, {7, 4}};
        // Hits that touch are reported separately, at 0 and 4, rather than merged into one
        // stretch.
        QTest::newRow("each hit once") << u"spamspam"_s << Stretches{{0, 4}, {4, 4}};
        QTest::newRow("inside a word") << u"antispam"_s << Stretches{{4, 4}};
    }
    void highlightsSpamWords()
    {
        QFETCH(QString, line);
        QFETCH(Stretches, stretches);
        QCOMPARE(PlaceholderSendState::spamHighlights(line), stretches);
    }

    // Firms in selection order, each id once, none without id; skipped firms get no pause,
    // placeholders are filled and the link is placed or appended.
    void sendsToTheFirmsOfTheGroups()
    {
        // Six firms are stored. The firm without an id and the second firm with id 10 are dropped,
        // which leaves Альфа and Гамма in Москва and Бета and Без почты in Казань. Гамма (nullopt)
        // and Без почты (empty string) have no address.
        storeFirms({group(1, u"Казань"_s), group(2, u"Москва"_s)},
                   {firm(10, u"Альфа"_s, u"alpha@example.com"_s, 2), firm(11, u"Бета"_s, u"beta@example.com"_s, 1),
                    firm(std::nullopt, u"Без id"_s, u"noid@example.com"_s, 1), firm(12, u"Без почты"_s, u""_s, 1),
                    firm(10, u"Альфа-копия"_s, u"copy@example.com"_s, 1), firm(13, u"Гамма"_s, std::nullopt, 2)});
        addServers();
        // The subject uses {{city}}, which these firms leave empty. The body has no unsubscribe
        // marker, so the link is appended, and {{working_hours}} is not a filled token.
        addTemplate(u"Без метки"_s, u"Для {{name}} ({{city}})"_s, u"<p>Здравствуйте, {{name}}! {{working_hours}}</p>"_s);
        const qsizetype before = m_peer.messages().size();
        auto state = readyState({u"Москва"_s, u"Казань"_s}, u"Без метки"_s, {u"Основной"_s});
        // The subject shown in the form is the template's own text; placeholders are filled only
        // per message.
        QCOMPARE(state->subject(), u"Для {{name}} ({{city}})"_s);
        TestSupport::await(state->startSending());

        const QList<QJsonObject> received = m_peer.messages().mid(before);
        // Only the two firms with addresses receive mail, in group order: Москва first, because it
        // was ticked first.
        QCOMPARE(m_peer.recipients().mid(before), (QStringList{u"alpha@example.com"_s, u"beta@example.com"_s}));
        // With no city, "Для {{name}} ({{city}})" becomes "Для Альфа ()".
        QCOMPARE(received.at(0).value(u"subject"_s).toString(), u"Для Альфа ()"_s);
        // The appended link is the base followed by the percent-encoded address, so "@" becomes
        // "%40".
        QCOMPARE(htmlOf(received.at(1)).trimmed(),
                 u"<p>Здравствуйте, Бета! {{working_hours}}</p><br><br><small><a href=\"%1beta%40example.com\">"
                 "Отписаться от рассылки</a></small>"_s.arg(kLinkBase));

        QVERIFY(allStamped(state->logLines()));
        // The count of 4 includes both firms without an address. Those firms keep their place in
        // the numbering ((1/4), then (3/4)) but get no separator or send line. They are also not
        // counted as skipped in the summary.
        QCOMPARE(messagesOf(state->logLines()),
                 (QStringList{u"Начало рассылки с плейсхолдерами..."_s,
                              u"Найдено 4 фирм из 2 групп(ы) для отправки."_s,
                              kSeparator,
                              u"(1/4) Отправка на alpha@example.com (Фирма: Альфа) через Основной..."_s,
                              u"✓ Успешно отправлено на alpha@example.com"_s,
                              u"✗ Пропущено: Фирма 'Гамма' не имеет email адреса."_s,
                              kSeparator,
                              u"(3/4) Отправка на beta@example.com (Фирма: Бета) через Основной..."_s,
                              u"✓ Успешно отправлено на beta@example.com"_s,
                              u"✗ Пропущено: Фирма 'Без почты' не имеет email адреса."_s,
                              u"Рассылка завершена. Успешно: 2, Ошибки: 0, В спам: 0"_s}));
    }

    // The firm's text lands in the body as text, whatever markup it holds; the subject is no
    // markup and takes the values as they are.
    void bodyEscapesFirmValuesSubjectDoesNot()
    {
        // The name and description hold markup and an ampersand. They must arrive as escaped text
        // in the body but raw in the subject.
        Firm f = firm(1, u"A & B"_s, u"ab@example.com"_s, 1);
        f.description = u"<a href=\"https://evil.example\">click</a> & <script>x()</script>"_s;
        storeFirms({group(1, u"Г"_s)}, {f});
        addServers();
        // The marker appears once at the end. It is replaced by the bare link address, not by an
        // anchor, and nothing is appended.
        addTemplate(u"Ш"_s, u"Для {{name}}"_s, u"<p>{{name}}</p><div>{{description}}</div>[[UNSUBSCRIBE_LINK]]"_s);
        const qsizetype before = m_peer.messages().size();
        auto state = readyState({u"Г"_s}, u"Ш"_s, {u"Основной"_s});
        TestSupport::await(state->startSending());
        const QList<QJsonObject> received = m_peer.messages().mid(before);
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().value(u"subject"_s).toString(), u"Для A & B"_s);
        QCOMPARE(htmlOf(received.first()).trimmed(),
                 u"<p>A &amp; B</p><div>&lt;a href=&quot;https://evil.example&quot;&gt;click&lt;/a&gt; &amp; "
                 "&lt;script&gt;x()&lt;/script&gt;</div>%1ab%40example.com"_s.arg(kLinkBase));
    }

    // Blacklisted, bad and unsubscribed addresses are passed over whatever their letter case,
    // logged as the mass send logs them and counted.
    void skipsAddressesOnDoNotWriteLists()
    {
        // The addresses differ from the list entries in case and, for the bad one, in leading
        // blanks. Matching must still hit all three.
        storeFirms({group(1, u"Г"_s)},
                   {firm(1, u"Чёрная"_s, u"Black@Example.com"_s, 1), firm(2, u"Ок"_s, u"ok@example.com"_s, 1),
                    firm(3, u"Плохая"_s, u" bad@example.com"_s, 1), firm(4, u"Ушла"_s, u"GONE@example.com"_s, 1)});
        // The leading "!" on this entry is what makes the run log the address with the blacklist
        // tag [ЧС].
        addEmailGroup(u"Адреса"_s, {u"!black@example.com"_s});
        Unsubscribe bad;
        bad.email = u"BAD@example.com"_s;
        // A campaign id of -1 puts the entry on the invalid-address list ([БЭД_ЕМАЙЛ]). The other
        // entry keeps its default campaign id and is logged as an unsubscribe.
        bad.campaignId = -1;
        TestSupport::await(UnsubscribeDao().insertUnsubscribe(bad));
        Unsubscribe gone;
        gone.email = u"gone@example.com "_s;
        TestSupport::await(UnsubscribeDao().insertUnsubscribe(gone));
        addServers();
        addTemplate(u"Ш"_s, u"Т"_s, u"<p>x</p>"_s);
        const qsizetype before = m_peer.messages().size();
        auto state = readyState({u"Г"_s}, u"Ш"_s, {u"Основной"_s});
        TestSupport::await(state->startSending());
        QCOMPARE(m_peer.recipients().mid(before), QStringList{u"ok@example.com"_s});
        QCOMPARE(state->skippedCount(), 3);
        QCOMPARE(state->sentCount(), 1);
        const QStringList lines = messagesOf(state->logLines());
        QCOMPARE(lines.filter(u"⛔ Пропущен"_s),
                 (QStringList{u"⛔ Пропущен [ЧС] Black@Example.com — адрес в чёрном списке"_s,
                              u"⛔ Пропущен [БЭД_ЕМАЙЛ] bad@example.com — адрес в списке невалидных"_s,
                              u"⛔ Пропущен [Отписка] GONE@example.com — адрес отписался от рассылки"_s}));
        // The summary gains the "Пропущено" count only for list skips. Firms without an address,
        // as in sendsToTheFirmsOfTheGroups, do not add to it.
        QCOMPARE(lines.last(), u"Рассылка завершена. Успешно: 1, Ошибки: 0, В спам: 0, Пропущено: 3"_s);
    }

    // Firms that share a person's address, written differently, get one message between
    // them: the first firm's; the log names the others.
    void oneMessagePerPersonAcrossSpellings()
    {
        // Three spellings of one address differ only in case and a leading blank. The fourth firm
        // has a different address and still gets its message.
        storeFirms({group(1, u"Г"_s)},
                   {firm(1, u"Первая"_s, u"Ivan.Petrov@Firm.test"_s, 1), firm(2, u"Вторая"_s, u"ivan.petrov@firm.test"_s, 1),
                    firm(3, u"Третья"_s, u" IVAN.PETROV@FIRM.TEST"_s, 1), firm(4, u"Другая"_s, u"other@firm.test"_s, 1)});
        addServers();
        addTemplate(u"Ш"_s, u"Т"_s, u"<p>{{name}}</p>"_s);
        const qsizetype before = m_peer.messages().size();
        auto state = readyState({u"Г"_s}, u"Ш"_s, {u"Основной"_s});
        TestSupport::await(state->startSending());
        // The first firm's spelling is the one sent to; the later spellings get nothing.
        QCOMPARE(m_peer.recipients().mid(before), (QStringList{u"Ivan.Petrov@Firm.test"_s, u"other@firm.test"_s}));
        QCOMPARE(state->sentCount(), 2);
        // Each repeat is logged with its own trimmed spelling and the spelling that was kept.
        QCOMPARE(messagesOf(state->logLines()).filter(u"Повтор адреса пропущен: "_s),
                 (QStringList{u"Повтор адреса пропущен: ivan.petrov@firm.test (уже в списке как Ivan.Petrov@Firm.test)"_s,
                              u"Повтор адреса пропущен: IVAN.PETROV@FIRM.TEST (уже в списке как Ivan.Petrov@Firm.test)"_s}));
    }

    // Firms passed over cost no send and no pause; a long run of them still hands the event
    // loop turns, so a Stop asked for meanwhile ends the run midway.
    void longRunOfSkippedFirmsCanBeStopped()
    {
        // 40000 firms without an address give a run with no sends and no pauses at all. A stop can
        // take effect only if the loop itself yields to the event loop.
        constexpr int kFirms = 40000;
        QList<Firm> firms;
        for (int i = 1; i <= kFirms; ++i)
            firms.append(firm(i, u"Без адреса %1"_s.arg(i), QString(), 1));
        storeFirms({group(1, u"Г"_s)}, firms);
        addServers();
        addTemplate(u"Ш"_s, u"Т"_s, u"<p>x</p>"_s);
        auto state = readyState({u"Г"_s}, u"Ш"_s, {u"Основной"_s});
        // Asked for as the first firm is passed over: it can only come through a turn of the
        // event loop during the run.
        bool asked = false;
        connect(state.get(), &PlaceholderSendState::logAdded, this, [&](const QString &line) {
            if (asked || !line.contains(u"✗ Пропущено: Фирма"_s))
                return;
            asked = true;
            // The zero-length timer queues the stop instead of calling it inside the signal. It
            // runs only if the event loop gets a turn while the firms are still being passed over.
            QTimer::singleShot(0, state.get(), [&state] { state->stopSending(); });
        });
        TestSupport::await(state->startSending());
        const QStringList lines = messagesOf(state->logLines());
        const qsizetype skipped = lines.filter(u"✗ Пропущено: Фирма"_s).size();
        // Fewer skip lines than firms shows the run ended midway instead of after every firm.
        QVERIFY2(skipped < kFirms, qPrintable(QString::number(skipped)));
        QCOMPARE(lines.mid(lines.size() - 2), (QStringList{u"Отправка прервана пользователем."_s,
                                                           u"Рассылка завершена. Успешно: 0, Ошибки: 0, В спам: 0"_s}));
    }

    void markerIsReplacedEverywhere()
    {
        // The address contains an apostrophe and a plus sign, which tests how the link is encoded.
        storeFirms({group(1, u"Г"_s)}, {firm(1, u"Дельта"_s, u"o'neil+d@example.com"_s, 1)});
        addServers();
        // The marker appears twice, once inside an href. Both are replaced, and no link is
        // appended after the body.
        addTemplate(u"С меткой"_s, u"Т"_s, u"<a href=\"[[UNSUBSCRIBE_LINK]]\">1</a>[[UNSUBSCRIBE_LINK]]"_s);
        const qsizetype before = m_peer.messages().size();
        auto state = readyState({u"Г"_s}, u"С меткой"_s, {u"Основной"_s});
        TestSupport::await(state->startSending());
        const QList<QJsonObject> received = m_peer.messages().mid(before);
        QVERIFY2(received.size() == 1, qPrintable(state->logLines().join(u'\n')));
        // The plus sign is encoded as %2B and "@" as %40, while the apostrophe is left as it is.
        const QString link = kLinkBase + u"o'neil%2Bd%40example.com"_s;
        QCOMPARE(htmlOf(received.first()).trimmed(), u"<a href=\"%1\">1</a>%1"_s.arg(link));
    }

    // Spam suspicion wins over both sent and failed.
    void classifiesResults()
    {
        storeFirms({group(1, u"Г"_s)}, {firm(1, u"Ок"_s, u"ok@example.com"_s, 1),
                                        firm(2, u"Отказ"_s, u"refused@example.com"_s, 1)});
        addServers();
        addTemplate(u"Ш"_s, u"Т"_s, u"<p>x</p>"_s);
        auto state = readyState({u"Г"_s}, u"Ш"_s, {u"Основной"_s});
        TestSupport::await(state->startSending());
        QVERIFY2((QList<int>{state->sentCount(), state->errorCount(), state->spamCount()}) == (QList<int>{1, 1, 0}),
                 qPrintable(state->logLines().join(u'\n')));
        QVERIFY(messagesOf(state->logLines()).filter(u"✗ Ошибка отправки на refused@example.com: "_s).size() == 1);

        // Only the firms are replaced; the template and both servers from the first half remain,
        // because init does not run between the two halves.
        storeFirms({group(1, u"Г"_s)}, {firm(1, u"Ок"_s, u"ok@example.com"_s, 1),
                                        firm(2, u"Блок"_s, u"blocked@example.com"_s, 1)});
        // Through the spam peer, the accepted message carries spam wording and the other is
        // rejected as spam, so both count as spam and neither as sent or failed.
        auto spamState = readyState({u"Г"_s}, u"Ш"_s, {u"Спам"_s});
        TestSupport::await(spamState->startSending());
        QCOMPARE((QList<int>{spamState->sentCount(), spamState->errorCount(), spamState->spamCount()}),
                 (QList<int>{0, 0, 2}));
        const QStringList lines = messagesOf(spamState->logLines());
        // A message that was accepted with spam wording is logged without a reason. A refusal
        // instead adds "на <address>:" and the server's text, as the next check reads.
        QVERIFY(lines.contains(u"⚠️ Письмо возможно попало в спам: ok@example.com"_s));
        const QString blocked = lines.filter(u"⚠️ Письмо возможно попало в спам на blocked@example.com: "_s).value(0);
        QVERIFY2(blocked.contains(u"rejected as SPAM"_s), qPrintable(lines.join(u'\n')));
        QCOMPARE(lines.last(), u"Рассылка завершена. Успешно: 0, Ошибки: 0, В спам: 2"_s);
    }

    // The reply to the end of the message decides, not the QUIT after it: a spam refusal
    // there counts as spam, a "not now" as an error, neither as sent.
    void verdictOnTheMessageDecides_data()
    {
        // Each row sets the reply that a fresh peer gives at the end of the message, together with
        // the counters and log line it must produce.
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QList<int>>("counters"); // sent, errors, spam
        QTest::addColumn<QString>("line");
        QTest::newRow("refused as spam")
            << u"554 5.7.1 Message rejected as spam"_s << QList<int>{0, 0, 1}
            << u"⚠️ Письмо возможно попало в спам на ok@example.com: Message rejected as spam: The server refused the message (server reply: 554 5.7.1 Message rejected as spam)"_s;
        QTest::newRow("not now")
            << u"452 4.3.1 Insufficient system storage"_s << QList<int>{0, 1, 0}
            << u"✗ Ошибка отправки на ok@example.com: SmtpError: The server did not take the message for now (server reply: 452 4.3.1 Insufficient system storage)"_s;
    }
    void verdictOnTheMessageDecides()
    {
        QFETCH(QString, reply);
        QFETCH(QList<int>, counters);
        QFETCH(QString, line);
        Peer refusing;
        // This peer belongs to the test alone, so its message count starts at zero and needs no
        // before value.
        QVERIFY(refusing.start({u"--at"_s, u"end"_s, u"--answer"_s, reply}));
        storeFirms({group(1, u"Г"_s)}, {firm(1, u"Ок"_s, u"ok@example.com"_s, 1)});
        addServer(u"Отказ"_s, refusing.port());
        addTemplate(u"Ш"_s, u"Т"_s, u"<p>x</p>"_s);
        auto state = readyState({u"Г"_s}, u"Ш"_s, {u"Отказ"_s});
        TestSupport::await(state->startSending());
        QCOMPARE(refusing.messages().size(), 1);
        QCOMPARE((QList<int>{state->sentCount(), state->errorCount(), state->spamCount()}), counters);
        const QStringList lines = messagesOf(state->logLines());
        QVERIFY2(lines.contains(line), qPrintable(lines.join(u'\n')));
        // No line may report success, even though the peer did take in the message.
        QVERIFY(lines.filter(u"✓"_s).isEmpty());
    }

    // A refused login stops the send at the first firm instead of counting every firm as an
    // error while nothing goes out.
    void refusedLoginStopsTheSend()
    {
        // The peer expects a password other than the one stored for the server, so login fails.
        Peer locked;
        QVERIFY(locked.start({u"--password"_s, u"another-password"_s}));
        storeFirms({group(1, u"Г"_s)}, {firm(1, u"Первая"_s, u"first@example.com"_s, 1),
                                        firm(2, u"Вторая"_s, u"second@example.com"_s, 1)});
        addServer(u"Чужой пароль"_s, locked.port());
        addTemplate(u"Ш"_s, u"Т"_s, u"<p>x</p>"_s);
        auto state = readyState({u"Г"_s}, u"Ш"_s, {u"Чужой пароль"_s});
        TestSupport::await(state->startSending());
        const QStringList lines = messagesOf(state->logLines());
        // The refused login counts as a single error for the first firm. The run stops there
        // instead of adding one error per remaining firm.
        QCOMPARE((QList<int>{state->sentCount(), state->errorCount(), state->spamCount()}), (QList<int>{0, 1, 0}));
        QVERIFY2(lines.contains(SendResult::loginRefusedStopLine(u"Чужой пароль"_s)), qPrintable(lines.join(u'\n')));
        // The second firm is never attempted or logged.
        QVERIFY2(lines.filter(u"second@example.com"_s).isEmpty(), qPrintable(lines.join(u'\n')));
        QCOMPARE(lines.last(), u"Рассылка завершена. Успешно: 0, Ошибки: 1, В спам: 0"_s);
        QVERIFY(locked.messages().isEmpty());
    }

    // The wait limits are in milliseconds, with the pause unit set to 100 ms. Each row sends two
    // messages, and the optional firms without an address come after them.
    void pausesAfterEveryAttempt_data()
    {
        QTest::addColumn<QString>("pause");
        QTest::addColumn<int>("minimumMs");
        QTest::addColumn<int>("maximumMs");
        QTest::addColumn<int>("withoutEmail");
        // Two messages, units of 100 ms.
        QTest::newRow("abc waits the default") << u"abc"_s << 370 << 100000 << 0;
        QTest::newRow("0 waits nothing") << u"0"_s << 0 << 300 << 0;
        QTest::newRow("negative waits nothing") << u"-3"_s << 0 << 300 << 0;
        // 3 units after each of two messages is 600 ms, so the minimum is 560. Since the pause
        // also follows the last message, the wait covers both attempts.
        QTest::newRow("3 units") << u"3"_s << 560 << 100000 << 0;
        // Three firms without an address are added after the two messages. They must not raise the
        // wait beyond 1100 ms.
        QTest::newRow("firms without e-mail add no wait") << u"3"_s << 560 << 1100 << 3;
    }
    void pausesAfterEveryAttempt()
    {
        QFETCH(QString, pause);
        QFETCH(int, minimumMs);
        QFETCH(int, maximumMs);
        QFETCH(int, withoutEmail);
        QList<Firm> firms{firm(1, u"А"_s, u"a@example.com"_s, 1), firm(2, u"Б"_s, u"b@example.com"_s, 1)};
        for (int i = 0; i < withoutEmail; ++i)
            firms.append(firm(10 + i, u"Пусто"_s, std::nullopt, 1));
        storeFirms({group(1, u"Г"_s)}, firms);
        addServers();
        addTemplate(u"Ш"_s, u"Т"_s, u"<p>x</p>"_s);
        auto state = readyState({u"Г"_s}, u"Ш"_s, {u"Основной"_s}, pause);
        // Overrides the 10 ms unit that readyState set, so the limits in the rows are in 100 ms
        // steps.
        state->setSecondForTesting(100ms);
        // Read once at the start: a change during the run has no effect.
        connect(state.get(), &PlaceholderSendState::logAdded, this, [&](const QString &) { state->setPauseText(u"0"_s); });
        QElapsedTimer timer;
        timer.start();
        TestSupport::await(state->startSending());
        QVERIFY2(timer.elapsed() >= minimumMs && timer.elapsed() <= maximumMs, qPrintable(QString::number(timer.elapsed())));
    }

    // Changing the template and subject after the first success must leave the first message alone
    // and shape the second.
    void editsDuringRunChangeLaterMessagesOnly()
    {
        storeFirms({group(1, u"Г"_s)}, {firm(1, u"А"_s, u"a@example.com"_s, 1), firm(2, u"Б"_s, u"b@example.com"_s, 1)});
        addServers();
        addTemplate(u"Первый"_s, u"Первая {{name}}"_s, u"<p>один</p>"_s);
        addTemplate(u"Второй"_s, u"Вторая"_s, u"<p>два</p>"_s);
        const qsizetype before = m_peer.messages().size();
        auto state = readyState({u"Г"_s}, u"Первый"_s, {u"Основной"_s});
        connect(state.get(), &PlaceholderSendState::logAdded, this, [&](const QString &line) {
            if (line.contains(u"✓ Успешно отправлено на a@example.com"_s)) {
                // selectTemplate sets the subject to the new template's "Вторая". setSubject
                // therefore has to come after it; in the reverse order, the second message would
                // carry "Вторая".
                state->selectTemplate(indexOfName(state->templates(), u"Второй"_s));
                state->setSubject(u"Новая {{name}}"_s);
            }
        });
        TestSupport::await(state->startSending());
        const QList<QJsonObject> received = m_peer.messages().mid(before);
        QCOMPARE(received.size(), 2);
        QCOMPARE(received.at(0).value(u"subject"_s).toString(), u"Первая А"_s);
        QVERIFY(htmlOf(received.at(0)).startsWith(u"<p>один</p>"_s));
        // The second message's subject and body are taken from the edited form, so both are read
        // again for each message.
        QCOMPARE(received.at(1).value(u"subject"_s).toString(), u"Новая Б"_s);
        QVERIFY(htmlOf(received.at(1)).startsWith(u"<p>два</p>"_s));
    }

    // The rows leave out one required part of the form at a time: a group, the template, a server
    // or the subject.
    void incompleteFormIsRefused_data()
    {
        QTest::addColumn<bool>("groupTicked");
        QTest::addColumn<bool>("chosenTemplate");
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("refused");
        QTest::newRow("all given") << true << true << true << u"Т"_s << false;
        // A subject of only a blank is accepted. Only a null subject counts as missing.
        QTest::newRow("blank subject counts as text") << true << true << true << u" "_s << false;
        QTest::newRow("no group") << false << true << true << u"Т"_s << true;
        QTest::newRow("no template") << true << false << true << u"Т"_s << true;
        QTest::newRow("no server") << true << true << false << u"Т"_s << true;
        QTest::newRow("empty subject") << true << true << true << QString() << true;
    }
    void incompleteFormIsRefused()
    {
        QFETCH(bool, groupTicked);
        QFETCH(bool, chosenTemplate);
        QFETCH(bool, server);
        QFETCH(QString, subject);
        QFETCH(bool, refused);
        // No firms are stored, so a run that is accepted ends at once with the "no firms" line
        // instead of sending.
        storeFirms({group(1, u"Г"_s)}, {});
        addServers();
        addTemplate(u"Ш"_s, u"Т"_s, u"<p>x</p>"_s);
        // Ticks by index 0 instead of readyState, so each missing part can simply be skipped.
        auto state = std::make_unique<PlaceholderSendState>();
        TestSupport::await(state->loadData());
        if (groupTicked)
            state->setGroupTicked(0, true);
        if (chosenTemplate)
            state->selectTemplate(0);
        if (server)
            state->setServerTicked(0, true);
        // Set after selectTemplate, which would otherwise have filled in the template's subject.
        state->setSubject(subject);
        // The spy is attached before startSending so that it catches the refusal notice.
        QSignalSpy notices(state.get(), &PlaceholderSendState::notice);
        TestSupport::await(state->startSending());
        if (refused) {
            QCOMPARE(notices.size(), 1);
            QCOMPARE(notices.first().first().toString(),
                     u"Пожалуйста, заполните все поля, выберите хотя бы одну группу и один SMTP-сервер."_s);
            // A refused form writes no log lines at all.
            QVERIFY(state->logLines().isEmpty());
        } else {
            QCOMPARE(notices.size(), 0);
            QCOMPARE(messagesOf(state->logLines()),
                     (QStringList{u"Начало рассылки с плейсхолдерами..."_s, u"Найдено 0 фирм из 1 групп(ы) для отправки."_s,
                                  u"В выбранных группах нет фирм для отправки."_s}));
        }
    }

    // A stop requested right after the first success still lets the pause after it finish. The
    // second firm is never sent.
    void stopFinishesMessageAndPause()
    {
        storeFirms({group(1, u"Г"_s)}, {firm(1, u"А"_s, u"a@example.com"_s, 1), firm(2, u"Б"_s, u"b@example.com"_s, 1)});
        addServers();
        addTemplate(u"Ш"_s, u"Т"_s, u"<p>x</p>"_s);
        const qsizetype before = m_peer.messages().size();
        auto state = readyState({u"Г"_s}, u"Ш"_s, {u"Основной"_s}, u"3"_s);
        state->setSecondForTesting(100ms);
        connect(state.get(), &PlaceholderSendState::logAdded, this, [&](const QString &line) {
            if (line.contains(u"✓ Успешно отправлено на a@example.com"_s))
                state->stopSending();
        });
        QElapsedTimer timer;
        timer.start();
        TestSupport::await(state->startSending());
        // A pause of 3 units at 100 ms is 300 ms, so a run that honoured the pause lasts at least
        // about 300 ms.
        QVERIFY(timer.elapsed() >= 299);
        QCOMPARE(m_peer.recipients().mid(before), QStringList{u"a@example.com"_s});
        const QStringList lines = messagesOf(state->logLines());
        QCOMPARE(lines.mid(lines.size() - 2), (QStringList{u"Отправка прервана пользователем."_s,
                                                           u"Рассылка завершена. Успешно: 1, Ошибки: 0, В спам: 0"_s}));
    }

    // A stop during the pause after the last firm leaves only the summary to follow.
    void stopAfterLastFirmOnlySummarises()
    {
        // With one firm, a stop requested after its success comes in during the last pause, when
        // no firm is left to skip.
        storeFirms({group(1, u"Г"_s)}, {firm(1, u"А"_s, u"a@example.com"_s, 1)});
        addServers();
        addTemplate(u"Ш"_s, u"Т"_s, u"<p>x</p>"_s);
        auto state = readyState({u"Г"_s}, u"Ш"_s, {u"Основной"_s}, u"2"_s);
        connect(state.get(), &PlaceholderSendState::logAdded, this, [&](const QString &line) {
            if (line.contains(u"✓ Успешно"_s))
                state->stopSending();
        });
        TestSupport::await(state->startSending());
        const QStringList lines = messagesOf(state->logLines());
        // No interruption line is written, only the summary after the success.
        QCOMPARE(lines.mid(lines.size() - 2), (QStringList{u"✓ Успешно отправлено на a@example.com"_s,
                                                           u"Рассылка завершена. Успешно: 1, Ошибки: 0, В спам: 0"_s}));
    }

    // Unticking the only ticked server during the run makes the next message fail in preparation.
    // The run ends with the critical error line instead of a summary.
    void untickingEveryServerEndsWithPreparationError()
    {
        storeFirms({group(1, u"Г"_s)}, {firm(1, u"А"_s, u"a@example.com"_s, 1), firm(2, u"Б"_s, u"b@example.com"_s, 1)});
        addServers();
        addTemplate(u"Ш"_s, u"Т"_s, u"<p>x</p>"_s);
        auto state = readyState({u"Г"_s}, u"Ш"_s, {u"Основной"_s});
        connect(state.get(), &PlaceholderSendState::logAdded, this, [&](const QString &line) {
            if (line.contains(u"✓ Успешно"_s))
                state->setServerTicked(0, false);
        });
        TestSupport::await(state->startSending());
        const QStringList lines = messagesOf(state->logLines());
        QVERIFY2(lines.last().startsWith(u"Критическая ошибка при подготовке к рассылке: "_s), qPrintable(lines.last()));
        QVERIFY(lines.filter(u"Рассылка завершена"_s).isEmpty());
        // The running flag is cleared on this error path too.
        QVERIFY(!state->isRunning());
    }

    void closingMidRunEndsTheLoop()
    {
        storeFirms({group(1, u"Г"_s)}, {firm(1, u"А"_s, u"c1@example.com"_s, 1), firm(2, u"Б"_s, u"c2@example.com"_s, 1),
                                        firm(3, u"В"_s, u"c3@example.com"_s, 1)});
        addServers();
        addTemplate(u"Ш"_s, u"Т"_s, u"<p>x</p>"_s);
        const qsizetype before = m_peer.messages().size();
        // Ownership is released because deleteLater destroys the state. Keeping it in a unique_ptr
        // as well would delete it twice.
        auto *state = readyState({u"Г"_s}, u"Ш"_s, {u"Основной"_s}).release();
        QPointer<PlaceholderSendState> watch(state);
        // Passing the state as the context object ties the connection to its lifetime.
        connect(state, &PlaceholderSendState::logAdded, state, [state](const QString &line) {
            if (line.contains(u"Отправка на c1@example.com"_s))
                state->deleteLater();
        });
        TestSupport::await(state->startSending());
        // The awaited run has returned and the state is gone, which shows that deleteLater ran
        // while the run was still awaited.
        QVERIFY(watch.isNull());
        // Waiting 200 ms gives a loop that kept running time to reach c2 or c3 before the
        // recipients are checked.
        QTest::qWait(200);
        QCOMPARE(m_peer.recipients().mid(before), QStringList{u"c1@example.com"_s});
    }

    void picksServersAtRandom()
    {
        Peer second;
        // Started with no options, so this peer accepts every recipient.
        QVERIFY(second.start());
        QList<Firm> firms;
        for (int i = 0; i < 16; ++i)
            firms.append(firm(i + 1, u"Ф%1"_s.arg(i), u"r%1@example.com"_s.arg(i), 1));
        storeFirms({group(1, u"Г"_s)}, firms);
        addServers();
        addServer(u"Запасной"_s, second.port());
        addTemplate(u"Ш"_s, u"Т"_s, u"<p>x</p>"_s);
        const qsizetype before = m_peer.messages().size();
        // Both servers are ticked, so each of the 16 messages goes to one of them.
        auto state = readyState({u"Г"_s}, u"Ш"_s, {u"Основной"_s, u"Запасной"_s});
        TestSupport::await(state->startSending());
        const QStringList first = m_peer.recipients().mid(before);
        const QStringList other = second.recipients();
        QCOMPARE(first.size() + other.size(), 16);
        QVERIFY(!first.isEmpty());
        // If the pick were even, the chance that all 16 land on one server would be 2 × (1/2)^16,
        // which is 1 in 32768.
        QVERIFY(!other.isEmpty());
        // Each message sent through the second server has one matching send line naming it.
        QCOMPARE(messagesOf(state->logLines()).filter(u") через Запасной..."_s).size(), other.size());
    }
};

// Runs the tests under an application without a GUI; the event loop that the awaits, timers and
// deleteLater need is still present.
QTEST_GUILESS_MAIN(TestPlaceholderSendState)
#include "tst_placeholder_send_state.moc"
