/*
 * Tests GroupGenerationRun, which writes commercial proposals for the firms of the selected groups
 * through GroupKpGenerationState, against m_model, whose replies each test scripts and whose
 * received requests it counts. Each test seeds a fresh account with one group of firms and one
 * template, writes the selection settings, builds a loaded state and awaits the run with Hooks
 * whose waits finish at once. Dialog, firm-display and between-firm hooks let a test answer the
 * start dialog, delete or edit firms, stop the run or change the account at chosen moments. It
 * then checks the stored firms, the state's fields, the notices emitted and the request count.
 */
#include "data/email_template_dao.h"
#include "data/firm_dao.h"
#include "models/value.h"
#include "model_stand_in.h"
#include "platform/credential_store.h"
#include "platform/settings_store.h"
#include "services/account/auth_service.h"
#include "states/group_generation_run.h"
#include "states/group_kp_generation_state.h"
#include "data/store/local_storage_service.h"
#include "test_support.h"

#include <QTimer>
#include <QtTest>

using namespace quillora;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using Notice = GroupKpGenerationState::Notice;
// Registers std::optional<QString> with Qt's meta-type system so it can travel in QVariant, as the
// data-driven columns holding lists of optional proposals need.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Collects every notice the state emits, in order, as text and kind, so tests can insist on
// exactly one closing message.
struct Notices {
    QList<QPair<QString, Notice>> list;
    void attach(GroupKpGenerationState *state)
    {
        // The state is the connection's context, so the connection ends when the state is
        // destroyed.
        QObject::connect(state, &GroupKpGenerationState::notice, state,
                         [this](const QString &text, Notice kind) { list.append({text, kind}); });
    }
    // Drops the kinds, for tests that only check wording.
    QStringList texts() const
    {
        QStringList result;
        for (const auto &entry : list)
            result << entry.first;
        return result;
    }
};

// The run's own waits are skipped; the test's hooks decide what happens between firms.
GroupGenerationRun::Hooks fastHooks(std::function<void()> betweenFirms = {})
{
    // Only wait is replaced here; chooseStart and showFirm stay as a default-constructed Hooks
    // holds them unless a test sets them.
    GroupGenerationRun::Hooks hooks;
    // The requested duration is ignored and the task finishes at once; betweenFirms runs each time
    // the run awaits this, which tests use to re-script the answer, request a stop or close the
    // account between firms.
    hooks.wait = [betweenFirms](std::chrono::milliseconds) -> QCoro::Task<void> {
        // An empty std::function means no test action between firms.
        if (betweenFirms)
            betweenFirms();
        co_return;
    };
    return hooks;
}

// What a user does while the model writes for the last account: signs out and, maybe, in
// as the next one.
QCoro::Task<void> leaveAccount(std::optional<qint64> nextUser)
{
    // Logs out before saving the next user, so the running account has ended before another
    // begins.
    co_await AuthService::logout();
    // With no next user the test covers signing out only.
    if (nextUser)
        co_await AuthService::saveUserData(u"token-next"_s, *nextUser, u"next@example.org"_s);
}

// Maps each plain file name in the folder (not subfolders) to its bytes, so a folder can be
// compared before and after a run.
QHash<QString, QByteArray> filesIn(const QString &folder)
{
    QHash<QString, QByteArray> files;
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        files.insert(name, TestSupport::readFile(folder + u'/' + name));
    return files;
}

} // namespace

// Holds the ids of the last seeded account so each test can look up its firms, group and template.
class TestGroupGenerationRun : public QObject {
    Q_OBJECT

private:
    // Started once in initTestCase and reset in init; setAnswer scripts its reply, requests()
    // lists what it received and whenRequested runs test code when a request arrives.
    ModelStandIn m_model;
    // Bumped by every seed, so the first seed uses 501 and each seed gets a user id no earlier
    // seed used.
    int m_nextUser = 500;
    qint64 m_groupId = 0;
    // Ids in insertion order, which the tests treat as the order the run visits firms.
    QList<qint64> m_firmIds;
    qint64 m_templateId = 0;

    // The delay holds the reply back, giving tests a window to act while the run awaits the model.
    void setAnswer(int status, const QString &body, double delaySeconds = 0)
    {
        m_model.setAnswer(status, body, {{u"delaySeconds"_s, delaySeconds}});
    }

    // Tests compare this with exact counts, so a failed call, a skipped firm or a stopped run all
    // show in it.
    int requestCount() const { return int(m_model.requests().size()); }

    // A fresh account with one group of firms named after the given proposals (none: no
    // proposal stored) and one template.
    void seed(const QList<std::optional<QString>> &proposals, const QString &html = u"<p>Здравствуйте, {{name}}!</p>"_s)
    {
        // The user id is set before init, so the store opens the account of this new id.
        SettingsStore::setInt(u"user_id"_s, ++m_nextUser);
        TestSupport::await(LocalStorageService::instance().init());
        FirmDao firms;
        m_groupId = TestSupport::await(firms.createGroup(FirmGroup{.name = u"Казань"_s}));
        m_firmIds.clear();
        for (int i = 0; i < proposals.size(); ++i) {
            Firm firm;
            firm.name = u"Фирма %1"_s.arg(i + 1);
            firm.email = u"f%1@example.org"_s.arg(i + 1);
            firm.groupId = m_groupId;
            // nullopt stores no proposal; only firms with one get the label that the
            // untouched-firm checks later expect to keep.
            firm.commercialProposal = proposals.at(i);
            if (proposals.at(i))
                firm.proposalGeneratedBy = u"Ручной ввод"_s;
            // insertFirm returns the new id, recorded in order.
            m_firmIds << TestSupport::await(firms.insertFirm(firm));
        }
        EmailTemplateDao templates;
        // One template, whose id readyState selects.
        m_templateId = TestSupport::await(templates.insertTemplate(
            EmailTemplate{.name = u"КП"_s, .subject = u"Предложение"_s, .htmlContent = html}));
    }

    // Settings are written before the state is built, so loadData picks up the group and template
    // as if the user had chosen them.
    std::unique_ptr<GroupKpGenerationState> readyState()
    {
        SettingsStore::setStringList(GroupKpGenerationState::selectedGroupIdsKey(), {QString::number(m_groupId)});
        SettingsStore::setInt(GroupKpGenerationState::selectedTemplateIdKey(), m_templateId);
        auto state = std::make_unique<GroupKpGenerationState>();
        TestSupport::await(state->loadData());
        return state;
    }

    // A missing firm gives a default Firm with no proposal, so checks of commercialProposal alone
    // cannot tell deleted from empty; the deletion test asks getFirmById directly.
    static Firm stored(qint64 id) { return LocalStorageService::instance().getFirmById(id).value_or(Firm{}); }

private slots:
    void initTestCase()
    {
        // Started once for the whole test case; on failure errorText is printed.
        QVERIFY2(m_model.start(), qPrintable(m_model.errorText()));
        // Gives the run a key and model name to send with its requests.
        m_model.saveOpenAiConfig(u"sk-test"_s, u"gpt-test"_s);
    }

    void init()
    {
        // Each test compares exact request counts, so the previous test's answers and requests
        // must not carry over.
        m_model.reset();
        // Removes the selection and the last generated firm, so no test inherits them; readyState
        // writes the first two again.
        for (const QString &key : {GroupKpGenerationState::selectedGroupIdsKey(),
                                   GroupKpGenerationState::selectedTemplateIdKey(),
                                   GroupKpGenerationState::lastGeneratedFirmIdKey()})
            SettingsStore::remove(key);
    }

    // Firms without a proposal: the model's answer, or, when the call failed or the answer
    // broke the template's structure, the filled template under a label that says so; every
    // failure is counted and the first one named, and a run where every call failed ends red.
    void firmWithoutProposalGetsAnswerOrMarkedTemplate_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("expectModelText");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("kind");
        // Contains only a placeholder, so any model answer keeps its structure.
        const QString plain = u"<p>Здравствуйте, {{name}}!</p>"_s;
        const QString done = u"Генерация завершена! Обработано: "_s;
        QTest::newRow("model answers") << plain << 200 << u"<p>Готовое КП</p>"_s << true
                                       << done + u"2 фирм, пропущено: 0 (уже есть КП)"_s << int(Notice::Success);
        // The error body is sent raw, not wrapped as a chat completion; the closing message names
        // only the status.
        QTest::newRow("model fails") << plain << 500 << u"{\"error\":\"overloaded\"}"_s << false
                                     << done + u"0 фирм, пропущено: 0 (уже есть КП), ошибок: 2. "
                                               u"Первая ошибка: API returned error: 500"_s
                                     << int(Notice::Error);
        // The template is a three-item list and the answer a single paragraph, so the answer drops
        // the list and counts as broken.
        QTest::newRow("structure broken")
            << u"<ul><li>{{name}}</li><li>Доставка</li><li>Монтаж</li></ul>"_s << 200 << u"<p>Коротко</p>"_s << false
            << done + u"0 фирм, пропущено: 0 (уже есть КП), ошибок: 2. Первая ошибка: Структура шаблона была "
                      u"нарушена нейросетью, возвращён исходный шаблон"_s
            << int(Notice::Error);
    }

    void firmWithoutProposalGetsAnswerOrMarkedTemplate()
    {
        QFETCH(QString, html);
        QFETCH(int, status);
        QFETCH(QString, answer);
        QFETCH(bool, expectModelText);
        QFETCH(QString, message);
        QFETCH(int, kind);
        // Neither firm has a proposal, so the run does not ask where to start and chooseStart is
        // left unset.
        seed({std::nullopt, std::nullopt}, html);
        // One reply serves both requests; a 200 is wrapped as a chat completion, any other status
        // sends the body as is.
        setAnswer(status, status == 200 ? ModelStandIn::chatCompletion(answer) : answer);
        auto state = readyState();
        Notices notices;
        notices.attach(state.get());

        TestSupport::await(GroupGenerationRun::run(state.get(), fastHooks()));

        // Two requests even when both fail: unlike a 429, a failed call does not stop the run.
        QCOMPARE(requestCount(), 2);
        for (int i = 0; i < 2; ++i) {
            const Firm firm = stored(m_firmIds[i]);
            // The fallback text, e.g. "<p>Здравствуйте, {{name}}!</p>" for the first firm becomes
            // "<p>Здравствуйте, Фирма 1!</p>".
            const QString filled = QString(html).replace(u"{{name}}"_s, firm.name);
            QVERIFY(firm.commercialProposal);
            if (expectModelText) {
                QVERIFY2(firm.commercialProposal->contains(u"Готовое КП"_s), qPrintable(*firm.commercialProposal));
                QCOMPARE(firm.proposalGeneratedBy, u"AI Generated"_s);
            } else {
                QCOMPARE(*firm.commercialProposal, filled);
                QCOMPARE(firm.proposalGeneratedBy, GroupKpGenerationState::templateLabel());
            }
            // Every stored result gets an update time, whether from the model or the template.
            QVERIFY(firm.updatedAt && !firm.updatedAt->isEmpty());
            // Three variant slots per firm: the first holds the stored proposal, the other two
            // stay empty.
            QCOMPARE(state->kpVariants.value(m_firmIds[i]),
                     (QList<std::optional<QString>>{firm.commercialProposal, std::nullopt, std::nullopt}));
            // The screen's list must equal what was stored, label and update time included.
            QCOMPARE(state->firms.at(i), firm);
        }
        QCOMPARE(notices.list.size(), 1);
        QCOMPARE(notices.list[0].first, message);
        QCOMPARE(int(notices.list[0].second), kind);
        // The last processed firm is kept both in settings and in the state, and is highlighted.
        QCOMPARE(SettingsStore::getInt(GroupKpGenerationState::lastGeneratedFirmIdKey()), m_firmIds[1]);
        QCOMPARE(state->lastGeneratedFirmId, m_firmIds[1]);
        QCOMPARE(state->highlightedFirmId, m_firmIds[1]);
        QVERIFY(!state->isGenerating);
        QVERIFY(!state->currentFirm);
        QVERIFY(!state->perFirmTimerActive());
        // One duration per firm, failed calls included.
        QCOMPARE(state->generationDurations.size(), 2);
    }

    // Regenerating firms that hold proposals: a failed call (an error status, an answer
    // without choices, a broken structure) leaves the firm's proposal, label and slots as
    // they were; only a model answer replaces them. The closing bar is orange when some
    // calls failed and red when all did, and names the first failure.
    void failedCallKeepsStoredProposal_data()
    {
        // Besides HTTP statuses, 0 means a 200 without choices and 1 an answer that drops the
        // list; script below maps them.
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QList<bool>>("replaced");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("kind");
        const QString done = u"Генерация завершена! Обработано: "_s;
        // Every call fails, so nothing is processed and the bar is red.
        QTest::newRow("every call fails") << QList<int>{500, 500} << QList<bool>{false, false}
                                          << done + u"0 фирм, пропущено: 0 (уже есть КП), ошибок: 2. "
                                                    u"Первая ошибка: API returned error: 500"_s
                                          << int(Notice::Error);
        // One failure out of two gives an orange bar naming it.
        QTest::newRow("first answers without choices, second succeeds")
            << QList<int>{0, 200} << QList<bool>{false, true}
            << done + u"1 фирм, пропущено: 0 (уже есть КП), ошибок: 1. Первая ошибка: Invalid response format from API"_s
            << int(Notice::Warning);
        QTest::newRow("first succeeds, second breaks the structure")
            << QList<int>{200, 1} << QList<bool>{true, false}
            << done + u"1 фирм, пропущено: 0 (уже есть КП), ошибок: 1. Первая ошибка: Структура шаблона была "
                      u"нарушена нейросетью, возвращён исходный шаблон"_s
            << int(Notice::Warning);
    }

    void failedCallKeepsStoredProposal()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(QList<bool>, replaced);
        QFETCH(QString, message);
        QFETCH(int, kind);
        const QString html = u"<ul><li>{{name}}</li><li>Доставка</li><li>Монтаж</li></ul>"_s;
        const QString good = u"<ul><li>Новое</li><li>Доставка</li><li>Монтаж</li></ul>"_s;
        // 0: status 200 without choices; 1: an answer that drops the template's list.
        const auto script = [&](int status) {
            if (status == 200)
                setAnswer(200, ModelStandIn::chatCompletion(good));
            else if (status == 0)
                setAnswer(200, u"{\"choices\": []}"_s);
            else if (status == 1)
                setAnswer(200, ModelStandIn::chatCompletion(u"<p>Коротко</p>"_s));
            else
                setAnswer(status, u"{\"error\":\"invalid key\"}"_s);
        };
        // Both firms hold proposals, so the run is in regenerate mode and asks chooseStart.
        const QList<std::optional<QString>> old{u"<p>Хорошее КП 1</p>"_s, u"<p>Хорошее КП 2</p>"_s};
        seed(old, html);
        // The first firm's answer is scripted before the run, each later one by the between-firm
        // hook.
        script(statuses[0]);
        auto state = readyState();
        Notices notices;
        notices.attach(state.get());
        // Index of the next status to script; the hook advances it after each firm.
        int next = 1;
        GroupGenerationRun::Hooks hooks = fastHooks([&] {
            if (next < statuses.size())
                script(statuses[next++]);
        });
        // Start position 0 regenerates every firm.
        hooks.chooseStart = [](int) -> QCoro::Task<std::optional<int>> { co_return 0; };

        TestSupport::await(GroupGenerationRun::run(state.get(), hooks));

        QCOMPARE(requestCount(), 2);
        for (int i = 0; i < 2; ++i) {
            const Firm firm = stored(m_firmIds[i]);
            if (replaced[i]) {
                QVERIFY2(firm.commercialProposal && firm.commercialProposal->contains(u"Новое"_s), qPrintable(firm.name));
                QCOMPARE(firm.proposalGeneratedBy, u"AI Generated"_s);
            } else {
                // Kept untouched: text, the manual label and the variant slots as loaded.
                QCOMPARE(firm.commercialProposal, old[i]);
                QCOMPARE(firm.proposalGeneratedBy, u"Ручной ввод"_s);
                QCOMPARE(state->kpVariants.value(m_firmIds[i]), (QList<std::optional<QString>>{old[i], std::nullopt, std::nullopt}));
            }
            QCOMPARE(state->firms.at(i), firm);
        }
        QCOMPARE(notices.list.size(), 1);
        QCOMPARE(notices.list[0].first, message);
        QCOMPARE(int(notices.list[0].second), kind);
        QVERIFY(!state->isGenerating);
    }

    // A firm deleted while the model writes for it is a counted failure, not a stored firm.
    void firmDeletedMeanwhileIsAFailure()
    {
        seed({std::nullopt, std::nullopt});
        setAnswer(200, ModelStandIn::chatCompletion(u"<p>КП</p>"_s));
        auto state = readyState();
        Notices notices;
        notices.attach(state.get());
        GroupGenerationRun::Hooks hooks = fastHooks();
        const qint64 doomed = m_firmIds[1];
        // Runs with each firm's id as the run reaches it; deleting the second firm there removes
        // it while its proposal is being written.
        hooks.showFirm = [doomed](qint64 firmId) -> QCoro::Task<void> {
            if (firmId == doomed)
                LocalStorageService::instance().deleteFirmInMemory(doomed);
            co_return;
        };

        TestSupport::await(GroupGenerationRun::run(state.get(), hooks));

        // The first firm still got its proposal before the deletion.
        QVERIFY(stored(m_firmIds[0]).commercialProposal->contains(u"КП"_s));
        QVERIFY(!LocalStorageService::instance().getFirmById(doomed));
        QCOMPARE(notices.texts(), QStringList{u"Генерация завершена! Обработано: 1 фирм, пропущено: 0 (уже есть КП), "
                                              u"ошибок: 1. Первая ошибка: фирма «Фирма 2» не найдена — возможно, она удалена"_s});
        // The last generated firm stays on the first, as the deleted one counts as a failure.
        QCOMPARE(state->lastGeneratedFirmId, m_firmIds[0]);
    }

    // A firm whose data would fill the template past the bound fails alone: named and
    // counted, nothing stored for it, and the firms after it still get theirs.
    void runawayFirmFailsAloneAndTheRunGoesOn()
    {
        // 1000 copies of the placeholder: with a 5000-character description the filled template
        // would be 1000 × 5000 = 5,000,000 characters, while empty descriptions fill to almost
        // nothing.
        seed({std::nullopt, std::nullopt, std::nullopt}, u"<p>{{description}}</p>"_s.repeated(1000));
        Firm runaway = stored(m_firmIds[1]);
        runaway.description = u"д"_s.repeated(5000);
        // updateFirm returns the number of firms changed, here 1.
        QCOMPARE(TestSupport::await(FirmDao().updateFirm(runaway)), 1);
        setAnswer(200, ModelStandIn::chatCompletion(u"<p>КП</p>"_s));
        auto state = readyState();
        Notices notices;
        notices.attach(state.get());

        TestSupport::await(GroupGenerationRun::run(state.get(), fastHooks()));

        // Two requests for three firms: the runaway firm fails before any call is made for it.
        QCOMPARE(requestCount(), 2);
        QVERIFY(stored(m_firmIds[0]).commercialProposal->contains(u"КП"_s));
        QVERIFY(!stored(m_firmIds[1]).commercialProposal);
        QVERIFY(stored(m_firmIds[2]).commercialProposal->contains(u"КП"_s));
        QCOMPARE(notices.list.size(), 1);
        QVERIFY2(notices.list[0].first.startsWith(u"Генерация завершена! Обработано: 2 фирм, пропущено: 0 (уже есть КП), "
                                                  u"ошибок: 1. Первая ошибка: «Фирма 2»: подстановка значений дала бы "
                                                  u"текст длиннее "_s),
                 qPrintable(notices.list[0].first));
        // Some firms succeeded, so the bar is orange, not red.
        QCOMPARE(notices.list[0].second, Notice::Warning);
    }

    // A 429 ends the run at once: the firms after it are not asked for, and the bar says when
    // to try again.
    void rateLimitStopsTheRun()
    {
        seed({std::nullopt, std::nullopt, std::nullopt});
        // The Retry-After header of 45 is what the closing message quotes as 45 seconds.
        m_model.setAnswer(429, u"{\"error\":\"rate\"}"_s, {{u"headers"_s, RecordMap{{u"Retry-After"_s, u"45"_s}}}});
        auto state = readyState();
        Notices notices;
        notices.attach(state.get());

        TestSupport::await(GroupGenerationRun::run(state.get(), fastHooks()));

        // The run stops after the first firm's 429, so the second and third are never asked for.
        QCOMPARE(requestCount(), 1);
        QVERIFY(!stored(m_firmIds[1]).commercialProposal);
        QCOMPARE(notices.list.size(), 1);
        QVERIFY2(notices.list[0].first.startsWith(u"Генерация остановлена: провайдер ограничил частоту запросов (HTTP 429). "
                                                  u"Попробуйте снова через 45 с"_s),
                 qPrintable(notices.list[0].first));
        QCOMPARE(notices.list[0].second, Notice::Error);
        QVERIFY(!state->isGenerating);
    }

    // Which firms a run writes: skip mode leaves those with a proposal (an empty one does not
    // count), regenerate mode starts at the position the dialog gives, a cancel writes none.
    void choosesFirms_data()
    {
        QTest::addColumn<QList<std::optional<QString>>>("proposals");
        QTest::addColumn<std::optional<int>>("dialogAnswer");
        QTest::addColumn<QList<bool>>("regenerated");
        QTest::addColumn<QString>("message");
        const std::optional<QString> none;
        const std::optional<QString> old = u"<p>старое</p>"_s;
        // The first firm is skipped; the second's empty string counts as no proposal, so two are
        // written and one skipped, and no dialog appears because not all hold one.
        QTest::newRow("skip mode") << QList<std::optional<QString>>{old, std::optional<QString>(QString()), none}
                                   << std::optional<int>() << QList<bool>{false, true, true}
                                   << u"Генерация завершена! Обработано: 2 фирм, пропущено: 1 (уже есть КП)"_s;
        // Position 2 is zero-based, so the third and fourth firms are rewritten.
        QTest::newRow("regenerate from the third") << QList<std::optional<QString>>{old, old, old, old}
                                                   << std::optional<int>(2) << QList<bool>{false, false, true, true}
                                                   << u"Генерация завершена! Обработано: 2 фирм, пропущено: 0 (уже есть КП)"_s;
        QTest::newRow("regenerate all") << QList<std::optional<QString>>{old, old} << std::optional<int>(0)
                                        << QList<bool>{true, true}
                                        << u"Генерация завершена! Обработано: 2 фирм, пропущено: 0 (уже есть КП)"_s;
        // An empty answer from the dialog cancels: nothing written, no request, no notice.
        QTest::newRow("dialog cancelled") << QList<std::optional<QString>>{old, old} << std::optional<int>()
                                          << QList<bool>{false, false} << QString();
    }

    void choosesFirms()
    {
        QFETCH(QList<std::optional<QString>>, proposals);
        QFETCH(std::optional<int>, dialogAnswer);
        QFETCH(QList<bool>, regenerated);
        QFETCH(QString, message);
        seed(proposals);
        setAnswer(200, ModelStandIn::chatCompletion(u"<p>Новое КП</p>"_s));
        auto state = readyState();
        Notices notices;
        notices.attach(state.get());
        // Counts dialog calls and records the firm count passed in, -1 until called.
        int dialogShown = 0;
        int dialogCount = -1;
        GroupGenerationRun::Hooks hooks = fastHooks();
        hooks.chooseStart = [&](int count) -> QCoro::Task<std::optional<int>> {
            ++dialogShown;
            dialogCount = count;
            co_return dialogAnswer;
        };

        TestSupport::await(GroupGenerationRun::run(state.get(), hooks));

        // The rule the dialog follows: asked only when every firm has a non-empty proposal.
        const bool allHad = std::all_of(proposals.begin(), proposals.end(),
                                        [](const auto &p) { return p && !p->isEmpty(); });
        QCOMPARE(dialogShown, allHad ? 1 : 0);
        if (allHad)
            QCOMPARE(dialogCount, int(proposals.size()));
        for (int i = 0; i < proposals.size(); ++i) {
            const Firm firm = stored(m_firmIds[i]);
            if (regenerated[i]) {
                QVERIFY2(firm.commercialProposal && firm.commercialProposal->contains(u"Новое КП"_s), qPrintable(firm.name));
                QCOMPARE(firm.proposalGeneratedBy, u"AI Generated"_s);
            } else {
                QCOMPARE(firm.commercialProposal, proposals[i]);
            }
        }
        QCOMPARE(notices.texts(), message.isEmpty() ? QStringList() : QStringList{message});
        // One request per regenerated firm, none for skipped ones.
        QCOMPARE(requestCount(), int(std::count(regenerated.begin(), regenerated.end(), true)));
        QVERIFY(!state->isGenerating);
    }

    // A stop request is seen before the next firm; pressed during the last firm, the run ends
    // with the completion message because no firm is left to check.
    void stopEndsBeforeNextFirm_data()
    {
        QTest::addColumn<int>("firmCount");
        QTest::addColumn<int>("expectedStored");
        QTest::addColumn<QString>("message");
        // The hook sets stopRequested after the first firm, and the run sees it before the second,
        // so one of three is stored.
        QTest::newRow("mid-run") << 3 << 1 << u"Генерация остановлена пользователем"_s;
        // With one firm the stop comes after the last firm, no check follows, and the run reports
        // completion.
        QTest::newRow("during the last firm")
            << 1 << 1 << u"Генерация завершена! Обработано: 1 фирм, пропущено: 0 (уже есть КП)"_s;
    }

    void stopEndsBeforeNextFirm()
    {
        QFETCH(int, firmCount);
        QFETCH(int, expectedStored);
        QFETCH(QString, message);
        // A list of firmCount empty optionals, so no firm has a proposal.
        seed(QList<std::optional<QString>>(firmCount));
        setAnswer(200, ModelStandIn::chatCompletion(u"<p>КП</p>"_s));
        auto state = readyState();
        Notices notices;
        notices.attach(state.get());
        // A raw pointer lets the hook set stopRequested without owning the state.
        GroupKpGenerationState *raw = state.get();

        TestSupport::await(GroupGenerationRun::run(raw, fastHooks([raw] { raw->stopRequested = true; })));

        int storedCount = 0;
        for (const qint64 id : std::as_const(m_firmIds))
            storedCount += stored(id).commercialProposal ? 1 : 0;
        QCOMPARE(storedCount, expectedStored);
        QCOMPARE(notices.texts(), QStringList{message});
        QVERIFY(!state->isGenerating);
        QVERIFY(!state->currentFirm);
        // Progress reads 1.0 when the run ends, also after a stop.
        QCOMPARE(state->currentFirmProgress, 1.0);
    }

    // The screen closes while the model is answering: that firm is still stored, nothing after it.
    void closingTheScreenStoresTheFirmInProgressOnly()
    {
        seed({std::nullopt, std::nullopt});
        // The reply waits 0.6 s while the state is deleted at 200 ms, inside the first call.
        setAnswer(200, ModelStandIn::chatCompletion(u"<p>Позднее КП</p>"_s), 0.6);
        // Held raw so the timer can delete it while the run still has the pointer.
        auto *state = new GroupKpGenerationState;
        TestSupport::await(readyState()->loadData()); // settings for the state below
        TestSupport::await(state->loadData());
        // The state as context cancels the timer if the state goes first.
        QTimer::singleShot(200ms, state, [state] { delete state; });

        TestSupport::await(GroupGenerationRun::run(state, fastHooks()));

        QVERIFY(stored(m_firmIds[0]).commercialProposal->contains(u"Позднее КП"_s));
        QVERIFY(!stored(m_firmIds[1]).commercialProposal);
        QCOMPARE(requestCount(), 1);
        // With the state gone no last generated firm is written.
        QVERIFY(!SettingsStore::contains(GroupKpGenerationState::lastGeneratedFirmIdKey()));
    }

    void refusesToStartWithoutChoiceOrFirms_data()
    {
        QTest::addColumn<bool>("withTemplate");
        QTest::addColumn<bool>("withGroup");
        QTest::addColumn<bool>("withFirms");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("kind");
        // A missing template or group is an error; an empty group is only a warning.
        QTest::newRow("no template") << false << true << true << u"Выберите шаблон и хотя бы одну группу"_s << int(Notice::Error);
        QTest::newRow("no group") << true << false << true << u"Выберите шаблон и хотя бы одну группу"_s << int(Notice::Error);
        QTest::newRow("empty group") << true << true << false << u"В выбранных группах нет фирм"_s << int(Notice::Warning);
    }

    void refusesToStartWithoutChoiceOrFirms()
    {
        QFETCH(bool, withTemplate);
        QFETCH(bool, withGroup);
        QFETCH(bool, withFirms);
        QFETCH(QString, message);
        QFETCH(int, kind);
        // Without firms the group is created empty.
        seed(withFirms ? QList<std::optional<QString>>{std::nullopt} : QList<std::optional<QString>>{});
        auto state = readyState();
        // Cleared after loading, so the run itself must notice the missing choice.
        if (!withTemplate)
            state->selectedTemplate.reset();
        if (!withGroup)
            state->clearAllGroups();
        Notices notices;
        notices.attach(state.get());

        TestSupport::await(GroupGenerationRun::run(state.get(), fastHooks()));

        QCOMPARE(notices.list.size(), 1);
        QCOMPARE(notices.list[0].first, message);
        QCOMPARE(int(notices.list[0].second), kind);
        // Refused before any request and with both busy flags off again.
        QCOMPARE(requestCount(), 0);
        QVERIFY(!state->isGenerating);
        QVERIFY(!state->isPreparingRun);
    }

    // A second press while the first run waits in its dialog starts nothing.
    void onlyOneRunAtATime()
    {
        // The one firm holds a proposal, so the run opens the dialog.
        seed({u"<p>a</p>"_s});
        setAnswer(200, ModelStandIn::chatCompletion(u"<p>КП</p>"_s));
        auto state = readyState();
        int dialogs = 0;
        GroupGenerationRun::Hooks hooks = fastHooks();
        GroupKpGenerationState *raw = state.get();
        // While the first run waits in its dialog, this starts a second run on the same state;
        // inner's dialog would raise dialogs to 2 if that run got that far. hooks is captured
        // before chooseStart is set, so inner carries only the fast wait.
        hooks.chooseStart = [&dialogs, raw, hooks](int) -> QCoro::Task<std::optional<int>> {
            ++dialogs;
            GroupGenerationRun::Hooks inner = hooks;
            inner.chooseStart = [&dialogs](int) -> QCoro::Task<std::optional<int>> {
                ++dialogs;
                co_return 0;
            };
            co_await GroupGenerationRun::run(raw, inner);
            // The first run then regenerates from the start, making the single request.
            co_return 0;
        };

        TestSupport::await(GroupGenerationRun::run(raw, hooks));

        QCOMPARE(dialogs, 1);
        QCOMPARE(requestCount(), 1);
    }

    // What the user does to the firm while the model writes its proposal: an edit of its name
    // and e-mail stays (the run writes only the proposal), and a text of the user's own stays
    // and is counted in the closing message.
    void userChangeDuringTheCallSurvives_data()
    {
        QTest::addColumn<bool>("typesProposal");
        QTest::newRow("name and e-mail edited") << false;
        QTest::newRow("proposal typed") << true;
    }
    void userChangeDuringTheCallSurvives()
    {
        QFETCH(bool, typesProposal);
        seed({std::nullopt});
        // The 0.5 s delay keeps the call open while the edit below lands.
        setAnswer(200, ModelStandIn::chatCompletion(u"<p>КП модели</p>"_s), 0.5);
        auto state = readyState();
        Notices notices;
        notices.attach(state.get());
        // The edit's task starts inside the callback and is awaited after the run.
        std::optional<QCoro::Task<int>> edit;
        // Runs when the first request reaches m_model, that is, while the model is writing.
        m_model.whenRequested(1, state.get(), [&] {
            Firm edited = stored(m_firmIds[0]);
            if (typesProposal) {
                edited.commercialProposal = u"<p>РУЧНОЙ ТЕКСТ</p>"_s;
                edited.proposalGeneratedBy = u"Ручной ввод"_s;
            } else {
                edited.name = u"Новое имя"_s;
                edited.email = u"new@example.org"_s;
            }
            edit = FirmDao().updateFirm(edited);
        });

        TestSupport::await(GroupGenerationRun::run(state.get(), fastHooks()));
        QVERIFY(edit);
        // The edit changed exactly one firm.
        QCOMPARE(TestSupport::await(std::move(*edit)), 1);

        const Firm after = stored(m_firmIds[0]);
        const QString done = u"Генерация завершена! Обработано: "_s;
        if (typesProposal) {
            QCOMPARE(after.commercialProposal, std::optional<QString>(u"<p>РУЧНОЙ ТЕКСТ</p>"_s));
            QCOMPARE(after.proposalGeneratedBy, std::optional<QString>(u"Ручной ввод"_s));
            // The user's text is not counted as processed but as a kept proposal, and the bar is
            // orange.
            QCOMPARE(notices.list, (QList<QPair<QString, Notice>>{
                                       {done + u"0 фирм, пропущено: 0 (уже есть КП), оставлено КП, изменённых во "
                                               u"время генерации: 1"_s,
                                        Notice::Warning}}));
        } else {
            QCOMPARE(after.name, u"Новое имя"_s);
            QCOMPARE(after.email, std::optional<QString>(u"new@example.org"_s));
            QVERIFY(after.commercialProposal->contains(u"КП модели"_s));
            // The run replaced only proposal and label; the edited name and e-mail remain.
            QCOMPARE(after.proposalGeneratedBy, std::optional<QString>(u"AI Generated"_s));
            QCOMPARE(notices.texts(), QStringList{done + u"1 фирм, пропущено: 0 (уже есть КП)"_s});
        }
        // The screen shows the firm as stored.
        QCOMPARE(state->firms.at(0), after);
    }

    // The screen goes and the user signs out (and in as another account) while the model is
    // writing: the late answer lands nowhere. No file of the next account changes, and
    // nothing is written into the Documents folder itself.
    void answerAfterTheAccountChangedIsNotStored_data()
    {
        QTest::addColumn<bool>("signsInAgain");
        QTest::newRow("signed in as another account") << true;
        QTest::newRow("signed out only") << false;
    }
    void answerAfterTheAccountChangedIsNotStored()
    {
        QFETCH(bool, signsInAgain);
        // The next account holds a firm under the same id as the running account's.
        seed({u"<p>своё КП</p>"_s});
        // The first seeded account is the one leaveAccount may sign into.
        const qint64 nextUser = m_nextUser;
        const QString nextFolder = LocalStorageService::accountFolder();
        const QHash<QString, QByteArray> nextFiles = filesIn(nextFolder);
        QVERIFY(nextFiles.contains(u"firms.json"_s));
        // The second seed switches to a new user whose account runs the generation.
        seed({std::nullopt});
        const QString runFolder = LocalStorageService::accountFolder();
        setAnswer(200, ModelStandIn::chatCompletion(u"<p>КП после выхода</p>"_s), 1.0);
        // Held raw because the callback deletes it mid-call.
        auto *state = new GroupKpGenerationState;
        TestSupport::await(readyState()->loadData()); // settings for the state below
        TestSupport::await(state->loadData());
        std::optional<QCoro::Task<void>> leaving;
        // The test object is the context, as the state is deleted inside the callback.
        m_model.whenRequested(1, this, [&] {
            delete state;
            leaving = leaveAccount(signsInAgain ? std::optional<qint64>(nextUser) : std::nullopt);
        });

        TestSupport::await(GroupGenerationRun::run(state, fastHooks()));
        QVERIFY(leaving);
        TestSupport::await(std::move(*leaving));
        // Pending writes are flushed before the folders are compared.
        LocalStorageService::instance().finishWrites();

        // The next account's files must match byte for byte.
        QCOMPARE(filesIn(nextFolder), nextFiles);
        // No store file may appear in the Documents folder itself.
        for (const QString &name : LocalStorageService::fileNames())
            QVERIFY2(!QFile::exists(TestSupport::documentsPath() + u'/' + name), qPrintable(name));
        QVERIFY(!TestSupport::readFile(runFolder + u"/firms.json"_s).contains("КП после выхода"));
        if (signsInAgain)
            QCOMPARE(stored(m_firmIds[0]).commercialProposal, std::optional<QString>(u"<p>своё КП</p>"_s));
        // Moves to a new id so later seeds do not reuse the account signed in here.
        SettingsStore::setInt(u"user_id"_s, ++m_nextUser);
    }

    // A firm is deleted while the model writes and an imported firm takes its id (the next
    // firm gets the last id plus one): neither the run's answer nor a variant made for the
    // deleted firm lands in the new one, and a run that reaches the id later does not take
    // the new firm, imported outside the group, for the listed one.
    void answerForADeletedFirmSkipsTheFirmThatTookItsId_data()
    {
        QTest::addColumn<bool>("variant");
        QTest::addColumn<bool>("reachedLater");
        QTest::newRow("group run, firm in progress") << false << false;
        QTest::newRow("group run, firm not reached yet") << false << true;
        QTest::newRow("variant") << true << false;
    }
    void answerForADeletedFirmSkipsTheFirmThatTookItsId()
    {
        QFETCH(bool, variant);
        QFETCH(bool, reachedLater);
        // With two firms the doomed one is second and not reached when the first request arrives.
        seed(reachedLater ? QList<std::optional<QString>>{std::nullopt, std::nullopt}
                          : QList<std::optional<QString>>{std::nullopt});
        // The last seeded firm is deleted; the import then gives its id to the new firm.
        const qint64 doomed = m_firmIds.last();
        setAnswer(200, ModelStandIn::chatCompletion(u"<p>КП удалённой фирмы</p>"_s), 0.5);
        auto state = readyState();
        Notices notices;
        notices.attach(state.get());
        RecordMap newcomer;
        newcomer.append(u"name"_s, u"Новая"_s);
        newcomer.append(u"email"_s, u"new@example.org"_s);
        std::optional<QCoro::Task<RecordMap>> import;
        // On the first request the doomed firm is removed and the newcomer imported, into the
        // group when the doomed firm is in progress, outside any group when it is reached later.
        m_model.whenRequested(1, state.get(), [&] {
            LocalStorageService::instance().deleteFirmInMemory(doomed);
            import = FirmDao().importFirms({newcomer}, {}, reachedLater ? std::nullopt : std::optional(m_groupId));
        });
        // The variant path asks for slot 1 of the doomed firm and must return nothing.
        if (variant)
            QCOMPARE(TestSupport::await(state->generateKpVariant(state->firms.at(0), 1)), std::optional<QString>());
        else
            TestSupport::await(GroupGenerationRun::run(state.get(), fastHooks()));
        QVERIFY(import);
        TestSupport::await(std::move(*import));

        // The same id now holds the newcomer, as its name shows.
        const Firm after = stored(doomed);
        QCOMPARE(after.name, u"Новая"_s);
        QVERIFY2(!after.commercialProposal.value_or(QString()).contains(u"удалённой"_s),
                 qPrintable(after.commercialProposal.value_or(QString())));
        QVERIFY(!notices.list.isEmpty());
        QVERIFY2(notices.list.last().first.contains(u"не найдена"_s), qPrintable(notices.list.last().first));
        // The last notice names the firm as not found and is not a success.
        QVERIFY(notices.list.last().second != Notice::Success);
    }

    // Signed out in the pause after a firm: the run asks the model nothing more.
    void signOutBetweenFirmsEndsTheRun()
    {
        seed({std::nullopt, std::nullopt});
        auto state = readyState();
        Notices notices;
        notices.attach(state.get());
        std::optional<QCoro::Task<void>> closing;
        // Closes the account at the first between-firm wait only; the task is kept and awaited
        // afterwards.
        TestSupport::await(GroupGenerationRun::run(state.get(), fastHooks([&] {
            if (!closing)
                closing = LocalStorageService::instance().closeAccount();
        })));
        QVERIFY(closing);
        TestSupport::await(std::move(*closing));
        // Only the first firm's request was made before the account closed.
        QCOMPARE(requestCount(), 1);
        QCOMPARE(notices.list.last(), (QPair<QString, Notice>(u"Генерация остановлена: аккаунт сменился"_s, Notice::Error)));
        QVERIFY(!state->isGenerating);
    }
};

// Runs the tests without a GUI application, with an event loop for timers and coroutines.
QTEST_GUILESS_MAIN(TestGroupGenerationRun)
#include "tst_group_generation_run.moc"
