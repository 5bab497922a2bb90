/*
 * Pins the campaign rules that need neither a database nor a network. These are the progress lines
 * and fill ratios for the campaign card, the detail screen and a running send, the
 * status-to-button rules, the campaign form's checks and the campaign it builds, continued and
 * restarted copies, log timestamps and spam detection. Most tests are data-driven: each _data
 * function lists rows, and the matching function fetches them and compares the result of one call.
 * statusRules also takes and releases a claim in the shared CampaignRuns instance.
 */
#include "models/campaign.h"
#include "models/email_group.h"
#include "states/campaign_form.h"
#include "services/campaigns/campaign_progress.h"
#include "services/campaigns/campaign_runs.h"
#include "services/campaigns/campaign_sender.h"

#include <QDateTime>
#include <QtTest>

using namespace quillora;
using namespace Qt::StringLiterals;

namespace {

// Builds a campaign with only the name, the status and the counters set. Every other field keeps
// Campaign's defaults unless a test sets it afterwards.
Campaign counted(const QString &status, qint64 total, qint64 sent, qint64 failed, qint64 skipped = 0)
{
    Campaign campaign;
    campaign.name = u"Весна"_s;
    campaign.status = status;
    campaign.totalEmails = total;
    campaign.sentCount = sent;
    campaign.failedCount = failed;
    campaign.skippedCount = skipped;
    return campaign;
}

// QDateTime holds only milliseconds, so the extra microseconds are added after converting to
// microseconds since the epoch: the text's .123 with 45 extra gives a time point ending in 123045
// µs. The text is read as local time, so the expected stamp matches a formatter that prints local
// time in whatever zone the test runs.
Clock::TimePoint localMoment(const QString &text, qint64 extraMicros)
{
    const QDateTime local = QDateTime::fromString(text, u"yyyy-MM-dd HH:mm:ss.zzz"_s);
    return Clock::TimePoint(std::chrono::microseconds(local.toMSecsSinceEpoch() * 1000 + extraMicros));
}

} // namespace

class TestCampaignRules : public QObject {
    Q_OBJECT

private slots:
    // Worked rows: a card at 50 of 100 fills to 0.5, while the detail bar at 50 sent and 10 failed
    // fills to 0.6. A zero total gives a zero ratio in every place, yet the detail row with
    // nothing to send is complete while the card with 5 sent of 0 is not.
    void progressTexts_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("failed");
        QTest::addColumn<QString>("line");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("green");
        // The card fills by sent alone and always shows one decimal.
        QTest::newRow("card half") << u"card"_s << qint64(100) << qint64(50) << qint64(10)
                                   << u"Отправлено: 50 из 100 (50.0%)"_s << 0.5 << false;
        QTest::newRow("card full") << u"card"_s << qint64(3) << qint64(3) << qint64(0)
                                   << u"Отправлено: 3 из 3 (100.0%)"_s << 1.0 << true;
        QTest::newRow("card no total") << u"card"_s << qint64(0) << qint64(5) << qint64(0)
                                       << u"Отправлено: 5 из 0 (0.0%)"_s << 0.0 << false;
        // 1 of 3 is 33.333…%, shown rounded to 33.3; the ratio is compared within a tolerance
        // because 1/3 is not exact in binary.
        QTest::newRow("card third") << u"card"_s << qint64(3) << qint64(1) << qint64(0)
                                    << u"Отправлено: 1 из 3 (33.3%)"_s << 1.0 / 3 << false;
        // The detail bar fills by sent and failed; its share has no decimals without a total.
        QTest::newRow("detail half") << u"detail"_s << qint64(100) << qint64(50) << qint64(10)
                                     << u"Отправлено: 50 из 100 (50.0%)"_s << 0.6 << false;
        QTest::newRow("detail no total") << u"detail"_s << qint64(0) << qint64(0) << qint64(0)
                                         << u"Отправлено: 0 из 0 (0%)"_s << 0.0 << true;
        QTest::newRow("detail all sent") << u"detail"_s << qint64(4) << qint64(4) << qint64(0)
                                         << u"Отправлено: 4 из 4 (100.0%)"_s << 1.0 << true;
        // Sent plus failed is 5 against a total of 2, so the ratio is clamped to 1.0 rather than
        // 2.5.
        QTest::newRow("detail over total clamps") << u"detail"_s << qint64(2) << qint64(2) << qint64(3)
                                                  << u"Отправлено: 2 из 2 (100.0%)"_s << 1.0 << true;
        // With no total yet, the run line still reports 50 processed, but the bar stays empty
        // instead of dividing by zero.
        QTest::newRow("run before the addresses") << u"run"_s << qint64(0) << qint64(50) << qint64(0)
                                                  << u"Обработано 50 из 0: отправлено 50, пропущено 0"_s << 0.0 << false;
        QTest::newRow("run continued") << u"run"_s << qint64(100) << qint64(50) << qint64(0)
                                       << u"Обработано 50 из 100: отправлено 50, пропущено 0"_s << 0.5 << false;
        // Processed includes failures, so 5 + 3 = 8 of 8 fills the bar, but the run is not
        // complete because 3 failed.
        QTest::newRow("run with errors") << u"run"_s << qint64(8) << qint64(5) << qint64(3)
                                         << u"Обработано 8 из 8: отправлено 5, пропущено 0"_s << 1.0 << false;
        QTest::newRow("run all sent") << u"run"_s << qint64(2) << qint64(2) << qint64(0)
                                      << u"Обработано 2 из 2: отправлено 2, пропущено 0"_s << 1.0 << true;
    }
    void progressTexts()
    {
        QFETCH(QString, place);
        QFETCH(qint64, total);
        QFETCH(qint64, sent);
        QFETCH(qint64, failed);
        QFETCH(QString, line);
        QFETCH(double, ratio);
        QFETCH(bool, green);
        const Campaign campaign = counted(u"in_progress"_s, total, sent, failed);
        // Default-constructed first, then replaced by one of the three factories. The run branch
        // passes zero skipped, so the run rows here test only sent and failed.
        CampaignProgress progress;
        if (place == u"card"_s)
            progress = CampaignProgress::forCard(campaign);
        else if (place == u"detail"_s)
            progress = CampaignProgress::forDetail(campaign);
        else
            progress = CampaignProgress::forRun(sent, failed, 0, total);
        QCOMPARE(progress.sentLine, line);
        // Ratios are compared within 1e-9 so that results like 1/3 need not match bit for bit; the
        // actual ratio is printed when the check fails.
        QVERIFY2(qAbs(progress.ratio - ratio) < 1e-9, qPrintable(QString::number(progress.ratio)));
        QCOMPARE(progress.complete, green);
    }

    // An address a do-not-write list passed over is done with: a run of 3 delivered and 3
    // skipped reads done everywhere. The card and the detail screen show sent and total; the
    // sending dialog says how many are done with and how. So is a message handed over whole
    // whose answer was lost (never sent again), though it is not counted as sent.
    void skippedAddressesCountAsDone_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<qint64>("sent");
        QTest::addColumn<qint64>("failed");
        QTest::addColumn<qint64>("skipped");
        QTest::addColumn<qint64>("unconfirmed");
        QTest::addColumn<QString>("line");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("green");
        // Traced with a total of 6: the card's percent counts sent and skipped, so the rows with
        // two unconfirmed show (3 + 1) / 6 = 66.7%. The ratio also counts unconfirmed, (3 + 1 + 2)
        // / 6 = 1.0. The run line folds unconfirmed into processed but not into skipped, so it
        // reads 6 processed with 1 skipped. Any failure keeps a full bar from being complete.
        QTest::newRow("card") << u"card"_s << qint64(3) << qint64(0) << qint64(3) << qint64(0) << u"Отправлено: 3 из 6 (100.0%)"_s << 1.0 << true;
        QTest::newRow("detail") << u"detail"_s << qint64(3) << qint64(0) << qint64(3) << qint64(0) << u"Отправлено: 3 из 6 (100.0%)"_s << 1.0 << true;
        QTest::newRow("run") << u"run"_s << qint64(3) << qint64(0) << qint64(3) << qint64(0) << u"Обработано 6 из 6: отправлено 3, пропущено 3"_s << 1.0 << true;
        QTest::newRow("run with a failure") << u"run"_s << qint64(2) << qint64(1) << qint64(3) << qint64(0) << u"Обработано 6 из 6: отправлено 2, пропущено 3"_s << 1.0 << false;
        // 1 sent plus 2 skipped is 3 of 6, so the bar is half full.
        QTest::newRow("run under way") << u"run"_s << qint64(1) << qint64(0) << qint64(2) << qint64(0) << u"Обработано 3 из 6: отправлено 1, пропущено 2"_s << 0.5 << false;
        QTest::newRow("card, two without an answer") << u"card"_s << qint64(3) << qint64(0) << qint64(1) << qint64(2)
                                                     << u"Отправлено: 3 из 6 (66.7%)"_s << 1.0 << true;
        QTest::newRow("detail, two without an answer") << u"detail"_s << qint64(3) << qint64(0) << qint64(1) << qint64(2)
                                                       << u"Отправлено: 3 из 6 (66.7%)"_s << 1.0 << true;
        QTest::newRow("run, two without an answer") << u"run"_s << qint64(3) << qint64(0) << qint64(1) << qint64(2)
                                                    << u"Обработано 6 из 6: отправлено 3, пропущено 1"_s << 1.0 << true;
        QTest::newRow("detail, one without an answer, one failed") << u"detail"_s << qint64(3) << qint64(1) << qint64(1) << qint64(1)
                                                                   << u"Отправлено: 3 из 6 (66.7%)"_s << 1.0 << false;
    }
    void skippedAddressesCountAsDone()
    {
        QFETCH(QString, place);
        QFETCH(qint64, sent);
        QFETCH(qint64, failed);
        QFETCH(qint64, skipped);
        QFETCH(qint64, unconfirmed);
        QFETCH(QString, line);
        QFETCH(double, ratio);
        QFETCH(bool, green);
        // Every row has status completed and a total of 6; unconfirmed is set separately because
        // counted takes no parameter for it.
        Campaign campaign = counted(u"completed"_s, 6, sent, failed, skipped);
        campaign.unconfirmedCount = unconfirmed;
        const CampaignProgress progress = place == u"card"_s     ? CampaignProgress::forCard(campaign)
                                          : place == u"detail"_s ? CampaignProgress::forDetail(campaign)
                                                                 : CampaignProgress::forRun(sent, failed, skipped, 6, unconfirmed);
        QCOMPARE(progress.sentLine, line);
        QVERIFY2(qAbs(progress.ratio - ratio) < 1e-9, qPrintable(QString::number(progress.ratio)));
        QCOMPARE(progress.complete, green);
    }

    // Waiting and draft offer a start. In_progress shows progress and counts as running, completed
    // only shows progress, and an unknown status such as paused offers nothing.
    void statusRules_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("progress");
        QTest::addColumn<bool>("start");
        QTest::addColumn<bool>("inProgress");
        QTest::newRow("waiting") << u"waiting"_s << false << true << false;
        QTest::newRow("draft") << u"draft"_s << false << true << false;
        QTest::newRow("in_progress") << u"in_progress"_s << true << false << true;
        QTest::newRow("completed") << u"completed"_s << true << false << false;
        QTest::newRow("unknown") << u"paused"_s << false << false << false;
    }
    void statusRules()
    {
        QFETCH(QString, status);
        QFETCH(bool, progress);
        QFETCH(bool, start);
        QFETCH(bool, inProgress);
        QCOMPARE(CampaignProgress::showsProgress(status), progress);
        QCOMPARE(CampaignProgress::offersStart(status), start);
        QCOMPARE(CampaignProgress::isInProgress(status), inProgress);
        // The counts line is the same for every status: errors and skipped are always shown, and
        // the retry part appears once deferredCount is set, as with 4 below.
        QCOMPARE(CampaignProgress::countsLine(counted(status, 10, 1, 2, 3)), u"Ошибок: 2, Пропущено: 3"_s);
        Campaign waiting = counted(status, 10, 1, 2, 3);
        waiting.deferredCount = 4;
        QCOMPARE(CampaignProgress::countsLine(waiting), u"Ошибок: 2, Пропущено: 3, Ждут повторной попытки: 4"_s);

        // A campaign's buttons: "in_progress" offers "Пауза"/"Остановить" only while a run of
        // this process holds it; otherwise it was left so by a closed or killed process.
        Campaign campaign = counted(status, 10, 1, 2);
        // The id is set because claims are keyed by it.
        campaign.id = 41;
        // While no claim is held, an in_progress campaign offers a start instead of pause and
        // stop.
        QCOMPARE(CampaignProgress::offersStart(campaign), start || inProgress);
        QVERIFY(!CampaignProgress::offersPauseAndStop(campaign));
        CampaignRuns::Claim claim = CampaignRuns::instance().claim(campaign.id);
        QVERIFY(claim);
        // A second claim on an id that is already held fails, so only one holder at a time has a
        // given campaign.
        QVERIFY(!CampaignRuns::instance().claim(campaign.id));
        QCOMPARE(CampaignProgress::offersStart(campaign), start);
        QCOMPARE(CampaignProgress::offersPauseAndStop(campaign), inProgress);
        // After release, the campaign reads as unclaimed again.
        claim.release();
        QCOMPARE(CampaignProgress::offersStart(campaign), start || inProgress);
    }

    // Errors come in the order name, template, server, interval, with an empty entry where the
    // field passes. A name of only blanks passes. The interval must be a whole number above zero:
    // 0, -5, letters and 2.5 all get the same text, while an empty interval gets the
    // required-field text instead.
    void formChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("withTemplate");
        QTest::addColumn<bool>("withServer");
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QStringList>("errors"); // name, template, server, interval
        const QString positive = u"Интервал должен быть положительным числом"_s;
        QTest::newRow("complete") << u"Весна"_s << true << true << u"10"_s << QStringList{{}, {}, {}, {}};
        QTest::newRow("blank name passes") << u"   "_s << true << true << u"1"_s << QStringList{{}, {}, {}, {}};
        QTest::newRow("everything missing")
            << QString() << false << false << QString()
            << QStringList{u"Название кампании обязательно"_s, u"Выберите шаблон письма"_s, u"Выберите SMTP сервер"_s,
                           u"Интервал отправки обязателен"_s};
        QTest::newRow("zero") << u"Весна"_s << true << true << u"0"_s << QStringList{{}, {}, {}, positive};
        QTest::newRow("negative") << u"Весна"_s << true << true << u"-5"_s << QStringList{{}, {}, {}, positive};
        QTest::newRow("letters") << u"Весна"_s << true << true << u"abc"_s << QStringList{{}, {}, {}, positive};
        QTest::newRow("fraction") << u"Весна"_s << true << true << u"2.5"_s << QStringList{{}, {}, {}, positive};
    }
    void formChecks()
    {
        QFETCH(QString, name);
        QFETCH(bool, withTemplate);
        QFETCH(bool, withServer);
        QFETCH(QString, interval);
        QFETCH(QStringList, errors);
        CampaignForm form;
        form.name = name;
        if (withTemplate)
            form.templateId = 3;
        if (withServer)
            form.smtpServerId = 4;
        form.setIntervalText(interval);
        const CampaignForm::Errors found = form.validate();
        QCOMPARE((QStringList{found.name, found.emailTemplate, found.smtpServer, found.sendInterval}), errors);
        // QStringList(4) is four empty strings, so any() must be true exactly when the row expects
        // at least one error.
        QCOMPARE(found.any(), errors != QStringList(4));
    }

    // The default is 10. Texts that are empty, zero, negative or not a number leave the last good
    // value, here 25, in place, and the next valid text, 7, replaces it.
    void intervalKeepsTheLastPositiveNumber()
    {
        CampaignForm form;
        QCOMPARE(form.sendInterval, 10);
        QCOMPARE(form.intervalText, u"10"_s);
        form.setIntervalText(u"25"_s);
        QCOMPARE(form.sendInterval, 25);
        for (const QString &text : {u""_s, u"0"_s, u"-3"_s, u"x"_s}) {
            form.setIntervalText(text);
            QCOMPARE(form.sendInterval, 25);
        }
        form.setIntervalText(u"7"_s);
        QCOMPARE(form.sendInterval, 7);
    }

    // The name is stored untrimmed; the first argument becomes totalEmails and the second becomes
    // createdAt. Without a group the campaign has no group id, and a new campaign has no id,
    // start, completion, update or last-sent id.
    void formMakesAWaitingCampaign()
    {
        CampaignForm form;
        form.name = u"  Весна  "_s;
        form.templateId = 3;
        form.smtpServerId = 4;
        form.setIntervalText(u"15"_s);
        Campaign made = form.toCampaign(0, u"2025-03-01T10:00:00.000"_s);
        QCOMPARE(made.name, u"  Весна  "_s);
        QCOMPARE(made.templateId, 3);
        QCOMPARE(made.smtpServerId, 4);
        QCOMPARE(made.emailGroupId, std::nullopt);
        QCOMPARE(made.status, u"waiting"_s);
        QCOMPARE(made.totalEmails, 0);
        QCOMPARE(made.sendInterval, 15);
        QCOMPARE(made.createdAt, std::optional(u"2025-03-01T10:00:00.000"_s));
        QCOMPARE(made.id, std::nullopt);
        QVERIFY(!made.startedAt && !made.completedAt && !made.updatedAt && !made.lastSentId);

        form.emailGroupId = 9;
        made = form.toCampaign(120, u"2025-03-01T10:00:00.000"_s);
        QCOMPARE(made.emailGroupId, std::optional<qint64>(9));
        QCOMPARE(made.totalEmails, 120);
    }

    // The label appends the address count, which is 0 by default, using the same word form for
    // every number.
    void groupLabels()
    {
        EmailGroup group;
        group.name = u"Клиенты"_s;
        QCOMPARE(CampaignForm::groupLabel(group), u"Клиенты (0 адресов)"_s);
        group.emailCount = 42;
        QCOMPARE(CampaignForm::groupLabel(group), u"Клиенты (42 адресов)"_s);
    }

    // A continued copy keeps the counters, lastSentId and completedAt, and its status becomes
    // in_progress. Its startedAt becomes now only when the source has none, as the second call
    // with a start already set shows. A restarted copy zeroes the counters, clears lastSentId and
    // completedAt, and sets startedAt to now even though the source had one; the id and the total
    // carry over.
    void continuedAndRestartedCopies()
    {
        Campaign campaign = counted(u"completed"_s, 10, 6, 2, 1);
        campaign.id = 5;
        campaign.lastSentId = 42;
        campaign.completedAt = u"2025-03-02T12:00:00.000"_s;
        const QString now = u"2025-03-05T09:00:00.000"_s;

        const Campaign fresh = CampaignSender::continued(campaign, now);
        QCOMPARE(fresh.status, u"in_progress"_s);
        QCOMPARE(fresh.startedAt, std::optional(now));
        QCOMPARE(fresh.lastSentId, std::optional<qint64>(42));
        QCOMPARE(fresh.sentCount, 6);
        QCOMPARE(fresh.completedAt, campaign.completedAt);
        campaign.startedAt = u"2025-03-01T08:00:00.000"_s;
        QCOMPARE(CampaignSender::continued(campaign, now).startedAt, campaign.startedAt);

        const Campaign again = CampaignSender::restarted(campaign, now);
        QCOMPARE(again.status, u"in_progress"_s);
        QCOMPARE(std::tuple(again.sentCount, again.failedCount, again.skippedCount), std::tuple(0, 0, 0));
        QCOMPARE(again.lastSentId, std::nullopt);
        QCOMPARE(again.startedAt, std::optional(now));
        QCOMPARE(again.completedAt, std::nullopt);
        QCOMPARE(again.id, campaign.id);
        QCOMPARE(again.totalEmails, campaign.totalEmails);
    }

    // The fraction has three digits when the sub-millisecond part is zero and six when it is not:
    // 45 extra microseconds after .123 print as .123045, while a whole second still prints .000.
    void logTimestamps_data()
    {
        QTest::addColumn<QString>("local");
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("milliseconds") << u"2025-03-07 14:05:09.123"_s << qint64(0) << u"2025-03-07 14:05:09.123"_s;
        QTest::newRow("microseconds") << u"2025-03-07 14:05:09.123"_s << qint64(45) << u"2025-03-07 14:05:09.123045"_s;
        QTest::newRow("whole second") << u"2025-12-31 23:59:59.000"_s << qint64(0) << u"2025-12-31 23:59:59.000"_s;
    }
    void logTimestamps()
    {
        QFETCH(QString, local);
        QFETCH(qint64, micros);
        QFETCH(QString, stamp);
        QCOMPARE(CampaignSender::logTimestamp(localMoment(local, micros)), stamp);
    }

    // The check flags the English word for spam, its Russian form, junk, bulk or unsolicited, in
    // any letter case, whether the send succeeded or failed. A report with none of these words is
    // not flagged.
    void spamWords_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("success");
        QTest::addColumn<bool>("spam");
        QTest::newRow("might be considered spam")
            << u"Message sent, but might be considered spam. Report: 250 OK"_s << true << true;
        QTest::newRow("rejected as spam") << u"Message rejected as spam: 554 refused"_s << false << true;
        QTest::newRow("Russian word any case") << u"Сообщение похоже на СПАМ"_s << false << true;
        QTest::newRow("junk") << u"Message sent successfully: 250 queued to Junk"_s << true << true;
        QTest::newRow("bulk") << u"550 BULK mail refused"_s << false << true;
        QTest::newRow("unsolicited") << u"554 unsolicited mail"_s << false << true;
        QTest::newRow("plain success") << u"Message sent successfully: 250 2.0.0 OK"_s << true << false;
        QTest::newRow("plain failure") << u"SmtpError: 550 5.1.1 user unknown"_s << false << false;
    }
    void spamWords()
    {
        QFETCH(QString, message);
        QFETCH(bool, success);
        QFETCH(bool, spam);
        QCOMPARE(CampaignSender::mentionsSpam(message, success), spam);
    }

    // Ranges are a start and a length in UTF-16 units. In the first Russian row, the warning sign
    // and its variation selector take two units, so the word starts at 19. Matching ignores case,
    // finds the word inside longer words, reports back-to-back copies separately and skips a word
    // cut off by the end of the line.
    void spamHighlights_data()
    {
        using Ranges = QList<CampaignSender::Range>;
        QTest::addColumn<QString>("line");
        QTest::addColumn<Ranges>("ranges");
        QTest::newRow("none") << u"[t] ✓ Успешно отправлено на a@b.c"_s << Ranges{};
        QTest::newRow("one Russian word") << u"⚠️ Письмо попало в спам: a@b.c"_s << Ranges{{19, 4}};
        QTest::newRow("both words, any case") << u"SPAM и Спам"_s << Ranges{{0, 4}, {7, 4}};
        QTest::newRow("letters in mixed case") << u"Попало в СпАм и sPaM"_s << Ranges{{9, 4}, {16, 4}};
        QTest::newRow("a word cut by the line's end") << u"в спа"_s << Ranges{};
        QTest::newRow("repeated, overlapping finds dropped") << u"spamspam"_s << Ranges{{0, 4}, {4, 4}};
        QTest::newRow("inside a longer word") << u"antispam filter"_s << Ranges{{4, 4}};
    }
    void spamHighlights()
    {
        using Ranges = QList<CampaignSender::Range>;
        QFETCH(QString, line);
        QFETCH(Ranges, ranges);
        const Ranges found = CampaignSender::spamRanges(line);
        // Sizes are compared first, so the loop below never reads past the end of the found list.
        QCOMPARE(found.size(), ranges.size());
        for (qsizetype i = 0; i < ranges.size(); ++i) {
            QCOMPARE(found.at(i).start, ranges.at(i).start);
            QCOMPARE(found.at(i).length, ranges.at(i).length);
        }
    }
};

// Runs with a core application only, since none of these rules needs widgets.
QTEST_GUILESS_MAIN(TestCampaignRules)
#include "tst_campaign_rules.moc"
