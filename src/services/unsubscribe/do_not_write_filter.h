#pragma once

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

namespace quillora {

// The do-not-write lists as one run of a send sees them: read once when the run starts, then
// asked per recipient without touching the database, so a run over a large group against
// large lists stays a pass over each. Addresses match in their folded form
// (EmailAddress::fold), whatever letter case either side was written in.
class DoNotWriteFilter {
public:
    enum class Verdict { Send, Blacklisted, BadAddress, Unsubscribed };

    // Lists nothing.
    DoNotWriteFilter() = default;
    // Its lists hold every listed address (freeing 100k of them takes tens of milliseconds):
    // the last filter to hold them lets them go on a thread of the pool, not the window's.
    ~DoNotWriteFilter();
    DoNotWriteFilter(const DoNotWriteFilter &) = default;
    DoNotWriteFilter(DoNotWriteFilter &&) noexcept = default;
    DoNotWriteFilter &operator=(const DoNotWriteFilter &) = default;
    DoNotWriteFilter &operator=(DoNotWriteFilter &&) noexcept = default;

    // Reads the unsubscribes (bad addresses: campaign id -1) and the blacklisted address rows.
    // Database failures arrive as exceptions.
    static QCoro::Task<DoNotWriteFilter> load();

    // Blacklist first, then the bad-address list (passed over when ignoreBad), then the
    // unsubscribes.
    Verdict verdict(const QString &email, bool ignoreBad = false) const;
    bool isBadAddress(const QString &email) const;

    // The log line of a skipped recipient, in the words every send uses.
    static QString skipLine(Verdict verdict, const QString &email);

private:
    QSet<QString> m_blacklisted;
    QSet<QString> m_badAddresses;
    QSet<QString> m_unsubscribed;
};

} // namespace quillora
