/*
 * Runs one group proposal pass as a chain of static coroutines over a GroupKpGenerationState held
 * through a QPointer. run checks the selection, prepare loads the firms and picks the Start, begin
 * resets the run's timing fields, and generateAll walks the firms, handing each to generateFor.
 * generateFor fills the template, awaits the model through generateUniqueKpContent, then stores
 * the answer through storeProposal, ends the run through endForRateLimit, or just pauses. The
 * Tally and FirmDao live in generateAll's frame for the whole run and carry the account epoch and
 * the counters into the closing message. After every await the pointer is checked again, because
 * the state may be destroyed while a coroutine is suspended.
 */
#include "states/group_generation_run.h"

#include "data/firm_dao.h"
#include "models/value.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/delay.h"
#include "platform/work_slice.h"
#include "services/mail/template_processor.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

using Notice = GroupKpGenerationState::Notice;

// The failures of a run, told after its counters.
QString failureTail(int failed, const QString &firstError)
{
    // The tail starts with a separator so it joins straight onto the counters text. Only the first
    // failure's text is named, however many failures there were.
    return u", ошибок: "_s + QString::number(failed) + u". Первая ошибка: "_s + firstError;
}

// Firms whose proposal the user changed while the model wrote theirs keep the user's text.
QString keptTail(int kept)
{
    // Empty when nothing was kept, so postCompleted can append it unconditionally.
    return kept > 0 ? u", оставлено КП, изменённых во время генерации: "_s + QString::number(kept) : QString();
}

// Posted by storeProposal when storing reports Change::OtherAccount.
const QString kAccountChanged = u"Генерация остановлена: аккаунт сменился, ответ не сохранён"_s;

// Ends a run whose state still exists. It clears the running flag and the firm in progress, stops
// the per-firm progress timer and notifies once, before the caller posts its closing message.
void finish(GroupKpGenerationState &state)
{
    state.isGenerating = false;
    state.currentFirm.reset();
    state.stopPerFirmTimer();
    state.notify();
}

} // namespace

// A closed screen and any exception from the model call both become an outcome with no proposal
// and a reason, so callers need no try block. readOutcome decides between a proposal, a plain
// failure and a rate limit.
QCoro::Task<GroupKpGenerationState::ModelOutcome>
GroupGenerationRun::generateUniqueKpContent(QPointer<GroupKpGenerationState> state, QString filledTemplate, Firm firm)
{
    if (!state)
        co_return GroupKpGenerationState::ModelOutcome{std::nullopt, u"экран закрыт"_s};
    try {
        const RecordMap result = co_await state->generate(firm, filledTemplate);
        co_return GroupKpGenerationState::readOutcome(result);
    } catch (const std::exception &error) {
        co_return GroupKpGenerationState::ModelOutcome{std::nullopt, errorText(error)};
    }
}

QCoro::Task<void> GroupGenerationRun::run(QPointer<GroupKpGenerationState> state, Hooks hooks)
{
    // A run or its preparation already under way turns this call away silently, so a second press
    // does nothing.
    if (!state || state->isGenerating || state->isPreparingRun)
        co_return;
    // An empty wait hook falls back to the platform delay, so later code can always call
    // hooks.wait.
    if (!hooks.wait)
        hooks.wait = [](std::chrono::milliseconds duration) { return Delay::wait(duration); };
    if (!state->selectedTemplate || state->selectedGroupIds.isEmpty()) {
        state->post(u"Выберите шаблон и хотя бы одну группу"_s, Notice::Error);
        co_return;
    }
    // prepare has already told the user why it declined, so a missing Start ends quietly. The
    // state check covers a screen closed while the firms loaded.
    const std::optional<Start> start = co_await prepare(state, hooks);
    if (!state || !start)
        co_return;
    begin(*state);
    co_await generateAll(state, hooks, *start);
}

QCoro::Task<std::optional<GroupGenerationRun::Start>> GroupGenerationRun::prepare(QPointer<GroupKpGenerationState> state,
                                                                                  const Hooks &hooks)
{
    // isPreparingRun is set first and cleared on each declining path, or by begin on success, so
    // run's guard turns away presses while the firms load.
    state->isPreparingRun = true;
    state->notify();
    Start start;
    try {
        co_await state->loadFirmsFromSelectedGroups();
        if (!state)
            co_return std::nullopt;
        if (state->firms.isEmpty()) {
            state->isPreparingRun = false;
            state->notify();
            state->post(u"В выбранных группах нет фирм"_s, Notice::Warning);
            co_return std::nullopt;
        }
        // Skip mode, the Start default, holds unless every firm already has a proposal. For
        // example, with 40 firms of which 39 have one, the run starts at 0 and only the one
        // without is generated.
        bool allHaveProposal = true;
        for (const Firm &firm : std::as_const(state->firms))
            allHaveProposal = allHaveProposal && GroupKpGenerationState::hasProposal(firm);
        if (allHaveProposal) {
            std::optional<int> chosen;
            // Without a chooseStart hook, chosen stays empty and the run is cancelled, just as
            // when the hook answers none.
            if (hooks.chooseStart) {
                auto choice = hooks.chooseStart(static_cast<int>(state->firms.size()));
                chosen = co_await std::move(choice);
            }
            if (!state)
                co_return std::nullopt;
            if (!chosen) {
                state->isPreparingRun = false;
                state->notify();
                co_return std::nullopt;
            }
            // The returned position is used as given: a position at or past the list's end makes
            // generateAll finish at once with all counts zero. From here every firm goes to the
            // model again, proposal or not.
            start.position = *chosen;
            start.skipMode = false;
        }
    } catch (const std::exception &error) {
        if (!state)
            co_return std::nullopt;
        // Errors from loading the firms or from the hook leave the state idle and are posted as a
        // generation error.
        state->isPreparingRun = false;
        state->notify();
        state->post(u"Ошибка генерации: "_s + errorText(error), Notice::Error);
        co_return std::nullopt;
    }
    co_return start;
}

void GroupGenerationRun::begin(GroupKpGenerationState &state)
{
    state.isPreparingRun = false;
    state.isGenerating = true;
    // Timing statistics restart with each run, so the per-firm estimate reflects only this run's
    // answers. stopRequested is reset, so a stop pressed before the run began is forgotten.
    state.stopRequested = false;
    state.generationDurations.clear();
    state.averageGenerationSeconds = 0;
    state.generationStartTime = Clock::nowLocal();
    state.notify();
}

QCoro::Task<void> GroupGenerationRun::generateAll(QPointer<GroupKpGenerationState> state, const Hooks &hooks, Start start)
{
    Tally tally;
    // Kept outside the state so the firm in progress is stored even when the state goes.
    FirmDao firmDao;
    // An answer that comes after a sign-out or another account's load is not this account's.
    tally.epoch = firmDao.accountEpoch();
    // Measures how long the loop has kept the event loop busy without awaiting; it is restarted
    // after each firm sent to the model.
    WorkSlice slice;
    try {
        // The bound is read from state->firms on every turn, so a list replaced between firms
        // changes where the run ends.
        for (int position = start.position;; ++position) {
            // Reaching the end of the list is the only normal completion; postCompleted reports
            // the tally.
            if (position >= state->firms.size()) {
                finish(*state);
                postCompleted(*state, tally);
                co_return;
            }
            // Signed out during the pause: nothing more is asked on the account's behalf.
            if (!firmDao.holdsAccount(tally.epoch)) {
                finish(*state);
                state->post(u"Генерация остановлена: аккаунт сменился"_s, Notice::Error);
                co_return;
            }
            // As stored now: the screen's list is as old as the run, and the user may have
            // edited the firm since (a deleted firm keeps the listed one and fails when stored).
            const Firm listed = state->firms.at(position);
            std::optional<Firm> current = listed.id ? firmDao.storedFirm(*listed.id) : std::nullopt;
            // A firm imported under the id of a listed one deleted since is not the listed firm.
            if (current && current->createdAt != listed.createdAt)
                current.reset();
            // A firm missing from the store, or replaced under its id, is processed as listed.
            // generateFor then finds it unknown, and nothing is stored for it.
            const Firm firm = current.value_or(listed);
            // The stop flag is checked before any model call, so a stop takes effect between
            // firms, never in the middle of one.
            if (state->stopRequested) {
                finish(*state);
                postStopped(*state, tally);
                co_return;
            }
            // Skipping looks at the proposal as stored now, so a proposal written since the run
            // began also makes the firm skipped.
            if (start.skipMode && GroupKpGenerationState::hasProposal(firm)) {
                ++tally.skipped;
                state->notify();
                // Thousands of firms passed over in a row must not hold the window.
                if (slice.isSpent()) {
                    co_await slice.yield();
                    if (!state)
                        co_return;
                }
                continue;
            }
            // False means the run has already ended or the state is gone; the loop leaves without
            // posting anything more.
            if (!co_await generateFor(state, hooks, firm, tally, firmDao))
                co_return;
            // Only a firm sent to the model restarts the slice; skipped firms keep spending it
            // until a yield.
            slice.restart();
        }
    } catch (const std::exception &error) {
        // An exception here, such as fillTemplate's AppError when no template is selected, ends
        // the run with its text as the error notice.
        if (!state)
            co_return;
        finish(*state);
        state->post(u"Ошибка генерации: "_s + errorText(error), Notice::Error);
    }
}

QCoro::Task<bool> GroupGenerationRun::generateFor(QPointer<GroupKpGenerationState> state, const Hooks &hooks,
                                                  const Firm &firm, Tally &tally, FirmDao &firmDao)
{
    // Read together with the firm: one gone by then is not looked for again, as its id may be
    // another firm's by the time the answer comes.
    const std::optional<Firm> stored = firm.id ? firmDao.storedFirm(*firm.id) : std::nullopt;
    // known travels in the Answer; for an unknown firm storeAnswer returns Change::Missing without
    // touching the store.
    const bool known = stored && stored->createdAt == firm.createdAt;
    // currentFirm stays set until finish clears it.
    state->currentFirm = firm;
    state->notify();
    // Scrolling is awaited before the model call. A firm without an id is not scrolled to.
    if (hooks.showFirm && firm.id) {
        auto scrolling = hooks.showFirm(*firm.id);
        co_await std::move(scrolling);
        if (!state)
            co_return false;
    }
    const std::optional<QString> filled = fillTemplate(*state, firm, tally);
    // A firm whose data cannot fill the template has already been counted as failed inside
    // fillTemplate; returning true lets the run go on.
    if (!filled)
        co_return true;
    // The progress timer runs only across the model call. recordGenerationDuration measures the
    // same span from currentFirmStartTime.
    state->startPerFirmTimer();
    const GroupKpGenerationState::ModelOutcome outcome = co_await generateUniqueKpContent(state, *filled, firm);
    // A failed call leaves a stored proposal alone; only a firm without one gets the
    // filled template, labelled as such.
    const bool keepStored = !outcome.proposal && GroupKpGenerationState::hasProposal(firm);
    // Traced cases: a failed call on a firm without a proposal gives the filled template with the
    // template label. On a firm with one, keepStored is true and nothing is written.
    const QString text = outcome.proposal.value_or(*filled);
    const Answer answer{firm, text,
                        outcome.proposal ? GroupKpGenerationState::generatedByLabel()
                                         : GroupKpGenerationState::templateLabel(),
                        known};
    if (!state) {
        if (!keepStored)
            co_await storeAnswer(answer, tally, firmDao);
        co_return false;
    }
    state->stopPerFirmTimer();
    // Failed and refused calls are timed too, so the average used by tick includes them.
    state->recordGenerationDuration();
    // A failed call is counted once, here. storeProposal notes a failure only for model answers,
    // so it never counts the same firm twice.
    if (!outcome.proposal)
        tally.noteFailure(outcome.error);
    if (outcome.rateLimitNotice) {
        // Every further request would be refused as well (and may count against the
        // account): the run ends here, the firm keeps what it had.
        co_await endForRateLimit(state, answer, keepStored, *outcome.rateLimitNotice, tally, firmDao);
        co_return false;
    }
    // Nothing to store: the firm keeps its proposal, the screen is refreshed and the usual pause
    // follows.
    if (keepStored) {
        state->notify();
        co_await hooks.wait(kPauseAfterFirm);
        // bool(state) turns a screen closed during the pause into the end of the run.
        co_return bool(state);
    }
    // A model answer, or a filled template for a firm without a proposal, goes on to be stored.
    co_return co_await storeProposal(state, hooks, answer, outcome.proposal.has_value(), tally, firmDao);
}

std::optional<QString> GroupGenerationRun::fillTemplate(GroupKpGenerationState &state, const Firm &firm, Tally &tally)
{
    // A missing template is not one firm's fault: this AppError is thrown outside the try, reaches
    // generateAll and ends the run.
    if (!state.selectedTemplate)
        throw AppError(u"шаблон не выбран"_s);
    try {
        return TemplateProcessor::processHtmlTemplate(state.selectedTemplate->htmlContent, firm);
    } catch (const std::exception &error) {
        // One firm's runaway data fails that firm only; nothing is stored for it.
        tally.noteFailure(u"«"_s + firm.name + u"»: "_s + errorText(error));
        state.notify();
        return std::nullopt;
    }
}

QCoro::Task<GroupGenerationRun::Change> GroupGenerationRun::storeAnswer(const Answer &answer, const Tally &tally,
                                                                        FirmDao &firmDao)
{
    // A firm without an id, or one that was not the stored firm when read, is never written; the
    // result is Missing.
    if (!answer.firm.id || !answer.known)
        co_return Change::Missing;
    // An absent proposal is passed as an empty string, the value hasProposal also treats as none.
    co_return co_await firmDao.storeGeneratedProposal(tally.epoch, *answer.firm.id, answer.firm.createdAt,
                                                      answer.firm.commercialProposal.value_or(QString()), answer.text,
                                                      answer.label);
}

QCoro::Task<bool> GroupGenerationRun::storeProposal(QPointer<GroupKpGenerationState> state, const Hooks &hooks,
                                                    const Answer &answer, bool fromModel, Tally &tally,
                                                    FirmDao &firmDao)
{
    const Firm &firm = answer.firm;
    const QString &text = answer.text;
    const Change change = co_await storeAnswer(answer, tally, firmDao);
    if (!state)
        co_return false;
    if (change == Change::Missing) {
        // Deleted while the model was writing: nothing to show it on.
        if (fromModel)
            tally.noteFailure(u"фирма «"_s + firm.name + u"» не найдена — возможно, она удалена"_s);
        state->notify();
        co_return true;
    }
    // Another account now owns the store: the run ends at once, without the pause.
    if (change == Change::OtherAccount) {
        finish(*state);
        state->post(kAccountChanged, Notice::Error);
        co_return false;
    }
    // The screen shows the firm as stored: the user's own edits of it stay.
    const Firm stored = firmDao.storedFirm(*firm.id).value_or(firm);
    state->replaceFirm(stored);
    // Superseded: the user's newer text, shown through replaceFirm above, stays and is counted in
    // kept, not in generated.
    if (change == Change::Superseded) {
        ++tally.kept;
        state->notify();
        co_await hooks.wait(kPauseAfterFirm);
        co_return bool(state);
    }
    // A filled template stored for a firm without a proposal adds to no counter here; its failure
    // was counted in generateFor.
    if (fromModel)
        ++tally.generated;
    if (firm.id) {
        // The variant slots restart from the new text, with the other two emptied.
        state->setVariantSlots(*firm.id, {text, std::nullopt, std::nullopt});
        state->lastGeneratedFirmId = firm.id;
        state->highlightedFirmId = firm.id;
    }
    state->notify();
    if (firm.id) {
        // The id is persisted so a later loadData can highlight the firm. saveLastGeneratedFirmId
        // catches its own settings errors.
        co_await state->saveLastGeneratedFirmId(*firm.id);
        if (!state)
            co_return false;
    }
    state->notify();
    co_await hooks.wait(kPauseAfterFirm);
    co_return bool(state);
}

QCoro::Task<void> GroupGenerationRun::endForRateLimit(QPointer<GroupKpGenerationState> state, const Answer &answer,
                                                      bool keepStored, const QString &notice, const Tally &tally,
                                                      FirmDao &firmDao)
{
    // A firm without a proposal still receives the filled template before the run ends; a firm
    // with one is left as it was.
    if (!keepStored) {
        co_await storeAnswer(answer, tally, firmDao);
        if (!state)
            co_return;
        // The screen gets the firm as stored, whatever the store answered; a firm no longer stored
        // stays as listed.
        if (answer.firm.id) {
            if (const std::optional<Firm> stored = firmDao.storedFirm(*answer.firm.id))
                state->replaceFirm(*stored);
        }
    }
    finish(*state);
    // The notice from the model's reply leads, followed by the counters; tally.failed already
    // includes this firm.
    state->post(notice + u". Обработано: "_s + QString::number(tally.generated) + u" фирм, ошибок: "_s
                    + QString::number(tally.failed),
                Notice::Error);
}

void GroupGenerationRun::postCompleted(GroupKpGenerationState &state, const Tally &tally)
{
    QString text = u"Генерация завершена! Обработано: "_s + QString::number(tally.generated) + u" фирм, пропущено: "_s
                   + QString::number(tally.skipped) + u" (уже есть КП)"_s + keptTail(tally.kept);
    // Notice level: a clean run is Success and kept texts make it Warning. With failures it is
    // Warning if any firm was generated, else Error. For example, 5 generated and 2 failed gives
    // Warning; 0 generated and 3 failed gives Error.
    if (tally.failed == 0)
        state.post(text, tally.kept > 0 ? Notice::Warning : Notice::Success);
    else
        state.post(text + failureTail(tally.failed, tally.firstError),
                   tally.generated > 0 ? Notice::Warning : Notice::Error);
}

void GroupGenerationRun::postStopped(GroupKpGenerationState &state, const Tally &tally)
{
    // A stop is always a warning and reports only kept texts and failures, not the generated or
    // skipped counts.
    QString text = u"Генерация остановлена пользователем"_s;
    if (tally.kept > 0)
        text += u" (оставлено КП, изменённых во время генерации: "_s + QString::number(tally.kept) + u")"_s;
    if (tally.failed > 0)
        text += u" (ошибок: "_s + QString::number(tally.failed) + u". Первая ошибка: "_s + tally.firstError + u")"_s;
    state.post(text, Notice::Warning);
}

} // namespace quillora
