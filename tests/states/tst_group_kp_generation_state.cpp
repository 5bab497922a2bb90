/*
 * Checks GroupKpGenerationState as it restores and saves the group, template and last-firm choices
 * through SettingsStore, picks the firm to jump to, reports progress and remaining time, and
 * stores model-written or hand-edited proposals in LocalStorageService. m_model answers the
 * state's model calls; it is started once in initTestCase and shared by every test. init clears
 * the three remembered keys before every test. Most tests first call seed, which sets a new
 * user_id, initialises storage and adds two groups, three firms and two templates. Only then do
 * they store keys and call loadData, because loadData reads both.
 */
#include "data/email_template_dao.h"
#include "data/firm_dao.h"
#include "models/value.h"
#include "model_stand_in.h"
#include "platform/settings_store.h"
#include "services/model/browser_preview.h"
#include "states/group_kp_generation_state.h"
#include "data/store/local_storage_service.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace quillora;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using Slots = QList<std::optional<QString>>;
// Lets QTest::addColumn and QFETCH carry optional ids, as the jumpTarget rows do; an empty
// optional means no remembered or no expected firm.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Builds a Firm in memory only, never stored, with an id, a name numbered like seed's, a proposal
// and an update time; the jumpTarget rows vary just the last two.
Firm firmWith(qint64 id, std::optional<QString> proposal, std::optional<QString> updatedAt)
{
    Firm firm;
    firm.id = id;
    firm.name = u"Фирма %1"_s.arg(id);
    firm.commercialProposal = std::move(proposal);
    firm.updatedAt = std::move(updatedAt);
    return firm;
}

} // namespace

class TestGroupKpGenerationState : public QObject {
    Q_OBJECT

private:
    // Answers the model calls of every test; setAnswer decides what it returns next.
    ModelStandIn m_model;
    // Pre-incremented by seed, so the first seed writes user_id 701, the next 702, and no two
    // seeds in one run reuse an id.
    int m_nextUser = 700;
    // Ids in creation order: m_groupIds[0] is group A and [1] is B; m_firmIds[0] and [1] belong to
    // A and [2] to B; m_templateIds[0] fills name and city, [1] only name.
    QList<qint64> m_groupIds;
    QList<qint64> m_templateIds;
    QList<qint64> m_firmIds;

    // A fresh account: two groups ("A" with two firms, "B" with one) and two templates.
    void seed()
    {
        // The new user id is stored before init is awaited, so the init and every insert below run
        // under it.
        SettingsStore::setInt(u"user_id"_s, ++m_nextUser);
        TestSupport::await(LocalStorageService::instance().init());
        FirmDao firms;
        m_groupIds = {TestSupport::await(firms.createGroup(FirmGroup{.name = u"A"_s})),
                      TestSupport::await(firms.createGroup(FirmGroup{.name = u"B"_s}))};
        // The test object lives for the whole run, so without this clear a second seed would
        // append to the old ids, break the indexes and misnumber the firm names built from the
        // list size.
        m_firmIds.clear();
        // Group index and proposal per firm: firm 1 in A with a stored paragraph, firm 2 in A with
        // a present but empty proposal, firm 3 in B with none. Firm 2 is the case where a failed
        // call stores the filled template.
        const QList<QPair<int, std::optional<QString>>> plan{
            {0, u"<p>старое</p>"_s}, {0, std::optional<QString>(QString())}, {1, std::nullopt}};
        for (const auto &[group, proposal] : plan) {
            Firm firm;
            // Numbered from the ids already added, giving Фирма 1, 2 and 3 in plan order;
            // saveToDeletedFirmIsAnError expects the name Фирма 1 in its notice.
            firm.name = u"Фирма %1"_s.arg(m_firmIds.size() + 1);
            // Template 0 fills {{city}}, so a stored filled template for firm 2 reads <p>Фирма 2
            // из Казань</p>.
            firm.city = u"Казань"_s;
            firm.groupId = m_groupIds[group];
            firm.commercialProposal = proposal;
            m_firmIds << TestSupport::await(firms.insertFirm(firm));
        }
        EmailTemplateDao templates;
        m_templateIds = {
            TestSupport::await(templates.insertTemplate({.name = u"Первый"_s, .subject = u"s"_s, .htmlContent = u"<p>{{name}} из {{city}}</p>"_s})),
            TestSupport::await(templates.insertTemplate({.name = u"Второй"_s, .subject = u"s"_s, .htmlContent = u"<h2>{{name}}</h2>"_s}))};
    }

    // Removes every key GroupKpGenerationState persists, so a test restores only what it stored
    // itself.
    static void clearKeys()
    {
        for (const QString &key : {GroupKpGenerationState::selectedGroupIdsKey(),
                                   GroupKpGenerationState::selectedTemplateIdKey(),
                                   GroupKpGenerationState::lastGeneratedFirmIdKey()})
            SettingsStore::remove(key);
    }

    // The model stand-in's next answer: a chat-completions answer with that content, or an
    // error status with a short body.
    void setAnswer(int status, const QString &content = {})
    {
        // Any status but 200 returns the same error body, so the failing rows differ only in
        // status.
        m_model.setAnswer(status, status == 200 ? ModelStandIn::chatCompletion(content) : u"{\"error\":\"invalid key\"}"_s);
    }

    // Stores group A and template 0 as the remembered choice and then loads, so the state lists
    // firms 1 and 2 with template 0 chosen; seed must have run first.
    void loadGroupA(GroupKpGenerationState &state)
    {
        SettingsStore::setStringList(GroupKpGenerationState::selectedGroupIdsKey(), {QString::number(m_groupIds[0])});
        SettingsStore::setInt(GroupKpGenerationState::selectedTemplateIdKey(), m_templateIds[0]);
        TestSupport::await(state.loadData());
    }

private slots:
    void initTestCase()
    {
        // On a failed start the server's error text is printed and the whole run stops, since the
        // generation tests need it.
        QVERIFY2(m_model.start(), qPrintable(m_model.errorText()));
        m_model.saveOpenAiConfig(u"sk-test"_s, u"gpt-test"_s);
    }

    // QtTest runs init before each test function and each data row, so no remembered choice leaks
    // between them.
    void init() { clearKeys(); }

    // The remembered selection survives a restart; what no longer exists or does not parse is dropped.
    void loadRestoresSelection()
    {
        seed();
        // Stored in this order: B, a non-number, an id no group has, then A; loadData must keep B
        // then A and drop the other two.
        SettingsStore::setStringList(GroupKpGenerationState::selectedGroupIdsKey(),
                                     {QString::number(m_groupIds[1]), u"abc"_s, u"99999"_s, QString::number(m_groupIds[0])});
        SettingsStore::setInt(GroupKpGenerationState::selectedTemplateIdKey(), m_templateIds[1]);
        // Firm 3 is listed because B is ticked, so it becomes both the remembered and the
        // highlighted firm.
        SettingsStore::setInt(GroupKpGenerationState::lastGeneratedFirmIdKey(), m_firmIds[2]);
        GroupKpGenerationState state;
        TestSupport::await(state.loadData());

        QCOMPARE(state.selectedGroupIds, (QList<qint64>{m_groupIds[1], m_groupIds[0]}));
        QVERIFY(state.selectedTemplate);
        QCOMPARE(state.selectedTemplate->id, m_templateIds[1]);
        QCOMPARE(state.lastGeneratedFirmId, m_firmIds[2]);
        QCOMPARE(state.highlightedFirmId, m_firmIds[2]);
        QVERIFY(!state.isLoading);
        // Firms follow the order of ticking, each group's in stored order.
        QList<qint64> order;
        for (const Firm &firm : state.firms)
            order << *firm.id;
        // B was ticked first, so its firm 3 leads, then A's firms 1 and 2.
        QCOMPARE(order, (QList<qint64>{m_firmIds[2], m_firmIds[0], m_firmIds[1]}));
        // Three variant slots per firm: a stored proposal fills slot 0, while firm 2's empty
        // proposal leaves all three slots empty.
        QCOMPARE(state.kpVariants.value(m_firmIds[0]), (Slots{u"<p>старое</p>"_s, std::nullopt, std::nullopt}));
        QCOMPARE(state.kpVariants.value(m_firmIds[1]), (Slots{std::nullopt, std::nullopt, std::nullopt}));
        // groups.at(0) is A, which holds firms 1 and 2.
        QCOMPARE(state.groups.at(0).firmsCount, 2);

        // QTRY polls while running the event loop, giving the highlight up to 4 s to clear on its
        // own.
        QTRY_VERIFY_WITH_TIMEOUT(!state.highlightedFirmId, 4000);

        // The dropped ids leave the store at the next save.
        TestSupport::await(state.setGroupTicked(m_groupIds[1], false));
        QCOMPARE(SettingsStore::getStringList(GroupKpGenerationState::selectedGroupIdsKey()),
                 QStringList{QString::number(m_groupIds[0])});
    }

    // A remembered template id that no template has (424242) leaves no template chosen; with no
    // group key stored, the firm list stays empty and nothing is highlighted.
    void deletedTemplateLeavesNoneChosen()
    {
        seed();
        SettingsStore::setInt(GroupKpGenerationState::selectedTemplateIdKey(), 424242);
        GroupKpGenerationState state;
        TestSupport::await(state.loadData());
        QVERIFY(!state.selectedTemplate);
        QVERIFY(state.firms.isEmpty());
        QVERIFY(!state.highlightedFirmId);
    }

    void selectionIsSaved()
    {
        seed();
        GroupKpGenerationState state;
        TestSupport::await(state.loadData());
        // Ticking order is kept in the saved list: B, then A.
        TestSupport::await(state.setGroupTicked(m_groupIds[1], true));
        TestSupport::await(state.setGroupTicked(m_groupIds[0], true));
        QCOMPARE(SettingsStore::getStringList(GroupKpGenerationState::selectedGroupIdsKey()),
                 (QStringList{QString::number(m_groupIds[1]), QString::number(m_groupIds[0])}));
        QCOMPARE(state.firms.size(), 3);
        // Ticking groups never writes the template key; chooseTemplate writes it at once, without
        // being awaited.
        QVERIFY(!SettingsStore::contains(GroupKpGenerationState::selectedTemplateIdKey()));
        state.chooseTemplate(m_templateIds[0]);
        QCOMPARE(SettingsStore::getInt(GroupKpGenerationState::selectedTemplateIdKey()), m_templateIds[0]);

        // clearAllGroups writes an empty list rather than removing the key: were the key gone,
        // value_or would give ["x"] and the comparison with an empty list would fail.
        state.clearAllGroups();
        QVERIFY(state.firms.isEmpty());
        QCOMPARE(SettingsStore::getStringList(GroupKpGenerationState::selectedGroupIdsKey()).value_or(QStringList{u"x"_s}),
                 QStringList());
        // The template choice is never removed.
        QCOMPARE(SettingsStore::getInt(GroupKpGenerationState::selectedTemplateIdKey()), m_templateIds[0]);

        // selectAllGroups ticks every group in list order, which here equals the creation order A,
        // B.
        TestSupport::await(state.selectAllGroups());
        QCOMPARE(state.selectedGroupIds, m_groupIds);
    }

    // Rows for jumpTarget's choice: the remembered firm if it is listed, even without a proposal;
    // otherwise the listed firm with a non-empty proposal and the latest readable update time,
    // taking the first listed on a tie; otherwise none.
    void jumpTarget_data()
    {
        QTest::addColumn<QList<Firm>>("firms");
        QTest::addColumn<std::optional<qint64>>("remembered");
        QTest::addColumn<std::optional<qint64>>("expected");
        // Two timestamps in the same format; late falls after early.
        const QString early = u"2025-03-01T10:00:00.000"_s;
        const QString late = u"2025-03-02T09:00:00.000"_s;
        QTest::newRow("remembered and listed")
            << QList<Firm>{firmWith(1, u"x"_s, late), firmWith(2, std::nullopt, std::nullopt)}
            << std::optional<qint64>(2) << std::optional<qint64>(2);
        QTest::newRow("remembered outside: latest updated")
            << QList<Firm>{firmWith(1, u"x"_s, early), firmWith(2, u"y"_s, late)} << std::optional<qint64>(77)
            << std::optional<qint64>(2);
        QTest::newRow("tie: first listed")
            << QList<Firm>{firmWith(3, u"x"_s, late), firmWith(4, u"y"_s, late)} << std::optional<qint64>()
            << std::optional<qint64>(3);
        // Firm 5's empty proposal and firm 6's unreadable time rule both out, even though 5 is
        // late, so the early firm 7 wins.
        QTest::newRow("empty proposal and unreadable time skipped")
            << QList<Firm>{firmWith(5, QString(), late), firmWith(6, u"y"_s, u"вчера"_s), firmWith(7, u"z"_s, early)}
            << std::optional<qint64>() << std::optional<qint64>(7);
        // Firm 8 has no proposal and firm 9 no time, so nothing qualifies.
        QTest::newRow("none") << QList<Firm>{firmWith(8, std::nullopt, late), firmWith(9, u"z"_s, std::nullopt)}
                              << std::optional<qint64>() << std::optional<qint64>();
    }

    void jumpTarget()
    {
        QFETCH(QList<Firm>, firms);
        QFETCH(std::optional<qint64>, remembered);
        QFETCH(std::optional<qint64>, expected);
        GroupKpGenerationState state;
        // No loadData: firms and the remembered id are set directly, so jumpTarget is checked on
        // these fields alone, without storage.
        state.firms = firms;
        state.lastGeneratedFirmId = remembered;
        QCOMPARE(state.jumpTarget(), expected);
    }

    // Remaining time is average × (1 − progress), rounded up: 10 × 0.75 = 7.5 gives 8, and 30 ×
    // 0.05 = 1.5 gives 2; a zero average gives the waiting text instead.
    void remainingText_data()
    {
        QTest::addColumn<double>("average");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("text");
        QTest::newRow("no average") << 0.0 << 0.3 << u"ожидание нейросети..."_s;
        QTest::newRow("rounds up") << 10.0 << 0.25 << u"~8 сек до готовности"_s;
        QTest::newRow("capped progress") << 30.0 << 0.95 << u"~2 сек до готовности"_s;
    }

    void remainingText()
    {
        QFETCH(double, average);
        QFETCH(double, progress);
        QFETCH(QString, text);
        QCOMPARE(GroupKpGenerationState::remainingText(average, progress), text);
    }

    void formatsDateTime()
    {
        // Day, month and year, then 24-hour time with seconds, each part zero-padded to two
        // digits.
        QCOMPARE(GroupKpGenerationState::formatDateTime(QDateTime(QDate(2025, 3, 5), QTime(9, 7, 2))),
                 u"05.03.2025 09:07:02"_s);
    }

    // The progress tick: elapsed share of the average, at most 95 %; without an average
    // a slow crawl to at most 90 %.
    void progressTick()
    {
        GroupKpGenerationState state;
        // Started with no average set, so progress crawls; it must reach 0.06 within 2 s and stay
        // at most 0.9.
        state.startPerFirmTimer();
        QTRY_VERIFY_WITH_TIMEOUT(state.currentFirmProgress >= 0.06, 2000);
        QVERIFY(state.currentFirmProgress <= 0.9);
        // An average of 0.2 s with a start 1 s back puts the elapsed share at 5, far above the
        // cap, so progress must settle at exactly 0.95.
        state.averageGenerationSeconds = 0.2;
        state.currentFirmStartTime = std::chrono::steady_clock::now() - 1s;
        QTRY_COMPARE_WITH_TIMEOUT(state.currentFirmProgress, 0.95, 2000);
        state.stopPerFirmTimer();
        QVERIFY(!state.perFirmTimerActive());
        // Stopping the timer marks the current firm complete at 1.0.
        QCOMPARE(state.currentFirmProgress, 1.0);
    }

    // A variant the model wrote becomes the stored proposal with its slot's label. A failed
    // call never replaces a stored proposal: the firm keeps it and its slots and the screen
    // gets an error; a firm without a proposal gets the filled template, labelled as such.
    void variantIsStored_data()
    {
        // firmIndex 0 is firm 1 with a stored proposal and 1 is firm 2 with an empty one; slot is
        // zero-based, so slot 1 is labelled AI Variant 2.
        QTest::addColumn<int>("firmIndex");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("slot");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("notice");
        QTest::newRow("model answers, slot 2") << 0 << 200 << 1 << true << u"AI Variant 2"_s << QString();
        // 401 and 429 on firm 1 store nothing; 429 gets its own notice asking to try later, other
        // errors the generic one with the status.
        QTest::newRow("model fails, firm with a proposal")
            << 0 << 401 << 2 << false << QString() << u"Ошибка генерации варианта: API returned error: 401"_s;
        QTest::newRow("rate limited, firm with a proposal: says when to try again")
            << 0 << 429 << 2 << false << QString()
            << u"Генерация остановлена: провайдер ограничил частоту запросов (HTTP 429). Попробуйте снова позже"_s;
        // 500 on firm 2 stores the filled template in slot 0 with templateLabel and a notice
        // naming the status.
        QTest::newRow("model fails, firm with an empty proposal")
            << 1 << 500 << 0 << true << GroupKpGenerationState::templateLabel()
            << u"Нейросеть не ответила (API returned error: 500), сохранён заполненный шаблон"_s;
    }

    void variantIsStored()
    {
        QFETCH(int, firmIndex);
        QFETCH(int, status);
        QFETCH(int, slot);
        QFETCH(bool, stored);
        QFETCH(QString, label);
        QFETCH(QString, notice);
        seed();
        // Firm 1's proposal is marked as typed by hand in storage before loading, so the failing
        // rows can check that the label stayed.
        if (firmIndex == 0) {
            Firm firm = *LocalStorageService::instance().getFirmById(m_firmIds[0]);
            firm.proposalGeneratedBy = u"Ручной ввод"_s;
            TestSupport::await(LocalStorageService::instance().updateFirm(firm));
        }
        // Set before loading; the status picks the row's outcome.
        setAnswer(status, u"<p>Вариант</p>"_s);
        GroupKpGenerationState state;
        loadGroupA(state);
        QStringList notices;
        connect(&state, &GroupKpGenerationState::notice, this, [&](const QString &text) { notices << text; });
        // Copies taken before the call, to compare storage and slots afterwards.
        const Firm before = state.firms.at(firmIndex);
        const Slots slotsBefore = state.kpVariants.value(*before.id);

        const std::optional<QString> text = TestSupport::await(state.generateKpVariant(before, slot));

        const Firm after = *LocalStorageService::instance().getFirmById(*before.id);
        // Whether or not anything was stored, the state's copy of the firm must match a fresh read
        // from storage.
        QCOMPARE(state.firms.at(firmIndex), after);
        QVERIFY(!state.generatingVariant.value(*before.id));
        QCOMPARE(notices, notice.isEmpty() ? QStringList() : QStringList{notice});
        // One duration is recorded per call, failed calls included.
        QCOMPARE(state.generationDurations.size(), 1);
        if (!stored) {
            QCOMPARE(text, std::optional<QString>());
            QCOMPARE(after.commercialProposal, before.commercialProposal);
            QCOMPARE(after.proposalGeneratedBy, u"Ручной ввод"_s);
            QCOMPARE(state.kpVariants.value(*before.id), slotsBefore);
            // init removed this key, and a failed call must not write it.
            QVERIFY(!SettingsStore::contains(GroupKpGenerationState::lastGeneratedFirmIdKey()));
            return;
        }
        // On 200 the stored text only has to contain the model's paragraph, so wrapping around it
        // is allowed; on 500 it is template 0 filled as <p>Фирма 2 из Казань</p>.
        const QString expected = status == 200 ? after.commercialProposal.value_or(QString())
                                               : u"<p>"_s + after.name + u" из Казань</p>"_s;
        if (status == 200)
            QVERIFY2(expected.contains(u"<p>Вариант</p>"_s), qPrintable(expected));
        QCOMPARE(text, expected);
        QCOMPARE(after.commercialProposal, expected);
        QCOMPARE(after.proposalGeneratedBy, label);
        // The chosen slot shows the stored text, and the firm becomes the last generated one.
        QCOMPARE(state.variantText(*before.id, slot), expected);
        QCOMPARE(SettingsStore::getInt(GroupKpGenerationState::lastGeneratedFirmIdKey()), *before.id);
    }

    // A firm deleted while its dialog was open: the save is an error, not "Текст КП обновлён",
    // and a variant is not shown as stored.
    void saveToDeletedFirmIsAnError()
    {
        seed();
        setAnswer(200, u"<p>Вариант</p>"_s);
        GroupKpGenerationState state;
        loadGroupA(state);
        QStringList notices;
        connect(&state, &GroupKpGenerationState::notice, this, [&](const QString &text) { notices << text; });
        const Firm firm = state.firms.at(0);
        // Removed from storage only after loadData, so the state still holds its copy of the firm.
        LocalStorageService::instance().deleteFirmInMemory(*firm.id);

        // Both calls return nothing, and their notices come in call order, each naming the firm;
        // the slots, the listed copy and the generating flag stay unchanged.
        QCOMPARE(TestSupport::await(state.saveEditedProposal(firm, u"<p>новое</p>"_s, std::nullopt)), std::optional<Firm>());
        QCOMPARE(TestSupport::await(state.generateKpVariant(firm, 1)), std::optional<QString>());

        const QString gone = u"фирма «Фирма 1» не найдена — возможно, она удалена"_s;
        QCOMPARE(notices, (QStringList{u"Ошибка сохранения: "_s + gone, u"Ошибка генерации варианта: "_s + gone}));
        QCOMPARE(state.kpVariants.value(*firm.id), (Slots{u"<p>старое</p>"_s, std::nullopt, std::nullopt}));
        QCOMPARE(state.firms.at(0), firm);
        QVERIFY(!state.generatingVariant.value(*firm.id));
    }

    // The text edited while the model writes a variant stays: the variant is not stored over
    // it, and the notice says so.
    void textEditedDuringAVariantCallIsKept()
    {
        seed();
        GroupKpGenerationState state;
        loadGroupA(state);
        QStringList notices;
        connect(&state, &GroupKpGenerationState::notice, this, [&](const QString &text) { notices << text; });
        const Firm firm = state.firms.at(0);
        // The generator is replaced by a coroutine that saves a hand edit before returning a
        // successful variant, so the proposal changes while the call is under way.
        state.setGenerator([&](const Firm &, QString) -> QCoro::Task<RecordMap> {
            co_await state.saveEditedProposal(firm, u"<p>ручной</p>"_s, std::nullopt);
            co_return RecordMap{{u"success"_s, true}, {u"proposal"_s, u"<p>Вариант</p>"_s}};
        });

        QCOMPARE(TestSupport::await(state.generateKpVariant(firm, 1)), std::optional<QString>());

        const Firm after = *LocalStorageService::instance().getFirmById(*firm.id);
        QCOMPARE(after.commercialProposal, std::optional<QString>(u"<p>ручной</p>"_s));
        QCOMPARE(state.firms.at(0), after);
        // The save's own notice comes first, then the one saying the variant was dropped.
        QCOMPARE(notices, (QStringList{u"Текст КП обновлён"_s,
                                       u"Вариант не сохранён: пока шла генерация, КП фирмы изменилось — оставлено более новое"_s}));
        QVERIFY(!state.generatingVariant.value(*firm.id));
    }

    void secondVariantOfAFirmWaits()
    {
        GroupKpGenerationState state;
        // A template is set directly, so a missing template cannot be the reason the call is
        // refused.
        state.selectedTemplate = EmailTemplate{.id = 1, .name = u"t"_s, .subject = u"s"_s, .htmlContent = u"<p>x</p>"_s};
        const Firm firm = firmWith(5, std::nullopt, std::nullopt);
        // Marks firm 5 as already generating (slot 0); the new call must return nothing, never
        // call the generator and post only the waiting notice.
        state.generatingVariant.insert(5, 0);
        QStringList notices;
        connect(&state, &GroupKpGenerationState::notice, this, [&](const QString &text) { notices << text; });
        int calls = 0;
        state.setGenerator([&](const Firm &, QString) -> QCoro::Task<RecordMap> {
            ++calls;
            co_return RecordMap{{u"success"_s, true}, {u"proposal"_s, u"p"_s}};
        });
        QCOMPARE(TestSupport::await(state.generateKpVariant(firm, 1)), std::optional<QString>());
        QCOMPARE(calls, 0);
        QCOMPARE(notices, QStringList{u"Подождите, КП уже генерируется"_s});
    }

    void editedProposalFillsSlots_data()
    {
        QTest::addColumn<std::optional<int>>("variantIndex");
        QTest::addColumn<Slots>("expected");
        // With no variant index the slots become just the saved text; with index 2 the third slot
        // gets it and slot 0 keeps the old proposal, while storage holds the new text in both
        // rows.
        QTest::newRow("stored proposal") << std::optional<int>() << Slots{u"<p>новое</p>"_s};
        QTest::newRow("variant slot 3") << std::optional<int>(2)
                                        << Slots{u"<p>старое</p>"_s, std::nullopt, u"<p>новое</p>"_s};
    }

    void editedProposalFillsSlots()
    {
        QFETCH(std::optional<int>, variantIndex);
        QFETCH(Slots, expected);
        seed();
        // Only group A is remembered and no template, because saving an edit needs none.
        SettingsStore::setStringList(GroupKpGenerationState::selectedGroupIdsKey(), {QString::number(m_groupIds[0])});
        GroupKpGenerationState state;
        TestSupport::await(state.loadData());
        Firm firm = state.firms.at(0);
        // The label is set on the firm passed in and must come back unchanged on the stored firm.
        firm.proposalGeneratedBy = u"Ручной ввод"_s;

        const std::optional<Firm> stored =
            TestSupport::await(state.saveEditedProposal(firm, u"<p>новое</p>"_s, variantIndex));

        QVERIFY(stored);
        QCOMPARE(LocalStorageService::instance().getFirmById(*firm.id)->commercialProposal, u"<p>новое</p>"_s);
        QCOMPARE(stored->proposalGeneratedBy, u"Ручной ввод"_s);
        QCOMPARE(state.kpVariants.value(*firm.id), expected);
    }

    void editedTemplateIsUsedFromThenOn()
    {
        seed();
        SettingsStore::setInt(GroupKpGenerationState::selectedTemplateIdKey(), m_templateIds[1]);
        GroupKpGenerationState state;
        TestSupport::await(state.loadData());
        // Edits the selected template 1: the chosen template, its list entry at index 1 and
        // storage all change, while template 0 keeps its name.
        TestSupport::await(state.updateTemplate(*state.selectedTemplate, u"Новое имя"_s, u"Тема"_s, u"<h1>{{name}}</h1>"_s));
        QCOMPARE(state.selectedTemplate->htmlContent, u"<h1>{{name}}</h1>"_s);
        QCOMPARE(state.templates.at(1).name, u"Новое имя"_s);
        QCOMPARE(state.templates.at(0).name, u"Первый"_s);
        QCOMPARE(LocalStorageService::instance().getEmailTemplateById(m_templateIds[1])->subject, u"Тема"_s);
    }

    void templatePreviewFileHoldsUnfilledHtml()
    {
        EmailTemplate emailTemplate{.id = 12, .name = u"t"_s, .subject = u"s"_s, .htmlContent = u"<p>Привет, {{name}}</p>"_s};
        const QString expectedPath = QDir(TestSupport::documentsPath()).filePath(u"template_preview_12.html"_s);
        // A longer, older file with mode 0644 is there first; the written file must hold exactly
        // the new document and end at 0600, so both the old tail and the old mode are gone.
        TestSupport::writeFile(expectedPath, "older and much longer content than the new one");
        QFile::setPermissions(expectedPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        QCOMPARE(TestSupport::await(GroupKpGenerationState::writeTemplatePreview(emailTemplate)), expectedPath);
        // The preview wraps the template's HTML with its placeholders left unfilled.
        QCOMPARE(QString::fromUtf8(TestSupport::readFile(expectedPath)), BrowserPreview::document(emailTemplate.htmlContent));
        QCOMPARE(TestSupport::unixMode(expectedPath), 0600);
    }
};

QTEST_GUILESS_MAIN(TestGroupKpGenerationState)
#include "tst_group_kp_generation_state.moc"
