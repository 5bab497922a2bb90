/*
 * Splits a list of addresses into the positions to mail and the positions passed over as repeats,
 * matching addresses by their folded form. The split runs either directly on the caller's thread
 * or on a pool thread that a coroutine awaits. repeatLine builds the log text for one skipped
 * address.
 */
#include "services/mail/distinct_recipients.h"

#include "models/email_address.h"

#include <QCoro/QCoroFuture>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace quillora {

DistinctRecipients DistinctRecipients::of(const QStringList &emails)
{
    DistinctRecipients result;
    // Maps each folded form to the index where it first appeared. For example, if "A@x" and "a@x "
    // fold alike, index 0 is kept and index 1 becomes Repeat{1, 0}.
    QHash<QString, qsizetype> first;
    first.reserve(emails.size());
    for (qsizetype i = 0; i < emails.size(); ++i) {
        const QString folded = EmailAddress::fold(emails.at(i));
        const auto found = first.constFind(folded);
        if (found == first.cend()) {
            first.insert(folded, i);
            result.kept.append(i);
        } else {
            result.repeats.append(Repeat{i, found.value()});
        }
    }
    return result;
}

QCoro::Task<DistinctRecipients> DistinctRecipients::away(QStringList emails)
{
    // The future is named, not a temporary of the co_await: g++ 12 destroys a lambda
    // temporary of a co_await expression twice.
    QFuture<DistinctRecipients> working = QtConcurrent::run([emails = std::move(emails)] { return of(emails); });
    co_return co_await working;
}

QString DistinctRecipients::repeatLine(const QString &repeat, const QString &first)
{
    return u"Повтор адреса пропущен: "_s + repeat + u" (уже в списке как "_s + first + u")"_s;
}

} // namespace quillora
