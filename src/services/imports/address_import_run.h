#pragma once

#include "data/email_group_dao.h"
#include "models/email_group.h"
#include "platform/clock.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace quillora {

// What an import tells the page when it ends. error is set when the database work failed:
// the address base then took none of the list, whatever the counts reached.
struct AddressImportResult {
    int added = 0;
    int skipped = 0;
    std::optional<QString> error;
};

// One run of an address list import: feeds the candidates to the address base, counts what
// it adds and skips, and keeps the log shown while it runs.
class AddressImportRun {
public:
    AddressImportRun(QStringList candidates, std::optional<EmailGroup> group);

    // Set from the start of the run; cleared again only by a failure.
    bool isImporting() const { return m_importing; }
    int processed() const { return m_processed; }
    int total() const { return m_total; }
    int added() const { return m_added; }
    int skipped() const { return m_skipped; }
    const QStringList &log() const { return m_log; }
    const std::optional<EmailGroup> &group() const { return m_group; }
    AddressImportResult result() const { return {m_added, m_skipped, m_error}; }

    // processed ÷ total, 0 while total is below 1.
    double fraction() const;
    // "Обработано: 3/4 (75.0%)".
    QString progressText() const;

    // Takes the events one at a time and calls onChange after each change of the counts or
    // the log; a false answer (the viewer has gone) ends the run without taking more.
    static QCoro::Task<void> run(std::shared_ptr<AddressImportRun> self, EmailGroupDao dao,
                                 std::function<bool()> onChange);

    // "2025-03-01 14:05:09.407", three more digits when the microseconds are not zero.
    static QString logStamp(Clock::TimePoint moment);

private:
    void addLog(const QString &message);

    QStringList m_candidates;
    std::optional<EmailGroup> m_group;
    bool m_importing = false;
    int m_processed = 0;
    int m_total = 0;
    int m_added = 0;
    int m_skipped = 0;
    std::optional<QString> m_error;
    QStringList m_log;
};

} // namespace quillora
