/*
 * Keeps the counters and log of one address import, and run drives them. run pulls events one at a
 * time from the async generator returned by dao.importEmailsToGroup; each event is a record
 * holding "added", "email" and "reason". run counts and logs each event, then calls onChange so
 * the viewer can redraw. Any exception is caught and stored as m_error. self is a shared_ptr so
 * the object outlives every suspension of the coroutine.
 */
#include "services/imports/address_import_run.h"

#include "platform/app_error.h"

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

QString textOf(const RecordMap &event, const QString &key)
{
    // An empty string when the key is missing or does not hold a string.
    const Value *value = event.find(key);
    return value && value->isString() ? value->toString() : QString();
}

} // namespace

AddressImportRun::AddressImportRun(QStringList candidates, std::optional<EmailGroup> group)
    : m_candidates(std::move(candidates)), m_group(std::move(group))
{
}

double AddressImportRun::fraction() const
{
    // Without the guard a total of 0 would divide by zero; with processed 3 and total 4 the result
    // is 0.75.
    return m_total < 1 ? 0.0 : double(m_processed) / double(m_total);
}

QString AddressImportRun::progressText() const
{
    const QString percent = m_total < 1 ? u"0"_s : QString::number(fraction() * 100.0, 'f', 1);
    return u"Обработано: %1/%2 (%3%)"_s.arg(m_processed).arg(m_total).arg(percent);
}

QString AddressImportRun::logStamp(Clock::TimePoint moment)
{
    QString stamp = Clock::timestamp(moment);
    // The 'T' between date and time becomes a space for the log.
    stamp.replace(u'T', u' ');
    return stamp;
}

void AddressImportRun::addLog(const QString &message)
{
    m_log.append(u"["_s + logStamp(Clock::now()) + u"] "_s + message);
}

QCoro::Task<void> AddressImportRun::run(std::shared_ptr<AddressImportRun> self, EmailGroupDao dao,
                                        std::function<bool()> onChange)
{
    self->m_importing = true;
    self->m_total = int(self->m_candidates.size());
    const QString groupName = self->m_group ? self->m_group->name : u"Без группы"_s;
    self->addLog(u"Начало импорта %1 email адресов в группу \"%2\""_s.arg(self->m_total).arg(groupName));
    // A false answer ends the run before the address base is touched.
    if (!onChange())
        co_return;

    try {
        std::optional<qint64> groupId;
        if (self->m_group) {
            // A group without a positive id throws inside the try, so it is reported through
            // m_error like a database failure and no address is sent; without a group, groupId
            // stays empty.
            if (!self->m_group->id || *self->m_group->id <= 0)
                throw AppError(u"у группы нет идентификатора"_s);
            groupId = self->m_group->id;
        }
        QCoro::AsyncGenerator<RecordMap> events = dao.importEmailsToGroup(self->m_candidates, groupId);
        auto it = co_await events.begin();
        while (it != events.end()) {
            const RecordMap &event = *it;
            const Value *added = event.find(u"added"_s);
            const QString email = textOf(event, u"email"_s);
            // Only a boolean true counts as added; a missing or non-boolean "added" counts the
            // event as skipped.
            if (added && added->isBool() && added->toBool()) {
                ++self->m_added;
                self->addLog(u"✓ Добавлен: "_s + email);
            } else {
                ++self->m_skipped;
                self->addLog(u"↷ Пропущен (дубликат или неверный формат): "_s + email + u" - Причина: "_s
                             + textOf(event, u"reason"_s));
            }
            ++self->m_processed;
            // Ending here also skips the closing log line and the final onChange call.
            if (!onChange())
                co_return;
            co_await ++it;
        }
        self->addLog(u"Импорт завершен. Сохранение данных..."_s);
    } catch (const std::exception &failure) {
        // The counts keep the values they reached before the failure.
        self->m_error = errorText(failure);
        self->addLog(u"ОШИБКА: "_s + *self->m_error);
        self->m_importing = false;
    }
    // Called after success and after failure alike; its answer no longer matters.
    onChange();
}

} // namespace quillora
