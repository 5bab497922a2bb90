#include "campaign_fixture.h"
#include "data/email_group_dao.h"
#include "data/unsubscribe_dao.h"
#include "models/campaign.h"
#include "models/email_address.h"
#include "models/email_group.h"
#include "peer_process.h"
#include "platform/app_error.h"
#include "platform/settings_store.h"
#include "services/campaigns/campaign_runs.h"
#include "services/campaigns/campaign_sender.h"
#include "services/campaigns/campaign_start.h"
#include "data/sqlite/database_service.h"
#include "models/value.h"
#include "services/campaigns/campaign_progress.h"
#include "services/mail/email_service.h"
#include "data/store/local_storage_service.h"
#include "services/mail/unsubscribe_link.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace quillora;
using namespace Qt::StringLiterals;

namespace {

using CampaignFixture::addGroup;
using CampaignFixture::kUser;
using CampaignFixture::startPeer;

const QString kWarning = u"\u26A0\uFE0F "_s;

LocalStorageService &store() { return LocalStorageService::instance(); }

// Recipients of the messages the peer took, in order, and the subjects they carried.
struct Delivered {
    QStringList recipients;
    QStringList subjects;
    QStringList bodies;
};

Delivered delivered(PeerProcess &peer)
{
    Delivered result;
    const QList<QByteArray> lines = peer.readOutput().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith("MESSAGE "))
            continue;
        const QJsonObject message = QJsonDocument::fromJson(line.mid(8)).object();
        result.recipients.append(message.value(u"rcpt_tos"_s).toArray().first().toString());
        result.subjects.append(message.value(u"subject"_s).toString());
        for (const QJsonValue &part : message.value(u"parts"_s).toArray()) {
            const QJsonObject p = part.toObject();
            if (p.value(u"content_type"_s).toString() == u"text/html"_s)
                result.bodies.append(QString::fromUtf8(
                    QByteArray::fromBase64(p.value(u"payload_b64"_s).toString().toLatin1())));
        }
    }
    return result;
}

// Address ids by address, in id order.
QList<qint64> idsOf(const QStringList &emails)
{
    QList<qint64> ids;
    for (const QString &email : emails) {
        const std::optional<EmailAddress> found = TestSupport::await(EmailGroupDao().getEmailAddressByEmail(email));
        ids.append(found ? found->id.value_or(0) : 0);
    }
    return ids;
}

// Everything a run said and wrote, gathered from its signals.
struct Watch {
    std::unique_ptr<CampaignSender> sender;
    QStringList messages;
    QList<Campaign> written;
    QElapsedTimer clock;
    qint64 endedAfterMs = -1;

    Watch(const Campaign &campaign, CampaignSender::Variant variant)
        : Watch(std::make_unique<CampaignSender>(campaign, variant))
    {
    }

    explicit Watch(std::unique_ptr<CampaignSender> prepared) : sender(std::move(prepared))
    {
        QObject::connect(sender.get(), &CampaignSender::logged, sender.get(),
                         [this](const QString &message) { messages.append(message); });
        QObject::connect(sender.get(), &CampaignSender::campaignWritten, sender.get(),
                         [this](const Campaign &c) { written.append(c); });
        QObject::connect(sender.get(), &CampaignSender::ended, sender.get(),
                         [this] { endedAfterMs = clock.elapsed(); });
    }

    void start()
    {
        clock.start();
        sender->start();
    }

    bool waitEnded(int timeoutMs = 30000)
    {
        return QTest::qWaitFor([this] { return sender->hasEnded(); }, timeoutMs);
    }

    qsizetype count(const QString &message) const { return messages.count(message); }
    qsizetype indexOf(const QString &message) const { return messages.indexOf(message); }
    QStringList startingWith(const QString &prefix) const
    {
        QStringList found;
        for (const QString &message : messages) {
            if (message.startsWith(prefix))
                found.append(message);
        }
        return found;
    }
};

std::optional<Campaign> stored(qint64 id) { return store().getCampaignById(id); }

// Sent, failed for good, waiting for another try.
using Counters = std::tuple<qint64, qint64, qint64>;
Counters counters(const Campaign &campaign) { return {campaign.sentCount, campaign.failedCount, campaign.deferredCount}; }

// An address stored as written, in a group (the import would take another spelling of an
// address it holds as that address).
qint64 addSpelling(qint64 groupId, const QString &email)
{
    const qint64 id = TestSupport::await(DatabaseService().execute(
        u"INSERT INTO email_addresses (email, is_valid, is_blacklisted) VALUES (?, 1, 0)"_s, {Value(email)}));
    const std::optional<EmailAddress> row = TestSupport::await(EmailGroupDao().getEmailAddressByEmail(email));
    const qint64 addressId = row ? row->id.value_or(0) : id;
    TestSupport::await(DatabaseService().execute(u"INSERT INTO email_group_members (groupId, emailId) VALUES (?, ?)"_s,
                                                 {Value(groupId), Value(addressId)}));
    return addressId;
}

// Signs in as userId with an empty account holding one campaign of the given id.
QCoro::Task<Campaign> loadAccountWithCampaign(int userId, qint64 id)
{
    SettingsStore::setInt(u"user_id"_s, userId);
    QDir(LocalStorageService::accountFolder()).removeRecursively();
    co_await store().init();
    Campaign theirs;
    theirs.name = u"Чужая"_s;
    theirs.status = u"draft"_s;
    for (qint64 next = 1; next <= id; ++next)
        co_await store().insertCampaign(theirs);
    co_return *store().getCampaignById(id);
}

} // namespace

class TestCampaignSender : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    int m_file = 0;
    qint64 m_templateId = 0;
    qint64 m_serverId = 0;

    // The template and a server pointing at the peer; their ids go to m_templateId/m_serverId.
    void addTemplateAndServer(int port)
    {
        EmailTemplate emailTemplate;
        emailTemplate.name = u"Осеннее предложение"_s;
        emailTemplate.subject = u"Скидки для {{name}}"_s;
        emailTemplate.htmlContent = u"<p>Здравствуйте, {{name}}! [[UNSUBSCRIBE_LINK]]</p>"_s;
        m_templateId = TestSupport::await(store().insertEmailTemplate(emailTemplate));
        SmtpServer server = CampaignFixture::peerServer(u"Тестовый сервер"_s, port);
        server.fromEmail = kUser;
        server.fromName = u"Отдел продаж"_s;
        m_serverId = TestSupport::await(store().insertSmtpServer(server));
    }

    // A campaign as the opening screen writes it just before the dialog opens.
    Campaign addCampaign(std::optional<qint64> groupId, qint64 interval, std::optional<qint64> lastSentId = {},
                         qint64 sent = 0, qint64 failed = 0)
    {
        Campaign campaign;
        campaign.name = u"Осень"_s;
        campaign.templateId = m_templateId;
        campaign.smtpServerId = m_serverId;
        campaign.emailGroupId = groupId;
        campaign.status = u"in_progress"_s;
        campaign.totalEmails = 3;
        campaign.sendInterval = interval;
        campaign.createdAt = u"2025-03-01T10:00:00.000"_s;
        campaign.startedAt = u"2025-03-02T11:00:00.000"_s;
        campaign.sentCount = sent;
        campaign.failedCount = failed;
        campaign.skippedCount = 4;
        campaign.lastSentId = lastSentId;
        TestSupport::await(store().insertCampaign(campaign));
        return campaign;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        CampaignFixture::openAccount(11);
    }

    void init()
    {
        CampaignFixture::resetStore(m_dir, m_file);
    }

    void sendsEveryAddressOfTheGroupAndCompletes()
    {
        PeerProcess peer;
        QVERIFY(startPeer(peer, {u"--reject"_s, u"b@example.test"_s, u"--reject-reply"_s, u"550 5.1.1 No such user here"_s}));
        addTemplateAndServer(peer.port());
        const QStringList emails{u"a@example.test"_s, u"b@example.test"_s, u"c@example.test"_s};
        const qint64 group = addGroup(u"Клиенты"_s, emails);
        const QList<qint64> ids = idsOf(emails);
        const Campaign opening = addCampaign(group, 1);

        Watch run(opening, CampaignSender::Variant::Detail);
        QCOMPARE(run.sender->sentCount(), 0);
        QCOMPARE(run.sender->totalEmails(), 0);
        QCOMPARE(CampaignRuns::instance().active(), 0);
        run.start();
        QVERIFY(run.sender->isSending());
        // The screens keep their start controls disabled while any run is counted here.
        QCOMPARE(CampaignRuns::instance().active(), 1);
        QVERIFY(run.waitEnded());
        QVERIFY(!run.sender->isSending());
        QCOMPARE(CampaignRuns::instance().active(), 0);

        // Subject and body go out as stored (no placeholder filling) but for the recipient's
        // unsubscribe link in place of its marker.
        const Delivered got = delivered(peer);
        QCOMPARE(got.recipients, (QStringList{u"a@example.test"_s, u"c@example.test"_s}));
        QCOMPARE(got.subjects, (QStringList{u"Скидки для {{name}}"_s, u"Скидки для {{name}}"_s}));
        QCOMPARE(got.bodies.first().trimmed(),
                 u"<p>Здравствуйте, {{name}}! "_s + UnsubscribeLink::forEmail(u"a@example.test"_s) + u"</p>"_s);

        const QString failure = u"✗ Ошибка отправки на b@example.test: SmtpError: RCPT failed: 550 (server reply: 550 5.1.1 No such user here)"_s;
        const QStringList expected{
            u"Начало отправки кампании: Осень"_s,
            u"Получение данных кампании..."_s,
            u"Получен шаблон письма: Осеннее предложение"_s,
            u"Получен SMTP сервер: Тестовый сервер"_s,
            u"Получение списка email адресов..."_s,
            u"Получено 3 email адресов из группы"_s,
            u"Начало отправки 3 писем..."_s,
            u"Отправка письма 1/3 на a@example.test (ID: %1)"_s.arg(ids[0]),
            u"Вызов EmailService для отправки письма..."_s,
            u"Результат отправки: УСПЕХ"_s,
            u"✓ Успешно отправлено на a@example.test"_s,
            u"Ожидание 1 секунд перед следующей отправкой..."_s,
            u"Отправка письма 2/3 на b@example.test (ID: %1)"_s.arg(ids[1]),
            u"Вызов EmailService для отправки письма..."_s,
            u"Результат отправки: ОШИБКА"_s,
            failure,
            u"Ожидание 1 секунд перед следующей отправкой..."_s,
            u"Отправка письма 3/3 на c@example.test (ID: %1)"_s.arg(ids[2]),
            u"Вызов EmailService для отправки письма..."_s,
            u"Результат отправки: УСПЕХ"_s,
            u"✓ Успешно отправлено на c@example.test"_s,
            run.messages.value(21), // the duration, checked below
            u"Успешно отправлено: 2"_s,
            u"Ошибок: 1"_s,
        };
        QCOMPARE(run.messages, expected);
        const QRegularExpressionMatch duration =
            QRegularExpression(u"^Кампания завершена за (\\d+) секунд$"_s).match(run.messages.value(21));
        QVERIFY2(duration.hasMatch(), qPrintable(run.messages.value(21)));
        // Whole seconds, rounded down; the run started a moment after this test's clock.
        const qint64 seconds = duration.captured(1).toLongLong();
        QVERIFY2(seconds == run.endedAfterMs / 1000 || seconds == run.endedAfterMs / 1000 - 1, qPrintable(duration.captured(1)));
        // The two waits really ran (coarse timers may fire up to 5 % early); the log above
        // shows there was none after the last address.
        QVERIFY2(run.endedAfterMs >= 1900, qPrintable(QString::number(run.endedAfterMs)));

        // Every line is stamped with date, blank, time and fractional seconds.
        QCOMPARE(run.sender->logs().size(), expected.size());
        const QRegularExpression stamp(u"^\\[\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}(\\d{3})?\\] "_s);
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const QString &line = run.sender->logs().at(i);
            QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
            QVERIFY(line.endsWith(u"] "_s + run.messages.at(i)));
        }
        QCOMPARE(run.sender->lastAction(), u"Ошибок: 1"_s);
        QCOMPARE(run.sender->currentEmail(), u"c@example.test"_s);

        // One write per message, then the end write; each keeps the opening campaign's fields.
        QCOMPARE(run.written.size(), 4);
        const QList<std::pair<qint64, qint64>> counters{{1, 0}, {1, 1}, {2, 1}, {2, 1}};
        for (qsizetype i = 0; i < 4; ++i) {
            const Campaign &c = run.written.at(i);
            QCOMPARE(std::pair(c.sentCount, c.failedCount), counters.at(i));
            QCOMPARE(c.status, i < 3 ? u"in_progress"_s : u"completed"_s);
            QCOMPARE(c.totalEmails, opening.totalEmails);
            QCOMPARE(c.skippedCount, opening.skippedCount);
            QCOMPARE(c.startedAt, opening.startedAt);
            QVERIFY(c.updatedAt.has_value());
            QCOMPARE(c.completedAt.has_value(), i == 3);
        }
        // The refused address counts as attempted: a continuation must not mail it again.
        QCOMPARE(run.written.at(0).lastSentId, std::optional(ids[0]));
        QCOMPARE(run.written.at(1).lastSentId, std::optional(ids[1]));
        QCOMPARE(run.written.at(2).lastSentId, std::optional(ids[2]));
        const Campaign end = run.written.last();
        QCOMPARE(end.completedAt, end.updatedAt);
        QCOMPARE(stored(*opening.id), std::optional(end));
        QCOMPARE(run.sender->totalEmails(), 3);
    }

    void continuesAfterTheLastDeliveredId_data()
    {
        QTest::addColumn<int>("lastSentIndex"); // into the stored addresses; -1: before them all
        QTest::addColumn<bool>("deleteThatAddress");
        QTest::addColumn<QStringList>("expectedRecipients");
        const QStringList all{u"a@example.test"_s, u"b@example.test"_s, u"c@example.test"_s, u"d@example.test"_s};
        QTest::newRow("after the second") << 1 << false << QStringList{all[2], all[3]};
        QTest::newRow("after the first") << 0 << false << QStringList{all[1], all[2], all[3]};
        // The address the last run ended on was deleted meanwhile: still the ones after it,
        // not the whole list once more.
        QTest::newRow("that address deleted") << 1 << true << QStringList{all[2], all[3]};
        // Everything was delivered: nothing goes out twice.
        QTest::newRow("after the last") << 3 << false << QStringList{};
        QTest::newRow("id below every address") << -1 << false << all;
    }
    void continuesAfterTheLastDeliveredId()
    {
        QFETCH(int, lastSentIndex);
        QFETCH(bool, deleteThatAddress);
        QFETCH(QStringList, expectedRecipients);
        PeerProcess peer;
        QVERIFY(startPeer(peer));
        addTemplateAndServer(peer.port());
        const QStringList emails{u"a@example.test"_s, u"b@example.test"_s, u"c@example.test"_s, u"d@example.test"_s};
        const qint64 group = addGroup(u"Клиенты"_s, emails);
        const QList<qint64> ids = idsOf(emails);
        const qint64 lastSentId = lastSentIndex < 0 ? ids.first() - 1 : ids.at(lastSentIndex);
        if (deleteThatAddress) {
            TestSupport::await(DatabaseService().execute(u"DELETE FROM email_addresses WHERE id = %1"_s.arg(lastSentId)));
        }
        const Campaign opening = addCampaign(group, 0, lastSentId, 50, 7);

        Watch run(opening, CampaignSender::Variant::Detail);
        run.start();
        QVERIFY(run.waitEnded());

        QCOMPARE(delivered(peer).recipients, expectedRecipients);
        const qsizetype left = expectedRecipients.size();
        QCOMPARE(run.count(u"Продолжение с email ID: %1"_s.arg(lastSentId)), 1);
        QCOMPARE(run.count(u"Фильтрация email адресов по последнему отправленному ID: %1"_s.arg(lastSentId)), 1);
        QCOMPARE(run.count(u"Продолжение с %1 оставшихся email адресов"_s.arg(left)), 1);
        QCOMPARE(run.count(u"Начало отправки %1 писем..."_s.arg(left)), 1);
        QCOMPARE(run.startingWith(u"Не удалось найти место продолжения"_s), QStringList());
        if (left > 0)
            QCOMPARE(run.startingWith(u"Отправка письма 1/"_s).value(0).section(u" на "_s, 1), expectedRecipients.first()
                                                                                          + u" (ID: %1)"_s.arg(idsOf({expectedRecipients.first()}).first()));

        const std::optional<Campaign> end = stored(*opening.id);
        QVERIFY(end);
        QCOMPARE(end->status, u"completed"_s);
        QCOMPARE(end->sentCount, 50 + left);
        QCOMPARE(end->failedCount, 7);
        const qint64 expectedLast = left > 0 ? idsOf({expectedRecipients.last()}).first() : lastSentId;
        QCOMPARE(end->lastSentId, std::optional(expectedLast));
    }

    void pauseHoldsTheNextMessageUntilResumed()
    {
        PeerProcess peer;
        QVERIFY(startPeer(peer));
        addTemplateAndServer(peer.port());
        const QStringList emails{u"a@example.test"_s, u"b@example.test"_s, u"c@example.test"_s};
        const Campaign opening = addCampaign(addGroup(u"Клиенты"_s, emails), 1);

        Watch run(opening, CampaignSender::Variant::Detail);
        // Paused during the wait after the first message: the wait runs out, then it holds.
        QObject::connect(run.sender.get(), &CampaignSender::campaignWritten, run.sender.get(), [&run] {
            if (run.written.size() == 1)
                run.sender->togglePause();
        });
        run.start();
        QVERIFY(QTest::qWaitFor([&] { return run.count(u"Отправка приостановлена..."_s) == 1; }, 15000));
        QVERIFY(run.sender->isPaused());
        QTest::qWait(1500);
        QCOMPARE(delivered(peer).recipients, QStringList{u"a@example.test"_s});
        QCOMPARE(run.startingWith(u"Отправка письма"_s).size(), 1);
        QCOMPARE(run.messages.last(), u"Отправка приостановлена..."_s);
        QVERIFY(run.sender->isSending());

        QElapsedTimer resumed;
        resumed.start();
        run.sender->togglePause();
        QVERIFY(QTest::qWaitFor([&] { return run.count(u"Отправка возобновлена"_s) == 1; }, 5000));
        // The paused loop looks again every 100 ms.
        QVERIFY2(resumed.elapsed() < 600, qPrintable(QString::number(resumed.elapsed())));
        QVERIFY(run.waitEnded());
        const qsizetype back = run.indexOf(u"Отправка возобновлена"_s);
        QVERIFY(run.messages.value(back + 1).startsWith(u"Отправка письма 2/3 на b@example.test"_s));
        QCOMPARE(delivered(peer).recipients, (QStringList{u"b@example.test"_s, u"c@example.test"_s}));
        QCOMPARE(stored(*opening.id)->sentCount, 3);
        QCOMPARE(stored(*opening.id)->status, u"completed"_s);
    }

    void stopEndsTheRunAfterTheStepUnderWay_data()
    {
        QTest::addColumn<bool>("whilePaused");
        QTest::newRow("during the wait") << false;
        QTest::newRow("while paused") << true;
    }
    void stopEndsTheRunAfterTheStepUnderWay()
    {
        QFETCH(bool, whilePaused);
        PeerProcess peer;
        QVERIFY(startPeer(peer));
        addTemplateAndServer(peer.port());
        const QStringList emails{u"a@example.test"_s, u"b@example.test"_s, u"c@example.test"_s};
        const Campaign opening = addCampaign(addGroup(u"Клиенты"_s, emails), 1);

        Watch run(opening, CampaignSender::Variant::Detail);
        QElapsedTimer stoppedAt;
        QObject::connect(run.sender.get(), &CampaignSender::campaignWritten, run.sender.get(), [&] {
            if (run.written.size() != 1)
                return;
            if (whilePaused) {
                run.sender->togglePause();
            } else {
                run.sender->stop();
                stoppedAt.start();
            }
        });
        run.start();
        if (whilePaused) {
            QVERIFY(QTest::qWaitFor([&] { return run.count(u"Отправка приостановлена..."_s) == 1; }, 15000));
            QTest::qWait(300);
            run.sender->stop();
            stoppedAt.start();
        }
        QVERIFY(QTest::qWaitFor([&] { return stoppedAt.isValid(); }, 15000));
        QVERIFY(!run.sender->isSending());
        QVERIFY(run.waitEnded());
        // A stop during the wait lets the wait run out; a stop while paused ends at the next check.
        if (whilePaused)
            QVERIFY2(stoppedAt.elapsed() < 600, qPrintable(QString::number(stoppedAt.elapsed())));
        else
            QVERIFY2(stoppedAt.elapsed() >= 900, qPrintable(QString::number(stoppedAt.elapsed())));

        QCOMPARE(delivered(peer).recipients, QStringList{u"a@example.test"_s});
        QCOMPARE(run.count(u"Отправка остановлена пользователем"_s), 1);
        const qsizetype stop = run.indexOf(u"Отправка остановлена пользователем"_s);
        QVERIFY(run.messages.value(stop + 1).startsWith(u"Кампания завершена за "_s));
        QCOMPARE(run.messages.value(stop + 2), u"Успешно отправлено: 1"_s);
        QCOMPARE(run.startingWith(u"Отправка письма"_s).size(), 1);
        // Stopped before its last address: left to be continued, not marked as done.
        const std::optional<Campaign> end = stored(*opening.id);
        QCOMPARE(end->status, u"waiting"_s);
        QCOMPARE(end->sentCount, 1);
        QCOMPARE(end->lastSentId, std::optional(idsOf({u"a@example.test"_s}).first()));
        QVERIFY(!end->completedAt.has_value());
        QCOMPARE(run.written.last(), *end);
    }

    void runTakenDownMidWayIsNoLongerCounted()
    {
        PeerProcess peer;
        QVERIFY(startPeer(peer));
        addTemplateAndServer(peer.port());
        const Campaign opening = addCampaign(addGroup(u"Клиенты"_s, {u"a@example.test"_s, u"b@example.test"_s}), 1);
        auto run = std::make_unique<Watch>(opening, CampaignSender::Variant::Detail);
        run->start();
        QVERIFY(QTest::qWaitFor([&] { return run->written.size() == 1; }, 15000));
        QCOMPARE(CampaignRuns::instance().active(), 1);
        run.reset();
        QCOMPARE(CampaignRuns::instance().active(), 0);
        // The abandoned loop's wait runs out with nobody left: it sends and writes nothing more.
        QTest::qWait(1500);
        QCOMPARE(delivered(peer).recipients, QStringList{u"a@example.test"_s});
        QCOMPARE(store().getCampaignById(*opening.id)->status, u"in_progress"_s);
        QCOMPARE(store().getCampaignById(*opening.id)->sentCount, 1);
    }

    void endsEarlyLeavingTheCampaignWaiting_data()
    {
        QTest::addColumn<QString>("missing"); // "addresses", "template" or "server"
        QTest::addColumn<QString>("lastMessage");
        QTest::newRow("empty group") << u"addresses"_s << u"Нет email адресов для отправки"_s;
        QTest::newRow("template deleted") << u"template"_s << u"Ошибка: Шаблон письма не найден"_s;
        QTest::newRow("server deleted") << u"server"_s << u"Ошибка: SMTP сервер не найден"_s;
    }
    void endsEarlyLeavingTheCampaignWaiting()
    {
        QFETCH(QString, missing);
        QFETCH(QString, lastMessage);
        PeerProcess peer;
        QVERIFY(startPeer(peer));
        addTemplateAndServer(peer.port());
        const QStringList emails = missing == u"addresses"_s ? QStringList() : QStringList{u"a@example.test"_s};
        const Campaign opening = addCampaign(addGroup(u"Клиенты"_s, emails), 0);
        if (missing == u"template"_s)
            TestSupport::await(store().deleteEmailTemplate(m_templateId));
        if (missing == u"server"_s)
            TestSupport::await(store().deleteSmtpServer(m_serverId));

        Watch run(opening, CampaignSender::Variant::Detail);
        run.start();
        QVERIFY(run.waitEnded());
        QCOMPARE(run.messages.last(), lastMessage);
        // Not "in_progress" with no run behind it: "waiting", counters as they were; an empty
        // group holds nobody.
        QCOMPARE(run.written.size(), 1);
        Campaign expected = opening;
        expected.status = u"waiting"_s;
        if (missing == u"addresses"_s)
            expected.totalEmails = 0;
        expected.updatedAt = run.written.first().updatedAt;
        QVERIFY(expected.updatedAt.has_value());
        QCOMPARE(run.written.first(), expected);
        QCOMPARE(stored(*opening.id), std::optional(expected));
        QVERIFY(delivered(peer).recipients.isEmpty());
        if (missing == u"template"_s)
            QCOMPARE(run.count(u"Получен шаблон письма: не найден"_s), 1);
        if (missing == u"server"_s)
            QCOMPARE(run.count(u"Получен SMTP сервер: не найден"_s), 1);
    }

    // Without a group every stored address is a recipient, but not one that a do-not-write
    // list holds in any letter case: it is logged, counted into the stored skipped count and
    // handled, so a continuation does not count it again.
    void withoutGroupSkipsAddressesOnDoNotWriteLists()
    {
        PeerProcess peer;
        QVERIFY(startPeer(peer));
        addTemplateAndServer(peer.port());
        addGroup(u"Первая"_s, {u"x@example.test"_s, u"y@example.test"_s});
        addGroup(u"Вторая"_s, {u"z@example.test"_s, u"w@example.test"_s});
        std::optional<EmailAddress> listed = TestSupport::await(EmailGroupDao().getEmailAddressByEmail(u"y@example.test"_s));
        QVERIFY(listed);
        TestSupport::await(EmailGroupDao().updateEmailAddress(listed->copyWith(true, u"2025-03-01T10:00:00.000"_s)));
        Unsubscribe unsubscribed;
        unsubscribed.email = u"W@Example.TEST"_s;
        TestSupport::await(UnsubscribeDao().insertUnsubscribe(unsubscribed));
        const Campaign opening = addCampaign(std::nullopt, 0);

        Watch run(opening, CampaignSender::Variant::Detail);
        run.start();
        QVERIFY(run.waitEnded());
        QCOMPARE(run.count(u"Получено 4 email адресов из всех адресов"_s), 1);
        QCOMPARE(delivered(peer).recipients, (QStringList{u"x@example.test"_s, u"z@example.test"_s}));
        QCOMPARE(run.startingWith(u"⛔ Пропущен"_s),
                 (QStringList{u"⛔ Пропущен [ЧС] y@example.test — адрес в чёрном списке"_s,
                              u"⛔ Пропущен [Отписка] w@example.test — адрес отписался от рассылки"_s}));
        QCOMPARE(run.sender->skippedCount(), opening.skippedCount + 2);
        const std::optional<Campaign> end = stored(*opening.id);
        QCOMPARE(end->sentCount, 2);
        QCOMPARE(end->skippedCount, opening.skippedCount + 2);
        QCOMPARE(end->lastSentId, std::optional(idsOf({u"w@example.test"_s}).first()));
    }

    void listCopyCountsSpamApart_data()
    {
        QTest::addColumn<QStringList>("peerArguments");
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("errors");
        QTest::addColumn<qint64>("spam");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("classification");
        const QString to = u"a@example.test"_s;
        QTest::newRow("delivered") << QStringList{} << qint64(1) << qint64(0) << qint64(0) << true
                                   << QStringList{u"✓ Успешно отправлено на a@example.test"_s};
        // Taken by the server is sent, spam words or not: counted as sent (so a finished run
        // reads 100 %) and among the spam suspects.
        QTest::newRow("delivered but flagged as spam")
            << QStringList{u"--data-reply"_s, u"250 2.0.0 Queued, marked as spam"_s} << qint64(1) << qint64(0)
            << qint64(1) << true
            << QStringList{kWarning + u"Письмо попало в спам: "_s + to, kWarning + u"Письмо попало в спам на "_s + to};
        // Refused is refused: counted as failed, which is stored, and among the spam suspects.
        QTest::newRow("refused as spam")
            << QStringList{u"--reject"_s, to, u"--reject-reply"_s, u"554 5.7.1 Message refused: spam"_s} << qint64(0)
            << qint64(1) << qint64(1) << false
            << QStringList{kWarning + u"Письмо возможно попало в спам: "_s + to,
                           kWarning + u"Письмо возможно попало в спам на "_s + to
                               + u": Message rejected as spam: RCPT failed: 554 (server reply: 554 5.7.1 Message refused: spam)"_s};
        QTest::newRow("refused for another reason")
            << QStringList{u"--reject"_s, to, u"--reject-reply"_s, u"550 5.1.1 No such user here"_s} << qint64(0)
            << qint64(1) << qint64(0) << false << QStringList{};
    }
    void listCopyCountsSpamApart()
    {
        QFETCH(QStringList, peerArguments);
        QFETCH(qint64, sent);
        QFETCH(qint64, errors);
        QFETCH(qint64, spam);
        QFETCH(bool, accepted);
        QFETCH(QStringList, classification);
        PeerProcess peer;
        QVERIFY(startPeer(peer, peerArguments));
        addTemplateAndServer(peer.port());
        const QStringList emails{u"a@example.test"_s};
        const Campaign opening = addCampaign(addGroup(u"Клиенты"_s, emails), 0);

        Watch run(opening, CampaignSender::Variant::List);
        run.start();
        QVERIFY(run.waitEnded());
        QCOMPARE(run.sender->sentCount(), sent);
        QCOMPARE(run.sender->errorCount(), errors);
        QCOMPARE(run.sender->spamCount(), spam);
        const std::optional<Campaign> end = stored(*opening.id);
        QCOMPARE(end->sentCount, sent);
        QCOMPARE(end->failedCount, errors);
        // Whatever the answer, the address was attempted.
        QCOMPARE(end->lastSentId, std::optional(idsOf(emails).first()));

        const qsizetype result = run.indexOf(u"Результат отправки: "_s + (accepted ? u"УСПЕХ"_s : u"ОШИБКА"_s));
        QVERIFY(result > 0);
        if (!classification.isEmpty())
            QCOMPARE(run.messages.mid(result + 1, classification.size()), classification);
        else
            QVERIFY(run.messages.value(result + 1).startsWith(u"✗ Ошибка отправки на a@example.test: "_s));

        // Each message's lines start after a separator of 50 box-drawing characters.
        const QStringList &lines = run.sender->logs();
        QCOMPARE(lines.count(CampaignSender::separatorLine()), 1);
        const qsizetype separator = lines.indexOf(CampaignSender::separatorLine());
        QVERIFY(lines.value(separator + 1).contains(u"] Отправка письма 1/1 на a@example.test"_s));
        QCOMPARE(CampaignSender::separatorLine(), QString(50, QChar(0x2500)));
    }

    void detailCopyDrawsNoSeparators()
    {
        PeerProcess peer;
        QVERIFY(startPeer(peer, {u"--data-reply"_s, u"250 2.0.0 Queued, marked as spam"_s}));
        addTemplateAndServer(peer.port());
        const Campaign opening = addCampaign(addGroup(u"Клиенты"_s, {u"a@example.test"_s}), 0);
        Watch run(opening, CampaignSender::Variant::Detail);
        run.start();
        QVERIFY(run.waitEnded());
        QVERIFY(!run.sender->logs().contains(CampaignSender::separatorLine()));
        // The detail copy has no spam rule: a delivered message is a delivered message.
        QCOMPARE(run.sender->sentCount(), 1);
        QCOMPARE(run.sender->spamCount(), 0);
    }

    void oneRunPerCampaignInTheProcess()
    {
        PeerProcess peer;
        QVERIFY(startPeer(peer));
        addTemplateAndServer(peer.port());
        const QStringList emails{u"a@example.test"_s, u"b@example.test"_s, u"c@example.test"_s};
        const Campaign opening = addCampaign(addGroup(u"Клиенты"_s, emails), 0);

        // Two objects on one campaign, as two screens would make them: only the first runs.
        Watch first(opening, CampaignSender::Variant::Detail);
        Watch second(opening, CampaignSender::Variant::List);
        first.start();
        second.start();
        QVERIFY(second.sender->hasEnded());
        QCOMPARE(second.messages, QStringList{u"Ошибка: Кампания уже отправляется"_s});
        QVERIFY(second.written.isEmpty());
        // Nor can a start write the campaign under the running loop.
        QVERIFY(!TestSupport::await(CampaignStart::prepare(*opening.id, CampaignStart::From::FirstAddress,
                                                           CampaignSender::Variant::List)));
        QCOMPARE(stored(*opening.id)->startedAt, opening.startedAt);
        QVERIFY(first.waitEnded());
        QCOMPARE(delivered(peer).recipients, emails);
        QCOMPARE(stored(*opening.id)->sentCount, 3);

        // Once the run has ended, the campaign can be started again.
        std::unique_ptr<CampaignSender> again = TestSupport::await(
            CampaignStart::prepare(*opening.id, CampaignStart::From::FirstAddress, CampaignSender::Variant::List));
        QVERIFY(again);
        QCOMPARE(again->openingCampaign().sentCount, 0);
        QCOMPARE(CampaignRuns::instance().isRunning(opening.id), true);
        again.reset();
        QCOMPARE(CampaignRuns::instance().isRunning(opening.id), false);
    }

    void refusedRecipientIsNotTriedAgain_data()
    {
        QTest::addColumn<CampaignSender::Variant>("variant");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("detail dialog") << CampaignSender::Variant::Detail << u"550 5.1.1 No such user here"_s;
        // The list's dialog sees spam words in it, and must still count it where it is stored.
        QTest::newRow("list dialog, refused as spam") << CampaignSender::Variant::List
                                                      << u"554 5.7.1 Message refused: spam"_s;
    }
    void refusedRecipientIsNotTriedAgain()
    {
        QFETCH(CampaignSender::Variant, variant);
        QFETCH(QString, refusal);
        const QStringList emails{u"a@example.test"_s, u"b@example.test"_s, u"c@example.test"_s,
                                 u"d@example.test"_s, u"e@example.test"_s, u"f@example.test"_s};
        PeerProcess peer;
        QVERIFY(startPeer(peer, {u"--reject"_s, emails[2], u"--reject-reply"_s, refusal}));
        addTemplateAndServer(peer.port());
        Campaign campaign = addCampaign(addGroup(u"Клиенты"_s, emails), 0);
        campaign.status = u"waiting"_s;
        campaign.totalEmails = emails.size();
        campaign.skippedCount = 0;
        TestSupport::await(store().updateCampaign(campaign));

        // Stopped right after the refused address, as a user might stop on seeing it.
        Watch first(TestSupport::await(CampaignStart::prepare(*campaign.id, CampaignStart::From::FirstAddress, variant)));
        QVERIFY(first.sender);
        QObject::connect(first.sender.get(), &CampaignSender::campaignWritten, first.sender.get(),
                         [&first](const Campaign &written) {
                             if (written.failedCount == 1)
                                 first.sender->stop();
                         });
        first.start();
        QVERIFY(first.waitEnded());
        const std::optional<Campaign> stopped = stored(*campaign.id);
        QCOMPARE(stopped->status, u"waiting"_s);
        QCOMPARE(std::pair(stopped->sentCount, stopped->failedCount), std::pair(qint64(2), qint64(1)));
        QCOMPARE(stopped->lastSentId, std::optional(idsOf({emails[2]}).first()));

        Watch second(TestSupport::await(CampaignStart::prepare(*campaign.id, CampaignStart::From::LastStop, variant)));
        QVERIFY(second.sender);
        second.start();
        QVERIFY(second.waitEnded());
        QCOMPARE(second.startingWith(u"Отправка письма"_s).filter(emails[2]), QStringList());
        QCOMPARE(second.count(u"Начало отправки 3 писем..."_s), 1);
        QCOMPARE(delivered(peer).recipients, (QStringList{emails[0], emails[1], emails[3], emails[4], emails[5]}));
        const std::optional<Campaign> end = stored(*campaign.id);
        QCOMPARE(end->status, u"completed"_s);
        QCOMPARE(std::pair(end->sentCount, end->failedCount), std::pair(qint64(5), qint64(1)));
        QCOMPARE(end->sentCount + end->failedCount, end->totalEmails);
    }

    // A server having a bad minute: three temporary refusals in a row stop the run as
    // "Остановить" does; each continuation tries the deferred addresses again, and in the end
    // every address got exactly one message and the campaign is completed.
    void temporaryFailuresAreTriedAgainUntilEveryoneHasItOnce()
    {
        const QStringList emails{u"a@example.test"_s, u"b@example.test"_s, u"c@example.test"_s,
                                 u"d@example.test"_s, u"e@example.test"_s, u"f@example.test"_s};
        PeerProcess peer;
        // RCPT 3 to 6 are answered "421 … try later".
        QVERIFY(startPeer(peer, {u"--defer-rcpt"_s, u"3:4"_s, u"--defer-reply"_s, u"421 4.3.2 Service not available, try later"_s}));
        addTemplateAndServer(peer.port());
        Campaign campaign = addCampaign(addGroup(u"Клиенты"_s, emails), 0);
        campaign.status = u"waiting"_s;
        campaign.skippedCount = 0;
        TestSupport::await(store().updateCampaign(campaign));

        const auto runOnce = [&](CampaignStart::From from, QStringList *halts) {
            auto run = std::make_unique<Watch>(
                TestSupport::await(CampaignStart::prepare(*campaign.id, from, CampaignSender::Variant::Detail)));
            QObject::connect(run->sender.get(), &CampaignSender::serverUnavailable, run->sender.get(),
                             [halts](const QString &message) { halts->append(message); });
            run->start();
            return run;
        };

        QStringList halts;
        auto first = runOnce(CampaignStart::From::FirstAddress, &halts);
        QVERIFY(first->waitEnded());
        QCOMPARE(delivered(peer).recipients, (QStringList{emails[0], emails[1]}));
        QCOMPARE(halts.size(), 1);
        QVERIFY2(halts.first().startsWith(u"Сервер недоступен: 3 временные ошибки подряд"_s), qPrintable(halts.first()));
        QCOMPARE(first->messages.count(halts.first()), 1);
        QCOMPARE(first->startingWith(u"Отправка письма"_s).size(), 5);
        std::optional<Campaign> end = stored(*campaign.id);
        QCOMPARE(end->status, u"waiting"_s);
        QCOMPARE(counters(*end), Counters(2, 0, 3));
        QCOMPARE(CampaignProgress::countsLine(*end), u"Ошибок: 0, Пропущено: 0, Ждут повторной попытки: 3"_s);

        // c is refused once more (RCPT 6), the others go through: the list is through, c waits.
        auto second = runOnce(CampaignStart::From::LastStop, &halts);
        QVERIFY(second->waitEnded());
        QCOMPARE(second->count(u"Продолжение с 4 оставшихся email адресов"_s), 1);
        QCOMPARE(delivered(peer).recipients, (QStringList{emails[3], emails[4], emails[5]}));
        QCOMPARE(halts.size(), 1);
        end = stored(*campaign.id);
        QCOMPARE(end->status, u"waiting"_s);
        QCOMPARE(counters(*end), Counters(5, 0, 1));

        auto third = runOnce(CampaignStart::From::LastStop, &halts);
        QVERIFY(third->waitEnded());
        QCOMPARE(delivered(peer).recipients, QStringList{emails[2]});
        end = stored(*campaign.id);
        QCOMPARE(end->status, u"completed"_s);
        QCOMPARE(counters(*end), Counters(6, 0, 0));
        QCOMPARE(CampaignProgress::forCard(*end).complete, true);

        // Nothing is left: a further continuation mails nobody.
        auto fourth = runOnce(CampaignStart::From::LastStop, &halts);
        QVERIFY(fourth->waitEnded());
        QCOMPARE(fourth->count(u"Начало отправки 0 писем..."_s), 1);
        QVERIFY(delivered(peer).recipients.isEmpty());
    }

    // The server refuses the login: the run stops at once, saying so and that the campaign
    // waits to be continued, nothing is counted as failed, and with the password mended a
    // continuation mails everyone.
    void serverFailureStopsAtOnceAndLeavesTheCampaignToContinue()
    {
        const QStringList emails{u"a@example.test"_s, u"b@example.test"_s, u"c@example.test"_s};
        PeerProcess peer;
        QVERIFY(startPeer(peer));
        addTemplateAndServer(peer.port());
        SmtpServer server = *store().getSmtpServerById(m_serverId);
        server.password = u"wrong"_s;
        TestSupport::await(store().updateSmtpServer(server));
        const Campaign opening = addCampaign(addGroup(u"Клиенты"_s, emails), 0);

        Watch run(opening, CampaignSender::Variant::Detail);
        QStringList halts;
        QObject::connect(run.sender.get(), &CampaignSender::serverUnavailable, run.sender.get(),
                         [&halts](const QString &message) { halts.append(message); });
        run.start();
        QVERIFY(run.waitEnded());
        QCOMPARE(halts.size(), 1);
        QVERIFY2(halts.first().startsWith(u"Сервер отказал во входе: SmtpError: The server refused the login: 535"_s),
                 qPrintable(halts.first()));
        QVERIFY2(halts.first().contains(u"кампания ждёт продолжения"_s), qPrintable(halts.first()));
        QCOMPARE(run.startingWith(u"Отправка письма"_s).size(), 1);
        QCOMPARE(run.startingWith(u"Сервер отказал во входе (логин или пароль SMTP сервера): SmtpError: The server refused the login: 535"_s).size(), 1);
        QVERIFY(run.startingWith(u"⏳ Временная ошибка"_s).isEmpty());
        QVERIFY(run.startingWith(u"Сервер недоступен"_s).isEmpty());
        QVERIFY(run.startingWith(u"Кампания завершена"_s).isEmpty());
        QCOMPARE(run.startingWith(u"Отправка остановлена через "_s).value(0).endsWith(u" секунд, кампания ждёт продолжения"_s), true);
        std::optional<Campaign> end = stored(*opening.id);
        QCOMPARE(end->status, u"waiting"_s);
        QCOMPARE(counters(*end), Counters(0, 0, 1));

        server.password = CampaignFixture::kPassword;
        TestSupport::await(store().updateSmtpServer(server));
        Watch again(TestSupport::await(
            CampaignStart::prepare(*opening.id, CampaignStart::From::LastStop, CampaignSender::Variant::Detail)));
        again.start();
        QVERIFY(again.waitEnded());
        QCOMPARE(delivered(peer).recipients, emails);
        end = stored(*opening.id);
        QCOMPARE(end->status, u"completed"_s);
        QCOMPARE(counters(*end), Counters(3, 0, 0));
    }

    // The server took the whole message, then the connection dropped before its answer: the
    // message may well have arrived, so it is counted apart, neither sent nor failed, and is
    // never sent again.
    void messageHandedOverWithItsAnswerLostIsNotResent()
    {
        const QStringList emails{u"a@example.test"_s, u"b@example.test"_s, u"c@example.test"_s};
        PeerProcess peer;
        QVERIFY(startPeer(peer, {u"--drop-after-data"_s, emails[1]}));
        addTemplateAndServer(peer.port());
        const Campaign opening = addCampaign(addGroup(u"Клиенты"_s, emails), 0);

        Watch run(opening, CampaignSender::Variant::Detail);
        run.start();
        QVERIFY(run.waitEnded());
        QCOMPARE(delivered(peer).recipients, emails);
        const QStringList handedOver = run.startingWith(u"Письмо на b@example.test передано серверу целиком, но ответ не получен ("_s);
        QCOMPARE(handedOver.size(), 1);
        QVERIFY2(handedOver.first().endsWith(u"): повторно не отправляется"_s), qPrintable(handedOver.first()));
        QVERIFY(run.startingWith(u"✗ Ошибка отправки на b@example.test"_s).isEmpty());
        QCOMPARE(run.count(u"Переданы без ответа сервера: 1"_s), 1);
        std::optional<Campaign> end = stored(*opening.id);
        QCOMPARE(end->status, u"completed"_s);
        QCOMPARE(counters(*end), Counters(2, 0, 0));
        QCOMPARE(end->unconfirmedCount, 1);
        QCOMPARE(CampaignProgress::countsLine(*end), u"Ошибок: 0, Пропущено: 4, Переданы без ответа сервера: 1"_s);

        Watch again(TestSupport::await(
            CampaignStart::prepare(*opening.id, CampaignStart::From::LastStop, CampaignSender::Variant::Detail)));
        again.start();
        QVERIFY(again.waitEnded());
        QCOMPARE(again.count(u"Начало отправки 0 писем..."_s), 1);
        QVERIFY(delivered(peer).recipients.isEmpty());
        // Counted again from the stored outcomes, it is still apart.
        end = stored(*opening.id);
        QCOMPARE(counters(*end), Counters(2, 0, 0));
        QCOMPARE(end->unconfirmedCount, 1);
    }

    // Only the reply to the end of the message decides, whatever QUIT gets: refused there is
    // refused for good (and a spam suspect in the list copy), "not now" there waits for
    // another try; neither is sent.
    void verdictOnTheMessageDecides_data()
    {
        QTest::addColumn<CampaignSender::Variant>("variant");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("status");
        QTest::addColumn<Counters>("expected");
        QTest::addColumn<qint64>("spam");
        QTest::addColumn<QString>("line");
        const QString refused = u"554 5.7.1 Message rejected as spam"_s;
        const QString later = u"452 4.3.1 Insufficient system storage"_s;
        const QString refusedText = u"Message rejected as spam: The server refused the message (server reply: "_s + refused + u")"_s;
        const QString laterText = u"SmtpError: The server did not take the message for now (server reply: "_s + later + u")"_s;
        QTest::newRow("detail, refused") << CampaignSender::Variant::Detail << refused << u"completed"_s << Counters(0, 3, 0)
                                         << qint64(0) << u"✗ Ошибка отправки на a@example.test: "_s + refusedText;
        QTest::newRow("list, refused") << CampaignSender::Variant::List << refused << u"completed"_s << Counters(0, 3, 0)
                                       << qint64(3) << kWarning + u"Письмо возможно попало в спам на a@example.test: "_s + refusedText;
        QTest::newRow("detail, not now") << CampaignSender::Variant::Detail << later << u"waiting"_s << Counters(0, 0, 3)
                                         << qint64(0)
                                         << u"⏳ Временная ошибка отправки на a@example.test: "_s + laterText
                                                + u" — адрес будет повторён при продолжении"_s;
    }
    void verdictOnTheMessageDecides()
    {
        QFETCH(CampaignSender::Variant, variant);
        QFETCH(QString, reply);
        QFETCH(QString, status);
        QFETCH(Counters, expected);
        QFETCH(qint64, spam);
        QFETCH(QString, line);
        const QStringList emails{u"a@example.test"_s, u"b@example.test"_s, u"c@example.test"_s};
        PeerProcess peer;
        QVERIFY(startPeer(peer, {u"--at"_s, u"end"_s, u"--answer"_s, reply}));
        addTemplateAndServer(peer.port());
        const Campaign opening = addCampaign(addGroup(u"Клиенты"_s, emails), 0);

        Watch run(opening, variant);
        run.start();
        QVERIFY(run.waitEnded());
        // The server had every message whole before it answered.
        QCOMPARE(delivered(peer).recipients, emails);
        QCOMPARE(run.count(line), 1);
        QVERIFY(run.startingWith(u"✓"_s).isEmpty());
        QCOMPARE(run.sender->spamCount(), spam);
        const std::optional<Campaign> end = stored(*opening.id);
        QCOMPARE(end->status, status);
        QCOMPARE(counters(*end), expected);

        // What waits is tried again by a continuation, what was refused is not.
        Watch again(TestSupport::await(CampaignStart::prepare(*opening.id, CampaignStart::From::LastStop, variant)));
        again.start();
        QVERIFY(again.waitEnded());
        QCOMPARE(delivered(peer).recipients.size(), std::get<2>(expected));
    }

    // Members added to the group after a stop are mailed by the continuation, also those
    // that were in the address base long before (a lower id than any address attempted).
    void continuationMailsMembersAddedAfterAStop()
    {
        PeerProcess peer;
        QVERIFY(startPeer(peer));
        addTemplateAndServer(peer.port());
        addGroup(u"Старая"_s, {u"early@example.test"_s});
        const QStringList emails{u"a@example.test"_s, u"b@example.test"_s, u"c@example.test"_s};
        const qint64 group = addGroup(u"Клиенты"_s, emails);
        const Campaign opening = addCampaign(group, 0);

        Watch first(opening, CampaignSender::Variant::Detail);
        QObject::connect(first.sender.get(), &CampaignSender::campaignWritten, first.sender.get(), [&first] {
            if (first.written.size() == 1)
                first.sender->stop();
        });
        first.start();
        QVERIFY(first.waitEnded());
        QCOMPARE(delivered(peer).recipients, QStringList{emails[0]});

        CampaignFixture::addToGroup(group, {u"early@example.test"_s});
        QVERIFY(idsOf({u"early@example.test"_s}).first() < idsOf({emails[0]}).first());
        Watch again(TestSupport::await(
            CampaignStart::prepare(*opening.id, CampaignStart::From::LastStop, CampaignSender::Variant::Detail)));
        again.start();
        QVERIFY(again.waitEnded());
        QCOMPARE(delivered(peer).recipients, (QStringList{u"early@example.test"_s, emails[1], emails[2]}));
        const std::optional<Campaign> end = stored(*opening.id);
        QCOMPARE(end->status, u"completed"_s);
        QCOMPARE(end->sentCount, 4);
        QCOMPARE(end->totalEmails, 4);
    }

    // One person written three ways gets one message, at the first spelling; the log names
    // the others, and the total counts people.
    void spellingsOfOneAddressGetOneMessage()
    {
        PeerProcess peer;
        QVERIFY(startPeer(peer));
        addTemplateAndServer(peer.port());
        const qint64 group = addGroup(u"Клиенты"_s, {u"Ivan.Petrov@Firm.test"_s});
        addSpelling(group, u"ivan.petrov@firm.test"_s);
        addSpelling(group, u" IVAN.PETROV@FIRM.TEST "_s);
        addSpelling(group, u"other@firm.test"_s);
        // Refused before it is sent; its line breaks show escaped in one log line.
        addSpelling(group, u"bad@firm.test\r\nBcc: spy@firm.test"_s);
        const Campaign opening = addCampaign(group, 0);

        Watch run(opening, CampaignSender::Variant::Detail);
        run.start();
        QVERIFY(run.waitEnded());
        QCOMPARE(delivered(peer).recipients, (QStringList{u"Ivan.Petrov@Firm.test"_s, u"other@firm.test"_s}));
        const QStringList refused = run.sender->logs().filter(u"✗ Ошибка отправки на bad@firm.test\\r\\nBcc: spy@firm.test: "_s);
        QCOMPARE(refused.size(), 1);
        QVERIFY(!run.sender->logs().join(QString()).contains(u'\n'));
        QCOMPARE(run.startingWith(u"Повтор адреса пропущен: "_s),
                 (QStringList{u"Повтор адреса пропущен: ivan.petrov@firm.test (уже в списке как Ivan.Petrov@Firm.test)"_s,
                              u"Повтор адреса пропущен:  IVAN.PETROV@FIRM.TEST  (уже в списке как Ivan.Petrov@Firm.test)"_s}));
        QCOMPARE(run.count(u"Начало отправки 3 писем..."_s), 1);
        const std::optional<Campaign> end = stored(*opening.id);
        QCOMPARE(end->status, u"completed"_s);
        QCOMPARE(end->totalEmails, 3);
        QCOMPARE(counters(*end), Counters(2, 1, 0));
    }

    // A server that never answers holds one message for the bound at most, and a run stopped
    // meanwhile ends when that message gives up; the address waits for another try.
    void stoppedRunEndsWithinTheBoundOfASilentServer()
    {
        EmailService::setTimeoutForTesting(std::chrono::milliseconds(2000));
        auto restore = qScopeGuard([] { EmailService::setTimeoutForTesting(std::nullopt); });
        PeerProcess peer;
        QVERIFY(startPeer(peer, {u"--stall-at"_s, u"rcpt"_s}));
        addTemplateAndServer(peer.port());
        const Campaign opening = addCampaign(addGroup(u"Клиенты"_s, {u"a@example.test"_s, u"b@example.test"_s}), 0);

        Watch run(opening, CampaignSender::Variant::Detail);
        // Judged against a timer of the bound started at the same moment, which a loaded
        // machine delays as much as the message's own: the run ends soon after it, not a
        // second bound later.
        QElapsedTimer stoppedAt;
        qint64 boundRanOutAt = -1;
        QObject::connect(run.sender.get(), &CampaignSender::logged, run.sender.get(), [&](const QString &message) {
            if (message == u"Вызов EmailService для отправки письма..."_s && !stoppedAt.isValid()) {
                run.sender->stop();
                stoppedAt.start();
                QTimer::singleShot(2000, Qt::PreciseTimer, run.sender.get(), [&] { boundRanOutAt = stoppedAt.elapsed(); });
            }
        });
        run.start();
        QVERIFY(run.waitEnded(10000));
        const qint64 endedAt = stoppedAt.elapsed();
        QTRY_VERIFY(boundRanOutAt >= 0);
        QVERIFY2(endedAt < boundRanOutAt + 1500,
                 qPrintable(u"ended %1 ms after the stop, the bound ran out after %2 ms"_s.arg(endedAt).arg(boundRanOutAt)));
        QCOMPARE(run.startingWith(u"Отправка письма"_s).size(), 1);
        const std::optional<Campaign> end = stored(*opening.id);
        QCOMPARE(end->status, u"waiting"_s);
        QCOMPARE(counters(*end), Counters(0, 0, 1));
    }

    // A list passed over by the do-not-write lists by the thousand leaves the window live:
    // the loop lets the event loop run at least every few milliseconds, and a stop takes
    // effect at once.
    void longRunOfSkippedAddressesKeepsTheWindowLive()
    {
        PeerProcess peer;
        QVERIFY(startPeer(peer));
        addTemplateAndServer(peer.port());
        QStringList emails;
        QList<Unsubscribe> unsubscribes;
        for (int i = 0; i < 20000; ++i) {
            emails.append(u"u%1@example.test"_s.arg(i));
            Unsubscribe entry;
            entry.email = emails.last();
            unsubscribes.append(entry);
        }
        const qint64 group = addGroup(u"Отписавшиеся"_s, emails);
        TestSupport::await(UnsubscribeDao().insertBatchUnsubscribes(unsubscribes));
        // Judged twice. In addresses between two ticks of a 1 ms timer, which load does not
        // change: a loop that never yields skips them all between two ticks. And in the
        // longest gap between ticks, against the same machine's usual gap with nothing to do
        // (the 95th in 100, measured just before): a loop that yields only every few thousand addresses,
        // whatever they cost, passes the count on a fast machine but holds the window for
        // tens of milliseconds at a time. A real event loop serves the ticks; qWaitFor's
        // sleeps would stretch every gap alike. A stall of the machine in one attempt is not
        // held against the loop: of three attempts one must keep both bounds.
        struct Attempt {
            qint64 mostBetweenTicks = 0;
            int ticks = 0;
            QList<qint64> idleGaps;
            qint64 usualIdle = 0;
            qint64 longestSkipping = 0;
            bool kept() const { return ticks > 1 && mostBetweenTicks < 10000 && longestSkipping <= usualIdle + 15; }
        };
        const auto attempt = [&](const Campaign &opening, Watch &run) {
            Attempt result;
            qint64 skippedAtTick = 0;
            bool skipping = false;
            bool measuringIdle = true;
            QElapsedTimer sinceTick;
            QEventLoop loop;
            QTimer tick;
            tick.setTimerType(Qt::PreciseTimer);
            QObject::connect(&tick, &QTimer::timeout, &tick, [&] {
                const qint64 gap = sinceTick.restart();
                if (measuringIdle) {
                    result.idleGaps.append(gap);
                    return;
                }
                const qint64 skippedNow = run.sender->skippedCount();
                if (skipping) {
                    result.mostBetweenTicks = std::max(result.mostBetweenTicks, skippedNow - skippedAtTick);
                    result.longestSkipping = std::max(result.longestSkipping, gap);
                    ++result.ticks;
                }
                skippedAtTick = skippedNow;
                if (skipping && skippedNow > opening.skippedCount + 12000) {
                    // From here on the run writes what it did; only the skipping is measured.
                    skipping = false;
                    run.sender->stop();
                }
                if (run.sender->hasEnded())
                    loop.quit();
            });
            QObject::connect(run.sender.get(), &CampaignSender::logged, run.sender.get(), [&](const QString &message) {
                if (message.startsWith(u"Начало отправки"_s)) {
                    skipping = true;
                    skippedAtTick = run.sender->skippedCount();
                    sinceTick.restart();
                }
            });
            sinceTick.start();
            tick.start(1);
            QTimer::singleShot(300, &loop, [&] { loop.quit(); });
            loop.exec();
            measuringIdle = false;
            std::sort(result.idleGaps.begin(), result.idleGaps.end());
            if (!result.idleGaps.isEmpty())
                result.usualIdle = result.idleGaps[result.idleGaps.size() * 95 / 100];
            QTimer::singleShot(60000, &loop, [&] { loop.quit(); });
            run.start();
            loop.exec();
            return result;
        };

        QStringList attempts;
        for (int i = 0; i < 3; ++i) {
            const Campaign opening = addCampaign(group, 0);
            Watch run(opening, CampaignSender::Variant::Detail);
            const Attempt result = attempt(opening, run);
            QVERIFY(run.sender->hasEnded());
            QCOMPARE(run.count(u"Отправка остановлена пользователем"_s), 1);
            const qint64 skipped = run.sender->skippedCount() - opening.skippedCount;
            QVERIFY2(skipped > 12000 && skipped < 20000, qPrintable(QString::number(skipped)));
            QVERIFY(delivered(peer).recipients.isEmpty());
            // The skipped ones are stored as done with: a continuation goes on after them.
            QCOMPARE(stored(*opening.id)->skippedCount, run.sender->skippedCount());
            attempts.append(u"%1 ticks, at most %2 addresses between two, longest gap %3 ms skipping, usual %4 ms idle"_s
                                .arg(result.ticks)
                                .arg(result.mostBetweenTicks)
                                .arg(result.longestSkipping)
                                .arg(result.usualIdle));
            if (result.kept())
                return;
        }
        QFAIL(qPrintable(attempts.join(u"; "_s)));
    }

    void failedWriteEndsWithCriticalError()
    {
        PeerProcess peer;
        QVERIFY(startPeer(peer));
        addTemplateAndServer(peer.port());
        const Campaign opening = addCampaign(addGroup(u"Клиенты"_s, {u"a@example.test"_s, u"b@example.test"_s}), 0);
        // A folder where the campaigns file should be: every save of the store fails.
        const QString file = LocalStorageService::accountFolder() + u"/campaigns.json"_s;
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir().mkpath(file + u"/blocked"_s));
        auto restore = qScopeGuard([&] {
            QDir(file).removeRecursively();
            TestSupport::await(store().saveAllData());
        });

        Watch run(opening, CampaignSender::Variant::Detail);
        run.start();
        QVERIFY(run.waitEnded());
        QVERIFY2(run.messages.last().startsWith(u"Критическая ошибка: "_s), qPrintable(run.messages.last()));
        // The first message went out; the run stopped at its failed write, without an end write.
        QCOMPARE(delivered(peer).recipients, QStringList{u"a@example.test"_s});
        QVERIFY(run.written.isEmpty());
        QCOMPARE(run.startingWith(u"Кампания завершена"_s), QStringList());
        QVERIFY(!run.sender->isSending());
    }
    // Another account is loaded while the run waits between messages: the run sends nothing
    // more and never writes its counters over that account's campaign of the same id.
    void runStopsWhenAnotherAccountIsLoaded()
    {
        PeerProcess peer;
        QVERIFY(startPeer(peer));
        addTemplateAndServer(peer.port());
        const Campaign opening =
            addCampaign(addGroup(u"Клиенты"_s, {u"a@example.test"_s, u"b@example.test"_s, u"c@example.test"_s}), 1);
        Watch run(opening, CampaignSender::Variant::Detail);
        std::optional<QCoro::Task<Campaign>> switching;
        QObject::connect(run.sender.get(), &CampaignSender::campaignWritten, run.sender.get(), [&] {
            if (run.written.size() == 1)
                switching = loadAccountWithCampaign(12, *opening.id);
        });
        run.start();
        QVERIFY(run.waitEnded());
        QVERIFY(switching);
        const Campaign theirs = TestSupport::await(std::move(*switching));
        QCOMPARE(delivered(peer).recipients, QStringList{u"a@example.test"_s});
        QCOMPARE(run.count(u"Аккаунт сменился: отправка остановлена, ход кампании не сохранён"_s), 1);
        QCOMPARE(run.written.size(), 1);
        QCOMPARE(stored(*opening.id), std::optional(theirs));
        const QByteArray file = TestSupport::readFile(LocalStorageService::accountFolder() + u"/campaigns.json"_s);
        QVERIFY2(file.contains("Чужая") && !file.contains("Осень"), file.constData());
        CampaignFixture::openAccount(11);
    }
    // A restart first forgets the earlier runs' outcomes in the address database, which may
    // be busy for a while (an import). Another account loaded meanwhile keeps its campaign of
    // the same id as it was, and no run starts.
    void startAcrossAnotherAccountsLoadWritesNothing()
    {
        const Campaign opening = addCampaign(addGroup(u"Клиенты"_s, {u"a@example.test"_s}), 1);
        const auto held = std::make_shared<QSemaphore>();
        DatabaseService::Job<void> busy = [held](SqlConnection &) { held->acquire(); };
        QCoro::Task<void> busyTask = DatabaseService().run<void>(std::move(busy));
        QCoro::Task<std::unique_ptr<CampaignSender>> start =
            CampaignStart::prepare(*opening.id, CampaignStart::From::FirstAddress, CampaignSender::Variant::List);
        const Campaign theirs = TestSupport::await(loadAccountWithCampaign(12, *opening.id));
        held->release();
        TestSupport::await(std::move(busyTask));
        QVERIFY(!TestSupport::await(std::move(start)));
        QCOMPARE(stored(*opening.id), std::optional(theirs));
        QVERIFY(!CampaignRuns::instance().isRunning(opening.id));
        CampaignFixture::openAccount(11);
    }
};

QTEST_GUILESS_MAIN(TestCampaignSender)
#include "tst_campaign_sender.moc"
