#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

namespace quillora {

// One message per person within one send: addresses that fold to the same text
// (EmailAddress::fold: letter case, blanks around) are one recipient, mailed at the first
// spelling met; the others are passed over as repeats.
class DistinctRecipients {
public:
    struct Repeat {
        qsizetype index = 0;      // the repeat's position in the list
        qsizetype firstIndex = 0; // the position of the spelling that is mailed
    };

    static DistinctRecipients of(const QStringList &emails);
    // The same, worked out on a thread of the pool: folding and hashing 100k addresses holds
    // a thread for about 50 ms, too long for the window's.
    static QCoro::Task<DistinctRecipients> away(QStringList emails);

    // Positions of the addresses to mail, in list order.
    QList<qsizetype> kept;
    QList<Repeat> repeats;

    // The log line of a repeat passed over.
    static QString repeatLine(const QString &repeat, const QString &first);
};

} // namespace quillora
