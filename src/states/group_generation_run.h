#pragma once

#include "states/group_kp_generation_state.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <chrono>
#include <functional>
#include <optional>

namespace quillora {

// The run of "Генерировать КП": each firm of the ticked groups in turn gets the chosen
// template filled with its data, rewritten by the language model and stored with the label
// "AI Generated". A failed model call never replaces a stored proposal: a firm that has one
// keeps it, a firm without one gets the filled template under its own label, and the run
// counts the failure and names the first one in its closing message. Firms with a proposal
// are skipped unless all have one; then the caller's dialog chooses where regeneration starts.
// The run reads the firm list and the template afresh before each firm and stops between
// firms. An answer is stored as the firm's proposal and label only, on the firm as it is
// stored then, and only while its proposal is the one the run read before the call: a text
// the user wrote meanwhile stays and is counted, and the firm's other fields keep the user's
// edits. An answer that comes after the account changed is not stored and ends the run.
// When the state goes (the screen was closed), the firm whose answer is awaited is still
// stored so, and the run then ends without touching anything else.
class GroupGenerationRun {
public:
    struct Hooks {
        // Every firm has a proposal: the position to start regenerating from, none to cancel.
        std::function<QCoro::Task<std::optional<int>>(int firmCount)> chooseStart;
        // Brings the firm's card into view, when it is built.
        std::function<QCoro::Task<void>(qint64 firmId)> showFirm;
        std::function<QCoro::Task<void>(std::chrono::milliseconds)> wait;
    };

    static constexpr std::chrono::milliseconds kPauseAfterFirm{100};

    // Hooks left empty: no dialog (cancel), no scrolling, the awaited delay of the platform.
    static QCoro::Task<void> run(QPointer<GroupKpGenerationState> state, Hooks hooks);

    // The model's proposal, or why there is none; never throws.
    static QCoro::Task<GroupKpGenerationState::ModelOutcome>
    generateUniqueKpContent(QPointer<GroupKpGenerationState> state, QString filledTemplate, Firm firm);

private:
    // Where the firm loop starts, and whether firms with a proposal are passed over.
    struct Start {
        int position = 0;
        bool skipMode = true;
    };
    // What the closing message tells.
    struct Tally {
        // The account the run started in.
        quint64 epoch = 0;
        int generated = 0;
        int skipped = 0;
        int failed = 0;
        // Firms whose proposal changed while the model wrote theirs: the newer text stays.
        int kept = 0;
        QString firstError;
        void noteFailure(const QString &error)
        {
            if (++failed == 1)
                firstError = error;
        }
    };

    using Change = FirmDao::Change;
    // What a firm's call gave: stored only over the proposal the firm had when it was read.
    struct Answer {
        Firm firm;
        QString text;
        QString label;
        // The firm was stored when the run read it.
        bool known = true;
    };

    // Loads the firms and, when all have a proposal, asks where to start; none when the run
    // does not go on (its reason told, or the state gone).
    static QCoro::Task<std::optional<Start>> prepare(QPointer<GroupKpGenerationState> state, const Hooks &hooks);
    static void begin(GroupKpGenerationState &state);
    // The firm loop, from the start to the end of the list, a stop or an error.
    static QCoro::Task<void> generateAll(QPointer<GroupKpGenerationState> state, const Hooks &hooks, Start start);
    // One firm: its proposal asked for and stored. False when the run is over (the state
    // gone or the run ended); true to go on with the next firm.
    static QCoro::Task<bool> generateFor(QPointer<GroupKpGenerationState> state, const Hooks &hooks, const Firm &firm,
                                         Tally &tally, FirmDao &firmDao);
    // The template filled with the firm's data; none when the firm's data cannot fill it.
    static std::optional<QString> fillTemplate(GroupKpGenerationState &state, const Firm &firm, Tally &tally);
    // Only the proposal and its label are written, on the firm as it is stored then.
    static QCoro::Task<Change> storeAnswer(const Answer &answer, const Tally &tally, FirmDao &firmDao);
    static QCoro::Task<bool> storeProposal(QPointer<GroupKpGenerationState> state, const Hooks &hooks,
                                           const Answer &answer, bool fromModel, Tally &tally, FirmDao &firmDao);
    static QCoro::Task<void> endForRateLimit(QPointer<GroupKpGenerationState> state, const Answer &answer,
                                             bool keepStored, const QString &notice, const Tally &tally,
                                             FirmDao &firmDao);
    static void postCompleted(GroupKpGenerationState &state, const Tally &tally);
    static void postStopped(GroupKpGenerationState &state, const Tally &tally);
};

} // namespace quillora
