/*
 * Builds a new firm group record from the dialog's text, or nothing when the name is only blanks.
 */
#include "states/firm_group_form.h"

#include "platform/clock.h"

namespace quillora {

using namespace Qt::StringLiterals;

const QString FirmGroupForm::kEmptyNameMessage = u"Название группы не может быть пустым"_s;

std::optional<FirmGroup> FirmGroupForm::newGroup(const QString &name, const QString &description,
                                                 std::optional<qint64> userId)
{
    const QString trimmedName = name.trimmed();
    // A name of blanks, e.g. "   ", gives nothing, and no id is set on the record here.
    if (trimmedName.isEmpty())
        return std::nullopt;
    const QString trimmedDescription = description.trimmed();
    FirmGroup group;
    group.name = trimmedName;
    // A description made only of blanks stays unset instead of becoming an empty string.
    if (!trimmedDescription.isEmpty())
        group.description = trimmedDescription;
    group.userId = userId;
    group.createdAt = Clock::timestamp();
    group.updatedAt = Clock::timestamp();
    return group;
}

} // namespace quillora
