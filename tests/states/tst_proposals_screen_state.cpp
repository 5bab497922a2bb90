/*
 * Tests ProposalsScreenState against ModelStandIn, a local model server that records each request
 * body and answers with a configured status, content, delay or headers. Most tests store groups,
 * firms and templates through the fixture helpers, load a fresh state with one-millisecond pacing
 * and hook its message signal into Bars. They then run a mass generation, a single generation, a
 * manual save or a reformat, and check the requests sent, the firms read back from the store and
 * the messages shown. init wipes the account folder and resets m_model before every test, so no
 * firm, id or request carries over. Scroll handlers and whenRequested callbacks inject user
 * actions at chosen points of a run: pauses, filter changes, deletions, imports and sign-out.
 */
#include "data/email_template_dao.h"
#include "data/firm_dao.h"
#include "models/value.h"
#include "platform/credential_store.h"
#include "platform/settings_store.h"
#include "model_stand_in.h"
#include "services/model/html_tree.h"
#include "services/model/llm_prompts.h"
#include "services/model/llm_service.h"
#include "data/store/local_storage_service.h"
#include "states/proposals_screen_state.h"
#include "proposal_fixture.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace quillora;
using namespace std::chrono_literals;

using namespace ProposalFixture;

// Needed so the reformat rows can use std::optional<QString> as a QTest column and read it back
// with QFETCH; without the metatype, addColumn for that type does not compile.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The state under test reads and writes this same singleton, so a firm the test fetches afterwards
// shows what the state stored, and the test can delete or insert firms behind the state's back.
LocalStorageService &store() { return LocalStorageService::instance(); }


// Shrinks every wait of a run to one millisecond so a three-firm run ends at once. The failed-call
// test raises afterFirm alone to measure which waits happen.
ProposalsScreenState::Pacing fastPacing()
{
    // The five values fill Pacing's fields in declaration order; only afterFirm is ever set by
    // name in this file.
    return {1ms, 1ms, 1ms, 1ms, 1ms};
}

// Holds every message the state emits. The text and the tone of one message share the same index
// in the two lists, so tones.last() belongs to texts.last().
struct Bars {
    QStringList texts;
    QList<ProposalsScreenState::Tone> tones;
};

// The state is the connection's context, so the lambda stops being called once the state is
// deleted, as happens in the tests that deleteLater it mid-run.
void collectBars(ProposalsScreenState &state, Bars &bars)
{
    QObject::connect(&state, &ProposalsScreenState::message, &state,
                     [&bars](const QString &text, ProposalsScreenState::Tone tone) {
                         bars.texts << text;
                         bars.tones << tone;
                     });
}

} // namespace

// QtTest runs each private slot as a test in declaration order, calling init before each one. A
// slot's _data twin supplies rows that the slot reads with QFETCH.
class TestProposalsScreenState : public QObject {
    Q_OBJECT

private:
    // One instance serves the whole test case: it is started once in initTestCase and reset before
    // every test. Its recorded requests tell each test how many model calls were made.
    ModelStandIn m_model;

    // A chat-completions answer with that content, or an error status with content as its body.
    void answerWith(int status, const QString &content, double delaySeconds = 0)
    {
        // Only status 200 wraps the content in a chat-completion reply; any other status sends the
        // content raw as the error body. delaySeconds holds the reply back so the test can act
        // while the request is in flight.
        m_model.setAnswer(status, status == 200 ? ModelStandIn::chatCompletion(content) : content,
                          {{u"delaySeconds"_s, delaySeconds}});
    }

    // Bodies are listed in the order they were sent. The count gives the number of model calls,
    // and each body holds the template filled in for one firm, which is how the tests tell which
    // firm was asked.
    QStringList requestBodies() const
    {
        QStringList bodies;
        for (const RecordMap &request : m_model.requests())
            bodies << request.value(u"body"_s).toString();
        return bodies;
    }

    // Awaits load so the firm list is filled before a test picks a group or template. Tests that
    // delete the state during a run allocate it with new instead, because a unique_ptr would
    // delete it a second time.
    std::unique_ptr<ProposalsScreenState> loadedState()
    {
        auto state = std::make_unique<ProposalsScreenState>();
        state->setPacing(fastPacing());
        TestSupport::await(state->load());
        return state;
    }

private Q_SLOTS:
    // Runs once before all tests. It sets the user id, starts m_model and fails the whole case
    // with the server's error text if that start fails. It then saves the model configuration with
    // a test key.
    void initTestCase()
    {
        SettingsStore::setInt(u"user_id"_s, 7);
        QVERIFY2(m_model.start(), qPrintable(m_model.errorText()));
        m_model.saveOpenAiConfig(u"sk-test-key"_s);
    }

    // Before each test: drop the recorded requests, restore the default 200 answer and rebuild the
    // account storage from nothing. Firm ids therefore start again at 1, which the deleted-firm
    // rows rely on when they name firm 1 or 2.
    void init()
    {
        m_model.reset();
        // Tests look for this sentence in a stored proposal to tell a model-generated text from a
        // typed or old one.
        answerWith(200, u"<p>Предложение от модели</p>"_s);
        // Removing the folder before init means the store opens empty, with no firms, groups or
        // templates left by the previous test.
        QDir(LocalStorageService::accountFolder()).removeRecursively();
        TestSupport::await(store().init());
    }

    // ---- mass generation -------------------------------------------------------------------

    void massGenerationFillsFirmsOfTheFilterWithoutProposal()
    {
        // The run is filtered to group. other holds a firm that must be skipped although it has no
        // proposal.
        const qint64 group = storedGroup(u"Цветы"_s);
        const qint64 other = storedGroup(u"Другие"_s);
        const qint64 first = storedFirm(u"Ромашка"_s, group);
        // done already has a manual proposal, so the run must neither ask the model for it nor
        // overwrite it.
        const qint64 done = storedFirm(u"Лилия"_s, group, u"<p>старое</p>"_s, u"Ручной ввод"_s);
        // An empty string counts as no proposal here: the run generates for this firm, giving two
        // requests in all.
        const qint64 empty = storedFirm(u"Роза"_s, group, QString());
        const qint64 outside = storedFirm(u"Вне группы"_s, other);
        // The {{name}} placeholder and the marker let each request body show the template filled
        // in with one firm's name.
        const qint64 templateId = storedTemplate(u"Основной"_s, u"<p>Здравствуйте, {{name}}! МАРКЕР-А</p>"_s);

        auto state = loadedState();
        state->setSelectedGroupId(group);
        state->setSelectedTemplateId(templateId);
        QList<qint64> scrolled;
        // Records the id of each firm the run scrolls to. The expected list below has first twice:
        // the opening sweep, then its own turn.
        state->setScrollHandler([&scrolled](Firm firm) -> QCoro::Task<void> {
            scrolled << *firm.id;
            co_return;
        });
        Bars bars;
        collectBars(*state, bars);
        TestSupport::await(state->startMassGeneration());

        const QStringList bodies = requestBodies();
        // Only first and empty are asked. done already has a proposal and outside is not in the
        // selected group.
        QCOMPARE(bodies.size(), 2);
        QVERIFY(bodies.at(0).contains(u"Здравствуйте, Ромашка! МАРКЕР-А"_s));
        QVERIFY(bodies.at(1).contains(u"Здравствуйте, Роза! МАРКЕР-А"_s));
        // The opening sweep scrolls to the first firm once before its own turn.
        QCOMPARE(scrolled, (QList<qint64>{first, first, empty}));
        for (const qint64 id : {first, empty}) {
            QVERIFY(firmById(id).commercialProposal->contains(u"Предложение от модели"_s));
            // Mass runs label the proposal with the model name plus a mass-generation suffix; a
            // single generation stores the label without the suffix.
            QCOMPARE(firmById(id).proposalGeneratedBy, std::optional<QString>(u"DeepSeek AI (Массовая генерация)"_s));
        }
        // The firm that already had a proposal keeps its old text byte for byte.
        QCOMPARE(firmById(done).commercialProposal, std::optional<QString>(u"<p>старое</p>"_s));
        QVERIFY(!ProposalsScreenState::hasProposal(firmById(outside)));
        // The screen's own copy follows without a reload.
        QCOMPARE(state->filteredFirms().at(0).proposalGeneratedBy, firmById(first).proposalGeneratedBy);
        // A clean run emits exactly one message at its end and none per firm.
        QCOMPARE(bars.texts, QStringList{u"Массовая генерация завершена"_s});
        // After the run every progress flag is cleared: not running, not paused, no firm marked as
        // generating and no current firm.
        QVERIFY(!state->isMassGenerating());
        QVERIFY(!state->isPaused());
        QVERIFY(state->generatingFirmIds().isEmpty());
        QCOMPARE(state->currentGeneratingFirmId(), std::optional<qint64>());
    }

    void massGenerationWithNothingToDo_data()
    {
        // Both rows reach the same outcome by different roads: a filter whose firms all have
        // proposals, and a filter with no firms at all.
        QTest::addColumn<bool>("emptyGroup");
        QTest::newRow("every firm has a proposal") << false;
        QTest::newRow("group without firms") << true;
    }
    void massGenerationWithNothingToDo()
    {
        QFETCH(bool, emptyGroup);
        const qint64 group = storedGroup(u"Группа"_s);
        const qint64 empty = storedGroup(u"Пустая"_s);
        storedFirm(u"Ромашка"_s, group, u"<p>есть</p>"_s);
        // With emptyGroup the firm without a proposal goes into group, leaving the selected group
        // empty. Otherwise it goes into the selected group but carries a proposal.
        storedFirm(u"Без КП"_s, emptyGroup ? group : empty, emptyGroup ? std::optional<QString>() : u"<p>тоже</p>"_s);
        const qint64 templateId = storedTemplate(u"Т"_s, u"<p>{{name}}</p>"_s);
        auto state = loadedState();
        state->setSelectedGroupId(empty);
        state->setSelectedTemplateId(templateId);
        Bars bars;
        collectBars(*state, bars);
        TestSupport::await(state->startMassGeneration());
        // Both rows give the same message: the run does not tell an empty filter from a finished
        // one, and it sends nothing.
        QCOMPARE(bars.texts, QStringList{u"Все фирмы уже имеют КП"_s});
        QCOMPARE(requestBodies().size(), 0);
        QVERIFY(!state->isMassGenerating());
    }

    void pauseDuringAFirm_data()
    {
        // presses is how many times the toggle is hit while the first firm is being handled. One
        // press pauses; two presses pause and continue.
        QTest::addColumn<int>("presses");
        QTest::addColumn<int>("expectedRequests");
        // The pause takes effect only after the firm in progress, so that firm's request still
        // goes out and the run then ends: one request.
        QTest::newRow("pause ends the run after the firm") << 1 << 1;
        // Pausing and continuing within the same firm leaves the run going, so all three firms are
        // asked.
        QTest::newRow("pause and continue keep the run going") << 2 << 3;
    }
    void pauseDuringAFirm()
    {
        QFETCH(int, presses);
        QFETCH(int, expectedRequests);
        const qint64 a = storedFirm(u"Первая"_s);
        storedFirm(u"Вторая"_s);
        storedFirm(u"Третья"_s);
        const qint64 templateId = storedTemplate(u"Т"_s, u"<p>{{name}}</p>"_s);
        auto state = loadedState();
        state->setSelectedTemplateId(templateId);
        // The handler acts on the state through this pointer, captured by value, while the
        // unique_ptr stays owned by the test.
        ProposalsScreenState *raw = state.get();
        // Counts the handler's calls. The first call is the opening sweep to the first firm, the
        // second is that firm's own turn.
        int calls = 0;
        QStringList buttonStates;
        state->setScrollHandler([&, raw](Firm firm) -> QCoro::Task<void> {
            // The second call is the first firm's own turn: its request follows at once.
            if (++calls == 2 && *firm.id == a) {
                for (int i = 0; i < presses; ++i) {
                    raw->toggleMassGeneration();
                    // Records the label a button would show after each press. The first press must
                    // turn it into the continue label, meaning the state reports itself paused.
                    buttonStates << (raw->isPaused() ? u"Продолжить"_s : u"Пауза"_s);
                }
                // Starting again while a run is on starts nothing.
                auto again = raw->startMassGeneration();
                co_await std::move(again);
            }
            co_return;
        });
        Bars bars;
        collectBars(*state, bars);
        TestSupport::await(state->startMassGeneration());
        QCOMPARE(requestBodies().size(), expectedRequests);
        // Even when paused mid-firm, the firm in progress gets its proposal stored.
        QVERIFY(ProposalsScreenState::hasProposal(firmById(a)));
        QCOMPARE(buttonStates.first(), u"Продолжить"_s);
        // A paused run still ends with the plain completion message, and the paused flag is
        // cleared once it ends.
        QCOMPARE(bars.texts, QStringList{u"Массовая генерация завершена"_s});
        QVERIFY(!state->isMassGenerating());
        QVERIFY(!state->isPaused());
    }

    void failedCallWaitsFailedStoreGoesOnAtOnce()
    {
        const qint64 a = storedFirm(u"Первая"_s);
        const qint64 b = storedFirm(u"Вторая"_s);
        const qint64 c = storedFirm(u"Третья"_s);
        const qint64 templateId = storedTemplate(u"Т"_s, u"<p>{{name}}</p>"_s);
        auto state = loadedState();
        state->setSelectedTemplateId(templateId);
        ProposalsScreenState::Pacing pacing = fastPacing();
        // Only the wait after a firm is long, so the gaps measured below show whether that wait
        // followed a failed call or a failed store.
        pacing.afterFirm = 500ms;
        state->setPacing(pacing);
        // Every call fails with 500 until the handler switches the answer on reaching the second
        // firm.
        answerWith(500, u"{\"error\":\"down\"}"_s);
        QElapsedTimer clock;
        clock.start();
        QHash<qint64, qint64> startedAt;
        // Each turn overwrites the firm's entry. For the first firm the stored time is its own
        // turn, not the earlier opening sweep.
        state->setScrollHandler([&, this](Firm firm) -> QCoro::Task<void> {
            startedAt[*firm.id] = clock.elapsed();
            if (*firm.id == b) {
                // The second firm's answer is fine, but the firm is gone when it is stored.
                answerWith(200, u"<p>ok</p>"_s, 0.2);
                // When the second request arrives, b is deleted from memory. Its answer, held back
                // 0.2 s, then finds no firm to store into, so the store fails although the call
                // succeeded.
                m_model.whenRequested(2, state.get(), [b] { store().deleteFirmInMemory(b); });
            }
            co_return;
        });
        Bars bars;
        collectBars(*state, bars);
        TestSupport::await(state->startMassGeneration());
        // Three requests: a's call fails, b's call works but its store fails, and c is answered
        // with the 200 set for b and stored.
        QCOMPARE(requestBodies().size(), 3);
        QVERIFY(!ProposalsScreenState::hasProposal(firmById(a)));
        QVERIFY(ProposalsScreenState::hasProposal(firmById(c)));
        // Timers may fire a few per cent early.
        QVERIFY2(startedAt[b] - startedAt[a] >= 450, "the next firm started before the wait after a failed call");
        // Expected gap from b to c: b's 200 ms answer delay plus a few milliseconds stays under
        // 250 ms. A 500 ms wait after the failed store would push it past 700.
        QVERIFY2(startedAt[c] - startedAt[b] < 250, "a failed store was followed by the wait");
        // The summary counts one success and two errors: a's failed call and b's failed store. It
        // quotes the first error with the firm's name, and its tone is Warning because something
        // succeeded.
        QCOMPARE(bars.texts, QStringList{u"Массовая генерация завершена. Сгенерировано: 1, ошибок: 2. Первая ошибка: "
                                         u"«Первая»: API returned error: 500"_s});
        QCOMPARE(bars.tones, QList<ProposalsScreenState::Tone>{ProposalsScreenState::Tone::Warning});
    }

    // A run that generated nothing is no success; a 429 ends it and says when to try again.
    void massGenerationThatFailsIsRed_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("bar");
        // All three calls return 500. The run goes through every firm, generates nothing and
        // reports three errors.
        QTest::newRow("every call fails")
            << 500 << 3
            << u"Массовая генерация завершена. Сгенерировано: 0, ошибок: 3. Первая ошибка: «Первая»: API returned "
               u"error: 500"_s;
        // A 429 stops the run after its first request. The message quotes the Retry-After header's
        // 30 seconds.
        QTest::newRow("rate limited")
            << 429 << 1
            << u"Генерация остановлена: провайдер ограничил частоту запросов (HTTP 429). Попробуйте снова через 30 с"_s;
    }
    void massGenerationThatFailsIsRed()
    {
        QFETCH(int, status);
        QFETCH(int, requests);
        QFETCH(QString, bar);
        for (const QString &name : {u"Первая"_s, u"Вторая"_s, u"Третья"_s})
            storedFirm(name);
        const qint64 templateId = storedTemplate(u"Т"_s, u"<p>{{name}}</p>"_s);
        auto state = loadedState();
        state->setSelectedTemplateId(templateId);
        // Every call gets the same status and the same Retry-After header; only the 429 message
        // uses the header.
        m_model.setAnswer(status, u"{\"error\":\"no\"}"_s, {{u"headers"_s, RecordMap{{u"Retry-After"_s, u"30"_s}}}});
        Bars bars;
        collectBars(*state, bars);
        TestSupport::await(state->startMassGeneration());
        QCOMPARE(requestBodies().size(), requests);
        QCOMPARE(bars.texts.size(), 1);
        // startsWith is used because the message may carry more detail after the expected text; on
        // failure the real text is printed.
        QVERIFY2(bars.texts.first().startsWith(bar), qPrintable(bars.texts.first()));
        // Both rows are red (Error), unlike the Warning of a run where some firm succeeded.
        QCOMPARE(bars.tones, QList<ProposalsScreenState::Tone>{ProposalsScreenState::Tone::Error});
        for (const Firm &firm : state->firms())
            QVERIFY(!ProposalsScreenState::hasProposal(firm));
    }

    void filterAndTemplateChangesDuringARunChangeNothing()
    {
        const qint64 group = storedGroup(u"Группа"_s);
        const qint64 a = storedFirm(u"Первая"_s, group);
        const qint64 b = storedFirm(u"Вторая"_s, group);
        // outside has no group, so it lies outside the run's filter.
        const qint64 outside = storedFirm(u"Чужая"_s);
        const qint64 first = storedTemplate(u"А"_s, u"<p>МАРКЕР-А {{name}}</p>"_s);
        const qint64 second = storedTemplate(u"Б"_s, u"<p>МАРКЕР-Б {{name}}</p>"_s);
        auto state = loadedState();
        state->setSelectedGroupId(group);
        state->setSelectedTemplateId(first);
        ProposalsScreenState *raw = state.get();
        // On every scroll the handler clears the group filter and switches to template B. The run
        // must keep the group and template it started with.
        state->setScrollHandler([raw, second](Firm) -> QCoro::Task<void> {
            raw->setSelectedGroupId(std::nullopt);
            raw->setSelectedTemplateId(second);
            co_return;
        });
        TestSupport::await(state->startMassGeneration());
        const QStringList bodies = requestBodies();
        // Only the two firms of the original group are asked, and both bodies use template A.
        QCOMPARE(bodies.size(), 2);
        for (const QString &body : bodies) {
            QVERIFY(body.contains(u"МАРКЕР-А"_s));
            QVERIFY(!body.contains(u"МАРКЕР-Б"_s));
        }
        QVERIFY(ProposalsScreenState::hasProposal(firmById(a)));
        QVERIFY(ProposalsScreenState::hasProposal(firmById(b)));
        QVERIFY(!ProposalsScreenState::hasProposal(firmById(outside)));
    }

    void closingDuringARunStoresTheFirmInProgressOnly()
    {
        const qint64 a = storedFirm(u"Первая"_s);
        const qint64 b = storedFirm(u"Вторая"_s);
        const qint64 templateId = storedTemplate(u"Т"_s, u"<p>{{name}}</p>"_s);
        // Allocated with new because the handler deleteLaters it mid-run; a unique_ptr would
        // delete it again.
        auto *state = new ProposalsScreenState;
        state->setPacing(fastPacing());
        TestSupport::await(state->load());
        state->setSelectedTemplateId(templateId);
        // The 0.3 s delay keeps the first firm's request pending while the queued deletion runs.
        answerWith(200, u"<p>поздний ответ</p>"_s, 0.3);
        int calls = 0;
        state->setScrollHandler([&calls, state](Firm) -> QCoro::Task<void> {
            // The second call is the first firm's own turn. deleteLater queues the deletion, which
            // happens while the event loop waits for the answer.
            if (++calls == 2)
                state->deleteLater();
            co_return;
        });
        // The QPointer turns null once the state is deleted, so the test can confirm the deletion
        // happened during the run.
        QPointer<ProposalsScreenState> watch(state);
        TestSupport::await(state->startMassGeneration());
        QVERIFY(!watch);
        // Only the first firm was asked; the deleted state never moves on to the second.
        QCOMPARE(requestBodies().size(), 1);
        // The late answer for the firm in progress is still written to the store after the screen
        // is gone.
        QVERIFY(firmById(a).commercialProposal->contains(u"поздний ответ"_s));
        QVERIFY(!ProposalsScreenState::hasProposal(firmById(b)));
    }

    // ---- one firm and the manual entry -----------------------------------------------------

    void singleFirmGeneration_data()
    {
        // closeMeanwhile queues deletion of the state before the generation is awaited.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("closeMeanwhile");
        QTest::addColumn<QString>("bar");
        QTest::newRow("success") << 200 << false << u"КП успешно сгенерировано с помощью DeepSeek"_s;
        // The provider error row expects the prefix followed by detail, which is checked further
        // down.
        QTest::newRow("provider error") << 500 << false << u"Ошибка при генерации КП: "_s;
        QTest::newRow("rate limited: says when to try again")
            << 429 << false << u"Генерация остановлена: провайдер ограничил частоту запросов (HTTP 429). Попробуйте снова "_s;
        // A closed page shows nothing, so no message text is expected.
        QTest::newRow("page closed meanwhile") << 200 << true << QString();
    }
    void singleFirmGeneration()
    {
        QFETCH(int, status);
        QFETCH(bool, closeMeanwhile);
        QFETCH(QString, bar);
        const qint64 id = storedFirm(u"Ромашка"_s);
        auto *state = new ProposalsScreenState;
        TestSupport::await(state->load());
        // The 0.2 s delay gives the queued deletion time to run while the generation waits.
        answerWith(status, status == 200 ? u"<p>ответ</p>"_s : u"{\"error\":\"down\"}"_s, 0.2);
        Bars bars;
        collectBars(*state, bars);
        // Marks the firm as generating the way the screen does when its button is pressed; after
        // the generation the set must be empty again.
        state->markGenerating(id);
        if (closeMeanwhile)
            state->deleteLater();
        QPointer<ProposalsScreenState> watch(state);
        // The template is passed as text, not as a stored template id, and its placeholder is
        // filled with the firm's name.
        TestSupport::await(state->generateForFirm(state->firms().first(), u"<p>Шаблон {{name}}</p>"_s));
        QVERIFY(requestBodies().first().contains(u"Шаблон Ромашка"_s));
        // The store gets the proposal exactly when the call succeeded, even if the page closed
        // meanwhile.
        QCOMPARE(ProposalsScreenState::hasProposal(firmById(id)), status == 200);
        if (status == 200)
            QCOMPARE(firmById(id).proposalGeneratedBy, std::optional<QString>(u"DeepSeek AI"_s));
        // With the page closed, only the store can be checked, and no message may have been
        // emitted.
        if (closeMeanwhile) {
            QVERIFY(!watch);
            QVERIFY(bars.texts.isEmpty());
            return;
        }
        QCOMPARE(bars.texts.size(), 1);
        QVERIFY2(bars.texts.first().startsWith(bar), qPrintable(bars.texts.first()));
        // On failure the message must go beyond its prefix and carry the error detail.
        if (status != 200)
            QVERIFY(bars.texts.first().size() > bar.size());
        QVERIFY(state->generatingFirmIds().isEmpty());
        QCOMPARE(ProposalsScreenState::hasProposal(state->firms().first()), status == 200);
        // Deleted by hand because it was allocated with new.
        delete state;
    }

    // The screen's firms are the store's own list, not a copy of 100k firms made on the
    // window's thread when it opens: its records are the store's records, and a proposal
    // shown in it copies the one chunk it is in, the other chunks staying shared.
    void firmsShareTheStoresRecords()
    {
        // Two full chunks plus 10 records make three chunks, so a write to the first firm can be
        // seen to detach only the first chunk.
        const qsizetype count = 2 * FirmList::kChunkSize + 10;
        for (qsizetype i = 0; i < count; ++i) {
            Firm firm;
            firm.name = u"Фирма %1"_s.arg(i);
            store().insertFirmInMemory(std::move(firm));
        }
        // The first firm's id is read from the store, since the records were inserted in memory
        // with no id given here.
        const qint64 first = *store().getAllFirms().first().id;
        auto *state = new ProposalsScreenState;
        TestSupport::await(state->load());
        // Two lists share a record when the element at the same index has the same address. A size
        // mismatch alone means the lists are not the same.
        const auto sharedFrom = [state](qsizetype from) {
            const FirmList stored = store().getAllFirms();
            if (stored.size() != state->firms().size())
                return false;
            for (qsizetype i = from; i < stored.size(); ++i) {
                if (&stored.at(i) != &state->firms().at(i))
                    return false;
            }
            return true;
        };
        // Right after load every record, in all three chunks, is the store's own object.
        QVERIFY(sharedFrom(0));
        // Writing a proposal into the first firm changes one record in the first chunk.
        TestSupport::await(state->generateForFirm(state->firms().first(), u"<p>Шаблон {{name}}</p>"_s));
        QCOMPARE(firmById(first).commercialProposal, state->firms().first().commercialProposal);
        // From the second chunk on, the records are still the very objects the store holds.
        QVERIFY(sharedFrom(FirmList::kChunkSize));
        delete state;
    }

    // An answer past the model client's bound fails the generation: the firm keeps the
    // proposal it had, and the bar names the bound.
    void answerOverTheBoundKeepsTheStoredProposal_data()
    {
        // noLength selects whether m_model announces the answer's length up front or streams it
        // without one, so both ways of hitting the bound are covered.
        QTest::addColumn<bool>("noLength");
        QTest::newRow("announced length") << false;
        QTest::newRow("streamed") << true;
    }
    void answerOverTheBoundKeepsTheStoredProposal()
    {
        QFETCH(bool, noLength);
        // The firm starts with a manual proposal and label, which must both survive the failed
        // generation.
        const qint64 id = storedFirm(u"Ромашка"_s, std::nullopt, u"<p>старое</p>"_s, u"Ручной ввод"_s);
        auto state = loadedState();
        // The completion is padded by maxAnswerBytes extra bytes, so the answer is sure to exceed
        // the bound.
        m_model.setAnswer(200, ModelStandIn::chatCompletion(u"<p>новое</p>"_s),
                          {{u"padBytes"_s, Value(LLMService::maxAnswerBytes())}, {u"noLength"_s, Value(noLength)}});
        Bars bars;
        collectBars(*state, bars);
        state->markGenerating(id);
        TestSupport::await(state->generateForFirm(state->firms().first(), u"<p>Шаблон {{name}}</p>"_s));
        // Store, label and the screen's own copy all keep the old proposal.
        QCOMPARE(firmById(id).commercialProposal, std::optional<QString>(u"<p>старое</p>"_s));
        QCOMPARE(firmById(id).proposalGeneratedBy, std::optional<QString>(u"Ручной ввод"_s));
        QCOMPARE(state->firms().first().commercialProposal, std::optional<QString>(u"<p>старое</p>"_s));
        QCOMPARE(bars.texts.size(), 1);
        QVERIFY2(bars.texts.first().startsWith(u"Ошибка при генерации КП: "_s), qPrintable(bars.texts.first()));
        QVERIFY2(bars.texts.first().contains(u"8 MB"_s), qPrintable(bars.texts.first()));
    }

    // An answer that broke the template's structure is a failure here too: the stored proposal
    // stays and the bar says why.
    void singleGenerationKeepsTheProposalWhenTheStructureBroke()
    {
        // The firm starts with a good proposal labelled as generated, which must stay after the
        // failed generation.
        const qint64 id = storedFirm(u"Ромашка"_s, {}, u"<p>Хорошее КП</p>"_s, u"DeepSeek AI"_s);
        auto state = loadedState();
        // The answer is one short paragraph, while the template below is a three-item list; the
        // lost structure makes the generation fail.
        answerWith(200, u"<p>Коротко</p>"_s);
        Bars bars;
        collectBars(*state, bars);
        TestSupport::await(state->generateForFirm(state->firms().first(),
                                                  u"<ul><li>{{name}}</li><li>Доставка</li><li>Монтаж</li></ul>"_s));
        QCOMPARE(firmById(id).commercialProposal, std::optional<QString>(u"<p>Хорошее КП</p>"_s));
        QCOMPARE(state->firms().first().commercialProposal, std::optional<QString>(u"<p>Хорошее КП</p>"_s));
        // The message is exactly the error prefix followed by LLMService's notice about the broken
        // structure.
        QCOMPARE(bars.texts, QStringList{u"Ошибка при генерации КП: "_s + LLMService::structureFallbackNotice()});
        QCOMPARE(bars.tones, QList<ProposalsScreenState::Tone>{ProposalsScreenState::Tone::Error});
    }

    void manualEntry_data()
    {
        QTest::addColumn<QString>("text");
        // Leading and trailing spaces and the newline must be stored as typed, not trimmed.
        QTest::newRow("text as typed") << u"  Своё предложение\nв две строки  "_s;
        // A null text clears the proposal; value_or turns the stored nullopt into an empty string
        // for the comparison.
        QTest::newRow("empty text clears the proposal") << QString();
    }
    void manualEntry()
    {
        QFETCH(QString, text);
        const qint64 id = storedFirm(u"Ромашка"_s, {}, u"<p>прежнее</p>"_s, u"DeepSeek AI"_s);
        auto state = loadedState();
        Bars bars;
        collectBars(*state, bars);
        // saveManualProposal resolves to true when the text was stored.
        QVERIFY(TestSupport::await(state->saveManualProposal(id, text)));
        QCOMPARE(firmById(id).commercialProposal.value_or(QString()), text);
        // The label becomes manual entry even when the text was empty.
        QCOMPARE(firmById(id).proposalGeneratedBy, std::optional<QString>(u"Ручной ввод"_s));
        QCOMPARE(bars.texts, QStringList{u"КП успешно сохранено"_s});
        // QTRY is used because the screen's own copy may only update on a later turn of the event
        // loop.
        QTRY_COMPARE(state->firms().first().commercialProposal.value_or(QString()), text);

        // id + 100 names no firm, since only one was stored. The save must resolve to false and
        // show an error message.
        QVERIFY(!TestSupport::await(state->saveManualProposal(id + 100, text)));
        QCOMPARE(bars.tones.last(), ProposalsScreenState::Tone::Error);
        QVERIFY(bars.texts.last().startsWith(u"Ошибка при сохранении КП: "_s));
    }

    // ---- reformat --------------------------------------------------------------------------

    // What a reformat keeps of a proposal (none: left as it is). Every word a browser shows of
    // the proposal stays, in its order, whatever its markup; only the offer heading and blocks
    // the new document holds word for word may go.
    void reformatDocument_data()
    {
        // A nullopt content column means reformatDocument must return nothing and leave the
        // proposal as it is.
        QTest::addColumn<QString>("proposal");
        QTest::addColumn<std::optional<QString>>("content");
        const auto kept = [](const QString &content) { return std::optional<QString>(content); };
        // The offer heading, its section wrapper and the whitespace around them go; only the
        // paragraph stays.
        QTest::newRow("heading dropped")
            << u"<body><div class=\"section\">\n  <h2>Наши предложения</h2>\n  <p>Текст</p>\n  </div></body>"_s
            << kept(u"<p>Текст</p>"_s);
        // Any heading other than the offer heading keeps the whole section.
        QTest::newRow("other heading keeps the whole text")
            << u"<div class=\"section\"><h2>Другое</h2><p>Текст</p></div>"_s
            << kept(u"<div class=\"section\"><h2>Другое</h2><p>Текст</p></div>"_s);
        QTest::newRow("plain text") << u"Просто текст"_s << kept(u"Просто текст"_s);
        // The comment hides a closing tag, so the footer text lies outside the offer section and
        // the whole proposal is kept.
        QTest::newRow("text outside the offer section keeps the whole proposal")
            << u"<div class=\"section\"><h2>Наши предложения</h2><div class=\"pack\"><div>Пакет А</div></div>"
               u"<!-- </div> --><div>Пакет Б и цены</div></div><div class=\"footer\">Подвал</div>"_s
            << kept(u"<div class=\"section\"><h2>Наши предложения</h2><div class=\"pack\"><div>Пакет А</div></div>"
                    u"<!-- </div> --><div>Пакет Б и цены</div></div><div class=\"footer\">Подвал</div>"_s);
        // The first closing div ends the section, so the offer text after it falls outside.
        // Everything inside body is kept, heading included.
        QTest::newRow("a stray closing tag does not end the section")
            << u"<body><div class=\"section\"><h2>Наши предложения</h2><div>Пакет А</div></div>"
               u"<div>Пакет Б и цены</div><p>12 000 ₽</p></div></body>"_s
            << kept(u"<div class=\"section\"><h2>Наши предложения</h2><div>Пакет А</div></div>"
                    u"<div>Пакет Б и цены</div><p>12 000 ₽</p>"_s);
        // The stray span end tag closes nothing. The section runs to its real end, so only the
        // heading is dropped.
        QTest::newRow("a stray closing tag inside the offer")
            << u"<body><div class=\"section\"><h2>Наши предложения</h2><p>Пакет А</p></span>"
               u"<div>Пакет Б и цены</div><p>12 000 ₽</p></div></body>"_s
            << kept(u"<p>Пакет А</p><div>Пакет Б и цены</div><p>12 000 ₽</p>"_s);
        // Blocks left open by a truncated answer come back closed, in the order the parser nests
        // them.
        QTest::newRow("unclosed blocks of a truncated answer")
            << u"<body><div class=\"section\"><h2>Наши предложения</h2><p>Первый</p>"
               u"<div class=\"section\"><p>Второй</p><div class=\"section\"><p>Третий"_s
            << kept(u"<p>Первый</p><div class=\"section\"><p>Второй</p><div class=\"section\"><p>Третий</p>"
                    u"</div></div>"_s);
        // The closing tag inside the script string closes nothing, and a second section follows,
        // so all of body is kept.
        QTest::newRow("a closing tag inside a script")
            << u"<body><div class=\"section\"><h2>Наши предложения</h2><script>var s='</div>'</script>"
               u"<p>Пакет А</p></div><div class=\"section\"><p>Пакет Б</p></div></body>"_s
            << kept(u"<div class=\"section\"><h2>Наши предложения</h2><script>var s='</div>'</script>"
                    u"<p>Пакет А</p></div><div class=\"section\"><p>Пакет Б</p></div>"_s);
        // A proposal framed by the generation's own head and tail gives back just its inner
        // section.
        QTest::newRow("a wrapped document gives its section")
            << (LLMPrompts::proposalDocumentHead() + u"<div><p>Один</p><div>Два</div></div>"_s
                + LLMPrompts::proposalDocumentTail())
            << kept(u"<div><p>Один</p><div>Два</div></div>"_s);
        // A full document returned as the answer keeps its title and style. The entity is decoded
        // into the arrow character.
        QTest::newRow("a generated proposal: the answer's own document is unwrapped")
            << LLMService::wrapInHTML(u"<!DOCTYPE html><html><head><title>КП</title><style>p{color:red}</style>"
                                      u"</head><body><p>Суть &rarr; итог</p></body></html>"_s)
            << kept(u"<title>КП</title><style>p{color:red}</style><p>Суть → итог</p>"_s);
        // The style of the proposal's own head stays and its title is dropped.
        QTest::newRow("a proposal's own head styles stay")
            << u"<!DOCTYPE html><html><head><title>T</title><style>.price::after{content:\"100 ₽\"}</style></head>"
               u"<body><p class=\"price\">Цена</p></body></html>"_s
            << kept(u"<style>.price::after{content:\"100 ₽\"}</style><p class=\"price\">Цена</p>"_s);
        // Tags of any case are matched. The document's own header and unsubscribe blocks stay,
        // while the body's attributes go.
        QTest::newRow("a document of its own keeps its own header and footer")
            << u"<!DOCTYPE html><HTML><head><title>T</title></head><Body class=\"x\">\n<div class=\"header\">"
               u"<h1>КП</h1></div><p>Суть</p><div class=\"unsubscribe\"><a href=\"#\">x</a></div>\n</Body></HTML>"_s
            << kept(u"<div class=\"header\"><h1>КП</h1></div><p>Суть</p><div class=\"unsubscribe\"><a href=\"#\">x</a>"
                    u"</div>"_s);
        // Without a body element, the head's style and the loose paragraph are both kept.
        QTest::newRow("a document without body") << u"<html><head><style>p{}</style></head><p>Суть</p></html>"_s
                                                 << kept(u"<style>p{}</style><p>Суть</p>"_s);
        // A script left open at the end is closed in the output.
        QTest::newRow("an unclosed script in a piece is closed")
            << u"<p>Суть</p><script>alert(1)"_s << kept(u"<p>Суть</p><script>alert(1)</script>"_s);
        // After a plaintext tag the parser reads everything to the end as text, so no split is
        // possible and the proposal stays as it is.
        QTest::newRow("plain text to the end cannot be split")
            << u"<p>Суть</p><plaintext>дальше всё — текст"_s << std::optional<QString>();

        // Deep and unclosed markup: split as the browser nests it up to the depth where a
        // browser stops nesting (512), left as it is past that depth.
        const QString offer = u"<body><div class=\"section\"><h2>Наши предложения</h2>"_s;
        // Builds count copies of unit, replacing %1 with 1 through count.
        const auto numbered = [](const QString &unit, int count) {
            QString html;
            for (int i = 1; i <= count; ++i)
                html += unit.arg(i);
            return html;
        };
        // 500 nested divs plus the few wrappers around them stay under the 512 bound, so the
        // blocks are split.
        const QString deepUnder = u"<div>"_s.repeated(500) + u"Глубокий текст"_s + u"</div>"_s.repeated(500);
        QTest::newRow("blocks nested under the bound are split") << offer + deepUnder + u"</div></body>"_s
                                                                  << kept(deepUnder);
        // 600 nested divs go past the bound, so the proposal is left as it is.
        QTest::newRow("blocks nested past the bound are left as they are")
            << offer + u"<div>"_s.repeated(600) + u"Глубокий текст"_s + u"</div>"_s.repeated(600) + u"</div></body>"_s
            << std::optional<QString>();
        // Each new paragraph start closes the previous paragraph, so 2000 of them stay one level
        // deep and each comes back closed.
        QTest::newRow("thousands of unclosed paragraphs nest one deep")
            << offer + numbered(u"<p>Абзац %1"_s, 2000) << kept(numbered(u"<p>Абзац %1</p>"_s, 2000));
        // Each list item closes the one before it, so the depth stays at two, the ul plus one li.
        QTest::newRow("thousands of unclosed list items nest two deep")
            << offer + u"<ul>"_s + numbered(u"<li>Пункт %1"_s, 2000)
            << kept(u"<ul>"_s + numbered(u"<li>Пункт %1</li>"_s, 2000) + u"</ul>"_s);
        // The parser inserts tbody and tr around the cells, and all 1000 cells land in one row.
        QTest::newRow("unclosed cells of one table")
            << offer + u"<table>"_s + numbered(u"<td>Ячейка %1"_s, 1000)
            << kept(u"<table><tbody><tr>"_s + numbered(u"<td>Ячейка %1</td>"_s, 1000) + u"</tr></tbody></table>"_s);
        // Each table opens inside the previous cell and adds four levels: table, tbody, tr, td.
        // 100 tables give 400 levels, under the bound.
        QTest::newRow("unclosed tables nested under the bound are split")
            << offer + numbered(u"<table><tr><td>Ячейка %1"_s, 100)
            << kept(numbered(u"<table><tbody><tr><td>Ячейка %1"_s, 100)
                    + u"</td></tr></tbody></table>"_s.repeated(100));
        // 200 tables at four levels each give 800, past the bound.
        QTest::newRow("unclosed tables nested past the bound are left as they are")
            << offer + numbered(u"<table><tr><td>Ячейка %1"_s, 200) << std::optional<QString>();
        // Each list adds two levels, ul and li, so 300 lists give 600, past the bound.
        QTest::newRow("unclosed lists nested past the bound are left as they are")
            << offer + numbered(u"<ul><li>Пункт %1"_s, 300) << std::optional<QString>();
        // Each div closes with its b still open, so the parser reopens the formatting in the next
        // div. The numbered classes keep the reopened elements from being treated as alike, and
        // the nesting grows past the bound.
        QTest::newRow("formatting opened again past the bound is left as it is")
            << offer + numbered(u"<div><b class=\"k%1\">Слово %1</div>"_s, 600) << std::optional<QString>();
        // 1000 section blocks left open nest 1000 deep, past the bound.
        QTest::newRow("unclosed section blocks of a long truncated answer are left as they are")
            << offer + numbered(u"<div class=\"section\"><p>Текст %1 без конца "_s, 1000) << std::optional<QString>();
    }
    void reformatDocument()
    {
        QFETCH(QString, proposal);
        QFETCH(std::optional<QString>, content);
        // reformatDocument is static and works on the text alone, with no store or state involved.
        const std::optional<QString> document = ProposalsScreenState::reformatDocument(proposal);
        if (!content) {
            // On an unexpected result the returned document is printed.
            QVERIFY2(!document, qPrintable(document.value_or(QString())));
            return;
        }
        QVERIFY(document);
        // The result is exactly the reformat head, the expected content and the reformat tail,
        // with nothing added between them.
        QCOMPARE(*document, ProposalsScreenState::reformatDocumentHead() + *content + ProposalsScreenState::reformatDocumentTail());
        // The document must hold one html and one body element, in any case, so no document ends
        // up nested in another.
        QCOMPARE(document->count(u"<html"_s, Qt::CaseInsensitive), 1);
        QCOMPARE(document->count(u"<body"_s, Qt::CaseInsensitive), 1);
        // Reformatting its own result changes nothing.
        QCOMPARE(ProposalsScreenState::reformatDocument(*document), document);
    }

    // Shapes the parser would take minutes over, the first a few megabytes of selects and
    // optgroups: each is left as it is within what its length allows, counted in the
    // thread's processor time.
    void deepShapesAreLeftWithinABound_data()
    {
        QTest::addColumn<QString>("proposal");
        // 160000 select and optgroup pairs make several megabytes of input.
        QTest::newRow("optgroups after selects") << u"<p>Текст</p>"_s + u"<select><optgroup>"_s.repeated(160000);
        QTest::newRow("unclosed spans, paragraph ends") << u"<span>"_s.repeated(20000) + u"</p>"_s.repeated(40000);
        QTest::newRow("tables nested in cells") << u"<table><tr><td>"_s.repeated(30000) + u"Ячейка"_s;
    }
    void deepShapesAreLeftWithinABound()
    {
        QFETCH(QString, proposal);
        // Thread processor time is measured, not wall time, so waiting on other work does not
        // count.
        const auto before = TestSupport::threadCpuTime();
        QVERIFY(!ProposalsScreenState::reformatDocument(proposal));
        const auto spent = TestSupport::threadCpuTime() - before;
        // The time spent must stay within HtmlTree's budget for the input's UTF-8 size plus one
        // second of slack; on failure the seconds spent are printed.
        QVERIFY2(spent < HtmlTree::budgetFor(proposal.toUtf8().size()) + std::chrono::seconds(1),
                 qPrintable(QString::number(double(spent.count()) / 1e9) + u" s"_s));
    }

    // An answer cut at the token limit leaves its elements open (a table, a cell); the
    // frame's own closing blocks then sit inside the cell. The answer is closed and the
    // frame's blocks come once, after it.
    void cutAnswerIsReformatted_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("closed");
        // The expected start is the cut answer as the parser sees it, with tbody inserted; the
        // closing tags come after it.
        QTest::newRow("inside a table cell") << u"<p>Суть</p><table><tr><td>Цена</td><td>100"_s
                                             << u"<p>Суть</p><table><tbody><tr><td>Цена</td><td>100"_s;
        QTest::newRow("inside a list in a cell") << u"<table><tr><td><ul><li>Пункт"_s
                                                 << u"<table><tbody><tr><td><ul><li>Пункт"_s;
    }
    void cutAnswerIsReformatted()
    {
        QFETCH(QString, answer);
        QFETCH(QString, closed);
        // The cut answer is first put into the generation's frame, as a generation would store it.
        const std::optional<QString> document = ProposalsScreenState::reformatDocument(LLMService::wrapInHTML(answer));
        QVERIFY(document);
        const QString head = ProposalsScreenState::reformatDocumentHead();
        const QString tail = ProposalsScreenState::reformatDocumentTail();
        // The head is followed directly by the answer, and the document ends with the table's
        // closing tag followed by the tail.
        QVERIFY(document->startsWith(head + closed));
        QVERIFY(document->endsWith(u"</table>"_s + tail));
        // Footer and unsubscribe blocks appear only as often as the tail has them, so the frame's
        // blocks are not left inside the cell as well.
        QCOMPARE(document->count(u"class=\"unsubscribe\""_s), tail.count(u"class=\"unsubscribe\""_s));
        QCOMPARE(document->count(u"class=\"footer\""_s), tail.count(u"class=\"footer\""_s));
        QCOMPARE(ProposalsScreenState::reformatDocument(*document), document);
    }

    void reformatDocumentDiffersFromTheProposalDocumentByItsRules()
    {
        // Copies, not const, because the two rules and the indented blank lines are removed from
        // them below.
        QString head = ProposalsScreenState::reformatDocumentHead();
        QString tail = ProposalsScreenState::reformatDocumentTail();
        const QString companyRule = u"        .company-info {\n            background-color: #e3f2fd;\n"
                                    u"            padding: 20px;\n            border-radius: 8px;\n"
                                    u"            margin-bottom: 25px;\n"
                                    u"            box-shadow: 0 2px 5px rgba(0,0,0,0.05);\n        }\n"_s;
        const QString contactRule = u"        .contact-info {\n            background-color: #f1f8e9;\n"
                                    u"            padding: 15px;\n            border-radius: 5px;\n"
                                    u"            margin: 15px 0;\n        }\n"_s;
        // The company rule sits right after a closing brace and right before the section rule, and
        // the contact rule sits right before the unsubscribe rule.
        QVERIFY(head.contains(u"        }\n"_s + companyRule + u"        .section {"_s));
        QVERIFY(head.contains(contactRule + u"        .unsubscribe {"_s));
        // Blank lines indented by four spaces: one in the head and two in the tail.
        QCOMPARE(head.count(u"</div>\n    \n    <div"_s), 1);
        QCOMPARE(tail.count(u"</div>\n    \n    <div"_s), 2);
        // With the two rules gone and each indented blank line made empty, head and tail must
        // equal the generation's own frame exactly.
        head.remove(companyRule);
        head.remove(contactRule);
        QCOMPARE(head.replace(u"\n    \n"_s, u"\n\n"_s), LLMPrompts::proposalDocumentHead());
        QCOMPARE(tail.replace(u"\n    \n"_s, u"\n\n"_s), LLMPrompts::proposalDocumentTail());
    }

    void reformatRewrapsEveryStoredProposal()
    {
        const qint64 group = storedGroup(u"Группа"_s);
        // A stored generation: the generation's frame around the offer heading and one paragraph.
        const QString generated = LLMPrompts::proposalDocumentHead() + u"<h2>Наши предложения</h2>\n<p>Суть</p>"_s
                                  + LLMPrompts::proposalDocumentTail();
        // labelled has a label and a group, unlabelled has neither, and none is in the group with
        // no proposal.
        const qint64 labelled = storedFirm(u"С меткой"_s, group, generated, u"AI Generated"_s);
        const qint64 unlabelled = storedFirm(u"Без метки"_s, {}, u"Свой текст"_s);
        const qint64 none = storedFirm(u"Без КП"_s, group);
        auto state = loadedState();
        // The group filter is set, yet the reformat still reaches the unlabelled firm outside it:
        // the filter does not limit a reformat.
        state->setSelectedGroupId(group);
        QStringList progress;
        Bars bars;
        collectBars(*state, bars);
        // The callback gets the count done, the total and the firm's name before each firm, so 0/2
        // then 1/2.
        TestSupport::await(state->regenerateAllProposals([&progress](int done, int total, const QString &name) {
            progress << u"%1/%2 %3"_s.arg(done).arg(total).arg(name);
        }));
        // The firm without a proposal is neither counted nor reported.
        QCOMPARE(progress, (QStringList{u"0/2 С меткой"_s, u"1/2 Без метки"_s}));
        const QString head = ProposalsScreenState::reformatDocumentHead();
        const QString tail = ProposalsScreenState::reformatDocumentTail();
        // The frame and the offer heading are removed and the paragraph is rewrapped in the
        // reformat frame; the existing label stays.
        QCOMPARE(firmById(labelled).commercialProposal, std::optional<QString>(head + u"<p>Суть</p>"_s + tail));
        QCOMPARE(firmById(labelled).proposalGeneratedBy, std::optional<QString>(u"AI Generated"_s));
        // A proposal without a label is wrapped whole and gets the reformatted label.
        QCOMPARE(firmById(unlabelled).commercialProposal, std::optional<QString>(head + u"Свой текст"_s + tail));
        QCOMPARE(firmById(unlabelled).proposalGeneratedBy, std::optional<QString>(u"Переформатировано"_s));
        QVERIFY(!ProposalsScreenState::hasProposal(firmById(none)));
        // The summary counts 2 of 2 at Success.
        QCOMPARE(bars.texts, QStringList{u"Успешно перегенерировано 2 из 2 КП"_s});
        // The screen's copy of the unlabelled firm, second in load order, matches the store
        // without a reload.
        QCOMPARE(state->firms().at(1).commercialProposal, firmById(unlabelled).commercialProposal);
        // A reformat never calls the model.
        QCOMPARE(requestBodies().size(), 0);

        // Rounds after the first find their own document and change nothing.
        for (int round = 0; round < 3; ++round)
            TestSupport::await(state->regenerateAllProposals({}));
        QCOMPARE(firmById(unlabelled).commercialProposal, std::optional<QString>(head + u"Свой текст"_s + tail));
        QCOMPARE(firmById(labelled).commercialProposal, std::optional<QString>(head + u"<p>Суть</p>"_s + tail));
    }

    void reformatRoundsKeepOneDocumentAndEverySection()
    {
        // An offer section holding two offers, each a heading with a nested div.
        const QString answer = u"<div class=\"section\">\n<h2>Наши предложения</h2>\n"
                               u"<div class=\"offer\"><h3>Пакет А</h3><div><p>Базовый</p></div></div>\n"
                               u"<div class=\"offer\"><h3>Пакет Б и цены</h3><div><p>10 000 ₽</p></div></div>\n"
                               u"</div>"_s;
        const qint64 nested = storedFirm(u"Вложенные блоки"_s, {}, answer, u"AI Generated"_s);
        // A stray closing tag after each offer: no offer may be cut off.
        const qint64 stray = storedFirm(u"Лишний конец блока"_s, {},
                                        QString(answer).replace(u"</div></div>\n"_s, u"</div></div></div>\n"_s),
                                        u"AI Generated"_s);
        // A proposal written as its own document, with a title and no label.
        const qint64 document = storedFirm(u"Документ"_s, {},
                                           u"<html><head><title>Своё</title></head><body><h2>Своё КП</h2>"
                                           u"<div><div>Строка</div></div></body></html>"_s);
        // An answer written as a document of its own, in the document a generation stores.
        const qint64 generated = storedFirm(
            u"Ответ-документ"_s, {},
            LLMService::wrapInHTML(u"<!DOCTYPE html><html><head><title>КП</title></head><body><h2>Ответ</h2>"
                                   u"<p>Суть ответа</p></body></html>"_s),
            u"AI Generated"_s);
        // Three rounds over the same firms. The nested firm's text is recorded after each round.
        auto state = loadedState();
        QStringList afterRound;
        for (int round = 0; round < 3; ++round) {
            TestSupport::await(state->regenerateAllProposals({}));
            afterRound << *firmById(nested).commercialProposal;
        }
        // After the first round the text no longer changes.
        QCOMPARE(afterRound.at(1), afterRound.at(0));
        QCOMPARE(afterRound.at(2), afterRound.at(0));
        // Whatever shape it started in, every stored proposal ends with one html, head and body
        // and one unsubscribe block.
        for (const qint64 id : {nested, stray, document, generated}) {
            const QString stored = *firmById(id).commercialProposal;
            QCOMPARE(stored.count(u"<html"_s), 1);
            QCOMPARE(stored.count(u"<head>"_s), 1);
            QCOMPARE(stored.count(u"<body>"_s), 1);
            QCOMPARE(stored.count(u"<div class=\"unsubscribe\">"_s), 1);
        }
        const QString kept = afterRound.last();
        // Both offers of the nested answer survive whole, inner divs included.
        QVERIFY(kept.contains(u"<h3>Пакет А</h3><div><p>Базовый</p></div></div>"_s));
        QVERIFY(kept.contains(u"<h3>Пакет Б и цены</h3><div><p>10 000 ₽</p></div></div>"_s));
        // The document's own heading and nested blocks are kept as they were.
        QVERIFY(firmById(document).commercialProposal->contains(u"<h2>Своё КП</h2><div><div>Строка</div></div>"_s));
        QVERIFY(firmById(generated).commercialProposal->contains(u"<h2>Ответ</h2><p>Суть ответа</p>"_s));
        // The stray closing tags cut neither offer short.
        for (const QString &offer : {u"<h3>Пакет А</h3><div><p>Базовый</p></div></div>"_s,
                                      u"<h3>Пакет Б и цены</h3><div><p>10 000 ₽</p></div></div>"_s})
            QVERIFY(firmById(stray).commercialProposal->contains(offer));
    }

    void reformatLeavesWhatCannotBeSplitAndCountsIt_data()
    {
        QTest::addColumn<QString>("unsplittable");
        // Both rows are proposals that reformatDocument refuses to split: one reads as plain text
        // to the end, the other nests too deep.
        QTest::newRow("plain text to the end") << u"<p>Суть</p><plaintext>дальше всё — текст"_s;
        QTest::newRow("blocks nested past the bound")
            << u"<div class=\"section\"><h2>Наши предложения</h2>"_s + u"<div><p>Суть "_s.repeated(1000);
    }
    void reformatLeavesWhatCannotBeSplitAndCountsIt()
    {
        QFETCH(QString, unsplittable);
        // This firm must keep its proposal unchanged while the other one is rewrapped.
        const qint64 kept = storedFirm(u"Как есть"_s, {}, unsplittable, u"Ручной ввод"_s);
        const qint64 rewrapped = storedFirm(u"Обычная"_s, {}, u"<p>Текст</p>"_s);
        auto state = loadedState();
        Bars bars;
        collectBars(*state, bars);
        TestSupport::await(state->regenerateAllProposals({}));
        QCOMPARE(firmById(kept).commercialProposal, std::optional<QString>(unsplittable));
        QVERIFY(firmById(rewrapped).commercialProposal->startsWith(ProposalsScreenState::reformatDocumentHead()));
        // The summary counts 1 of 2 rewrapped and names the one left as it is with the reason, at
        // Warning tone.
        QCOMPARE(bars.texts, QStringList{u"Успешно перегенерировано 1 из 2 КП; оставлено как есть: 1 (разметку нельзя "
                                         u"разобрать без потери текста)"_s});
        QCOMPARE(bars.tones, QList<ProposalsScreenState::Tone>{ProposalsScreenState::Tone::Warning});
    }

    void reformatWithNothingStored()
    {
        // A firm without a proposal is not counted, so the summary reads 0 of 0 and the
        // reformatting flag is cleared.
        storedFirm(u"Без КП"_s);
        auto state = loadedState();
        Bars bars;
        collectBars(*state, bars);
        TestSupport::await(state->regenerateAllProposals({}));
        QCOMPARE(bars.texts, QStringList{u"Успешно перегенерировано 0 из 0 КП"_s});
        QVERIFY(!state->isReformatting());
    }

    // ---- work the user does while a job waits ------------------------------------------------

    // A text typed while the mass generation waits for the model stays, for the firm in
    // progress and for one the run has yet to reach, and the closing message counts it.
    void handTypedProposalDuringAMassRunSurvives_data()
    {
        QTest::addColumn<int>("typedFor");
        QTest::addColumn<int>("requests");
        // Text typed for the first firm during its own request wins over that answer; the run then
        // still asks for the second firm, making 2 requests.
        QTest::newRow("firm in progress") << 0 << 2;
        // Text typed for the second firm while the first firm's request waits makes the run skip
        // that firm: 1 request.
        QTest::newRow("firm not reached yet") << 1 << 1;
    }
    void handTypedProposalDuringAMassRunSurvives()
    {
        QFETCH(int, typedFor);
        QFETCH(int, requests);
        const QList<qint64> ids{storedFirm(u"Первая"_s), storedFirm(u"Вторая"_s)};
        const qint64 templateId = storedTemplate(u"Т"_s, u"<p>{{name}}</p>"_s);
        auto state = loadedState();
        state->setSelectedTemplateId(templateId);
        // The 0.5 s delay keeps the first request open while the typed text is saved.
        answerWith(200, u"<p>ответ модели</p>"_s, 0.5);
        Bars bars;
        collectBars(*state, bars);
        const QString typed = u"РУЧНОЙ ТЕКСТ пользователя"_s;
        // Runs when the first request reaches m_model, saving the typed text while the answer is
        // held back.
        m_model.whenRequested(1, state.get(), [&] { state->saveManualProposal(ids.at(typedFor), typed); });
        TestSupport::await(state->startMassGeneration());

        QCOMPARE(firmById(ids.at(typedFor)).commercialProposal, std::optional<QString>(typed));
        QCOMPARE(firmById(ids.at(typedFor)).proposalGeneratedBy, std::optional<QString>(u"Ручной ввод"_s));
        QVERIFY(firmById(ids.at(1 - typedFor)).commercialProposal->contains(u"ответ модели"_s));
        QCOMPARE(requestBodies().size(), requests);
        // The closing message counts the proposals kept because they changed during the run, at
        // Warning tone.
        QCOMPARE(bars.texts.last(), u"Массовая генерация завершена. Оставлены КП, изменённые во время работы: 1"_s);
        QCOMPARE(bars.tones.last(), ProposalsScreenState::Tone::Warning);
        QTRY_COMPARE(state->firms().at(typedFor).commercialProposal, std::optional<QString>(typed));
    }

    // A firm's proposal generated while the reformat goes through the list is rewrapped, not
    // replaced by the text the reformat listed when it started.
    void singleGenerationDuringAReformatSurvives()
    {
        // Both firms carry manual proposals so the reformat has two to rewrap.
        const qint64 first = storedFirm(u"Первая"_s, {}, u"<p>первое</p>"_s, u"Ручной ввод"_s);
        const qint64 last = storedFirm(u"Последняя"_s, {}, u"<p>старое</p>"_s, u"Ручной ввод"_s);
        auto state = loadedState();
        Bars bars;
        collectBars(*state, bars);
        answerWith(200, u"<p>ответ модели</p>"_s, 0.3);
        state->markGenerating(last);
        // The generation is started but not awaited here; the progress callback awaits it during
        // the reformat.
        auto generation = state->generateForFirm(state->firms().at(1), u"<p>{{name}}</p>"_s);
        bool waited = false;
        // On its first call the callback waits for the generation, so the answer is stored before
        // the reformat reaches the last firm.
        TestSupport::await(state->regenerateAllProposals([&](int, int, const QString &) {
            // The answer lands while the reformat is under way, before it reaches the firm.
            if (!std::exchange(waited, true))
                TestSupport::await(std::move(generation));
        }));
        QVERIFY(waited);
        const QString stored = firmById(last).commercialProposal.value_or(QString());
        QVERIFY2(stored.contains(u"ответ модели"_s), qPrintable(stored));
        // The reformat must not write back the old text it listed when it started.
        QVERIFY(!stored.contains(u"старое"_s));
        QVERIFY(firmById(first).commercialProposal->startsWith(ProposalsScreenState::reformatDocumentHead()));
        // The generation's success comes first, then the reformat's 2 of 2.
        QCOMPARE(bars.texts, (QStringList{u"КП успешно сгенерировано с помощью DeepSeek"_s,
                                          u"Успешно перегенерировано 2 из 2 КП"_s}));
    }

    // Two presses for one firm: the answer of the later press, stored first, is not replaced
    // by the earlier press's answer that comes after it; the earlier press says so.
    void twoGenerationsForOneFirmKeepTheFirstStored()
    {
        const qint64 id = storedFirm(u"Ромашка"_s);
        auto state = loadedState();
        Bars bars;
        collectBars(*state, bars);
        // The first press's answer is held back 0.6 s, so it comes back after the second press's
        // answer.
        answerWith(200, u"<p>ответ первого нажатия</p>"_s, 0.6);
        auto firstPress = state->generateForFirm(state->firms().first(), u"<p>{{name}}</p>"_s);
        // Waits until the first press's request has arrived, so the changed answer below applies
        // only to the second press.
        QTRY_COMPARE(m_model.requests().size(), 1);
        answerWith(200, u"<p>ответ второго нажатия</p>"_s, 0.05);
        // The second press is answered after 0.05 s and stored first.
        TestSupport::await(state->generateForFirm(state->firms().first(), u"<p>{{name}}</p>"_s));
        TestSupport::await(std::move(firstPress));
        QVERIFY(firmById(id).commercialProposal->contains(u"ответ второго нажатия"_s));
        QVERIFY(state->firms().first().commercialProposal->contains(u"ответ второго нажатия"_s));
        // The second press reports success; the first press then reports that it kept the newer
        // proposal, at Warning tone.
        QCOMPARE(bars.texts, (QStringList{u"КП успешно сгенерировано с помощью DeepSeek"_s,
                                          u"КП не сохранено: пока шла генерация, КП этой фирмы изменилось — "
                                          u"оставлено более новое"_s}));
        QCOMPARE(bars.tones.last(), ProposalsScreenState::Tone::Warning);
    }

    // The firm is deleted while the model writes and an imported firm takes its id (the next
    // firm gets the last id plus one): the answer was made for the deleted firm and is not
    // stored into the new one, and a mass run that reaches the id later asks nothing for it.
    void answerForADeletedFirmSkipsTheFirmThatTookItsId_data()
    {
        QTest::addColumn<bool>("mass");
        QTest::addColumn<bool>("reachedLater");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("bar");
        // With a single firm its id is 1.
        QTest::newRow("single generation") << false << false << 1 << u"Ошибка при генерации КП: фирма 1 не найдена"_s;
        // Mass run with the deleted firm in progress: no success, one error.
        QTest::newRow("mass generation, firm in progress")
            << true << false << 1
            << u"Массовая генерация завершена. Сгенерировано: 0, ошибок: 1. Первая ошибка: «Удаляемая»: фирма 1 не "
               u"найдена"_s;
        // Первая takes id 1 and Удаляемая id 2. The deletion and import happen during Первая's
        // request; the run later finds id 2 held by the newcomer, asks nothing for it and counts
        // one success and one error.
        QTest::newRow("mass generation, firm not reached yet")
            << true << true << 1
            << u"Массовая генерация завершена. Сгенерировано: 1, ошибок: 1. Первая ошибка: «Удаляемая»: фирма 2 не "
               u"найдена"_s;
    }
    void answerForADeletedFirmSkipsTheFirmThatTookItsId()
    {
        QFETCH(bool, mass);
        QFETCH(bool, reachedLater);
        QFETCH(int, requests);
        QFETCH(QString, bar);
        if (reachedLater)
            storedFirm(u"Первая"_s);
        const qint64 id = storedFirm(u"Удаляемая"_s);
        const qint64 templateId = storedTemplate(u"Т"_s, u"<p>{{name}}</p>"_s);
        auto state = loadedState();
        state->setSelectedTemplateId(templateId);
        answerWith(200, u"<p>ответ для удалённой</p>"_s, 0.5);
        Bars bars;
        collectBars(*state, bars);
        // The imported firm is given a name and an email.
        RecordMap newcomer;
        newcomer.append(u"name"_s, u"Новая"_s);
        newcomer.append(u"email"_s, u"new@example.ru"_s);
        // The import task is kept and awaited after the run, so it can finish before the store is
        // checked.
        std::optional<QCoro::Task<RecordMap>> import;
        // On the first request the firm is deleted and the import started, so the newcomer takes
        // the freed id while the answer waits.
        m_model.whenRequested(1, state.get(), [&] {
            store().deleteFirmInMemory(id);
            import = FirmDao().importFirms({newcomer}, {}, std::nullopt);
        });
        if (mass) {
            TestSupport::await(state->startMassGeneration());
        } else {
            state->markGenerating(id);
            TestSupport::await(state->generateForFirm(state->firms().first(), u"<p>{{name}}</p>"_s));
        }
        // The callback must have run and started the import.
        QVERIFY(import);
        TestSupport::await(std::move(*import));

        // The id now names the newcomer, whose proposal must not hold the answer made for the
        // deleted firm.
        const Firm newcomerStored = firmById(id);
        QCOMPARE(newcomerStored.name, u"Новая"_s);
        QVERIFY2(!newcomerStored.commercialProposal.value_or(QString()).contains(u"удалённой"_s),
                 qPrintable(newcomerStored.commercialProposal.value_or(QString())));
        QCOMPARE(bars.texts.last(), bar);
        // In every row the last message is not at Success tone, and only one request goes out.
        QVERIFY(bars.tones.last() != ProposalsScreenState::Tone::Success);
        QCOMPARE(requestBodies().size(), requests);
    }

    // Signed out in the pause after a firm: the mass run asks the model nothing more and says
    // why it stopped.
    void signOutBetweenFirmsEndsTheMassRun()
    {
        const qint64 first = storedFirm(u"Первая"_s);
        storedFirm(u"Вторая"_s);
        const qint64 templateId = storedTemplate(u"Т"_s, u"<p>{{name}}</p>"_s);
        auto state = loadedState();
        state->setSelectedTemplateId(templateId);
        Bars bars;
        collectBars(*state, bars);
        std::optional<QCoro::Task<void>> closing;
        // Starts closing the account only once, on the first scroll to a firm other than first,
        // that is, after the first firm's turn.
        state->setScrollHandler([&](Firm firm) -> QCoro::Task<void> {
            if (*firm.id != first && !closing)
                closing = store().closeAccount();
            co_return;
        });
        TestSupport::await(state->startMassGeneration());
        QVERIFY(closing);
        TestSupport::await(std::move(*closing));
        // Only the first firm was asked; after the account changed the run sends nothing more.
        QCOMPARE(requestBodies().size(), 1);
        QCOMPARE(bars.texts.last(), u"Массовая генерация остановлена: аккаунт сменился"_s);
        QCOMPARE(bars.tones.last(), ProposalsScreenState::Tone::Error);
        QVERIFY(!state->isMassGenerating());
        // The account closed during the run is opened again.
        TestSupport::await(store().init());
    }
};

// Runs the tests with a console application and no GUI. Its event loop drives the timers and
// replies the coroutines wait on.
QTEST_GUILESS_MAIN(TestProposalsScreenState)
#include "tst_proposals_screen_state.moc"
