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
// firms. When the state goes (the screen was closed), the firm whose answer is awaited is
// still stored, and the run then ends without touching anything else.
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
};

} // namespace quillora
