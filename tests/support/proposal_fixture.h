#pragma once

#include "models/firm.h"

#include <QString>

#include <optional>

// Records the proposal tests store before they drive the proposals page or its state.
namespace ProposalFixture {

qint64 storedFirm(const QString &name, std::optional<qint64> groupId = {}, std::optional<QString> proposal = {},
                  std::optional<QString> label = {});
qint64 storedGroup(const QString &name);
qint64 storedTemplate(const QString &name, const QString &html);
quillora::Firm firmById(qint64 id);

} // namespace ProposalFixture
