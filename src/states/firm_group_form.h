#pragma once

#include "models/firm_group.h"

#include <QString>

#include <optional>

namespace quillora {

// The new firm group that a create dialog's two fields describe.
class FirmGroupForm {
public:
    static const QString kEmptyNameMessage;

    // Name and description trimmed, no description when it is empty, both time stamps now.
    // Nothing when the trimmed name is empty.
    static std::optional<FirmGroup> newGroup(const QString &name, const QString &description,
                                             std::optional<qint64> userId);
};

} // namespace quillora
