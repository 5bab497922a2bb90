/*
 * Holds the screen state for generating commercial proposals by firm group. It keeps the groups
 * and templates, the ticked selection persisted in SettingsStore, the firms of the ticked groups
 * with their variant slots, and the timing fields behind the per-firm progress. loadData fills it
 * once, and loadFirmsFromSelectedGroups refreshes the firm list after each selection change.
 * GroupGenerationRun drives generate, replaceFirm and the timers through the public fields. Single
 * variants and user edits are stored through FirmDao with the account epoch and the text read
 * beforehand, and changes are announced through the changed and notice signals. Coroutines hold a
 * QPointer to this object and stop after any await that outlived it.
 */
#include "states/group_kp_generation_state.h"

#include "models/value.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/folders.h"
#include "platform/settings_store.h"
#include "services/model/browser_preview.h"
#include "services/model/llm_service.h"
#include "services/mail/template_processor.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QPointer>
#include <QSaveFile>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// While a firm awaits the model, its progress is re-estimated five times a second.
constexpr std::chrono::milliseconds kProgressInterval{200};

// The default generator. Each absent optional firm field is sent as an empty string, alongside the
// filled template.
QCoro::Task<RecordMap> askModel(const Firm &firm, QString filledTemplate)
{
    LLMService::ProposalArguments arguments;
    arguments.address = firm.address.value_or(QString());
    arguments.city = firm.city.value_or(QString());
    arguments.companyName = firm.name;
    arguments.description = firm.description.value_or(QString());
    arguments.email = firm.email.value_or(QString());
    arguments.phone = firm.phone.value_or(QString());
    arguments.rubrics = firm.rubrics.value_or(QString());
    arguments.htmlTemplate = std::move(filledTemplate);
    arguments.website = firm.website.value_or(QString());
    co_return co_await LLMService::generateCommercialProposal(std::move(arguments));
}

} // namespace

// Settings keys for the persisted selection; loadData and the save methods use the same keys.
QString GroupKpGenerationState::selectedGroupIdsKey() { return u"group_kp_selected_group_ids"_s; }
QString GroupKpGenerationState::selectedTemplateIdKey() { return u"group_kp_selected_template_id"_s; }
QString GroupKpGenerationState::lastGeneratedFirmIdKey() { return u"group_kp_last_generated_firm_id"_s; }
QString GroupKpGenerationState::generatedByLabel() { return u"AI Generated"_s; }
// Slots count from 0 but labels from 1: slot 2 gives "AI Variant 3".
QString GroupKpGenerationState::variantLabel(int slot) { return u"AI Variant "_s + QString::number(slot + 1); }
QString GroupKpGenerationState::templateLabel() { return u"Шаблон (нейросеть не ответила)"_s; }

GroupKpGenerationState::ModelOutcome GroupKpGenerationState::readOutcome(const RecordMap &result)
{
    const Value *success = result.find(u"success"_s);
    const Value *proposal = result.find(u"proposal"_s);
    const Value *fallback = result.find(u"fallback"_s);
    const Value *error = result.find(u"error"_s);
    // Only a success flag of true with a string proposal, and no fallback marked true, yields a
    // proposal. Anything else is a failure.
    const bool fellBack = fallback && fallback->isBool() && fallback->toBool();
    if (success && success->isBool() && success->toBool() && proposal && proposal->isString() && !fellBack)
        return {proposal->toString(), QString()};
    // The error text, or a fixed reason when the reply carries none, is kept for every failure,
    // rate limits included.
    QString reason = error && error->isString() ? error->toString() : QString();
    if (reason.isEmpty())
        reason = u"нейросеть не вернула текст КП"_s;
    // Only a rate-limited reply carries a notice; GroupGenerationRun ends its run on one.
    if (LLMService::isRateLimited(result))
        return {std::nullopt, reason, LLMService::rateLimitNotice(result)};
    return {std::nullopt, reason};
}

GroupKpGenerationState::GroupKpGenerationState(QObject *parent)
    : QObject(parent)
    , m_generator(askModel)
{
    // The per-firm timer repeats while a model call runs. The highlight timer fires once and
    // clears the highlighted firm.
    m_perFirmTimer.setInterval(kProgressInterval);
    connect(&m_perFirmTimer, &QTimer::timeout, this, &GroupKpGenerationState::tick);
    m_highlightTimer.setSingleShot(true);
    connect(&m_highlightTimer, &QTimer::timeout, this, [this] {
        highlightedFirmId.reset();
        Q_EMIT changed();
    });
}

GroupKpGenerationState::~GroupKpGenerationState()
{
    m_perFirmTimer.stop();
}

QCoro::Task<RecordMap> GroupKpGenerationState::generate(const Firm &firm, const QString &filledTemplate) const
{
    // The generator is copied into the coroutine frame, so a suspended call keeps its own copy
    // even if m_generator is reassigned.
    Generator generator = m_generator;
    co_return co_await generator(firm, filledTemplate);
}

bool GroupKpGenerationState::hasProposal(const Firm &firm)
{
    // An empty string counts as no proposal, the same as an absent one.
    return firm.commercialProposal && !firm.commercialProposal->isEmpty();
}

QCoro::Task<void> GroupKpGenerationState::loadData()
{
    QPointer<GroupKpGenerationState> self(this);
    isLoading = true;
    Q_EMIT changed();
    try {
        // Groups, then templates, then the model config are awaited one after another; a closed
        // screen stops the load after each.
        QList<FirmGroup> loadedGroups = co_await firmDao.getAllGroupsWithCounts();
        if (!self)
            co_return;
        QList<EmailTemplate> loadedTemplates = co_await templateDao.getAllTemplates();
        if (!self)
            co_return;
        QString model;
        // A config that cannot be loaded only leaves llmModel empty and does not fail the whole
        // load.
        try {
            const LLMConfig config = co_await LLMService::loadConfig();
            model = config.model;
        } catch (const std::exception &) {
            model.clear();
        }
        if (!self)
            co_return;
        llmModel = model;

        // Saved group ids are parsed after trimming, kept only if still among the loaded groups,
        // and deduplicated. For example, saved " 7", "7", "x" and "99" with groups 7 and 8 give
        // [7].
        QSet<qint64> known;
        for (const FirmGroup &group : loadedGroups)
            if (group.id)
                known.insert(*group.id);
        selectedGroupIds.clear();
        for (const QString &text : SettingsStore::getStringList(selectedGroupIdsKey()).value_or(QStringList())) {
            bool ok = false;
            const qint64 id = text.trimmed().toLongLong(&ok);
            if (ok && known.contains(id) && !selectedGroupIds.contains(id))
                selectedGroupIds.append(id);
        }
        // The saved template id is matched against the loaded templates; a template no longer
        // listed leaves none selected.
        selectedTemplate.reset();
        if (const std::optional<qint64> templateId = SettingsStore::getInt(selectedTemplateIdKey())) {
            for (const EmailTemplate &candidate : loadedTemplates) {
                if (candidate.id == templateId) {
                    selectedTemplate = candidate;
                    break;
                }
            }
        }
        lastGeneratedFirmId = SettingsStore::getInt(lastGeneratedFirmIdKey());
        // Groups and templates are published together, with isLoading cleared, before the firms
        // are read.
        groups = loadedGroups;
        templates = loadedTemplates;
        isLoading = false;
        Q_EMIT changed();

        if (!selectedGroupIds.isEmpty()) {
            co_await loadFirmsFromSelectedGroups();
            if (!self)
                co_return;
            // A saved last generated firm is highlighted for 2.5 seconds once the firms are in.
            if (lastGeneratedFirmId)
                highlightFor(*lastGeneratedFirmId, std::chrono::milliseconds(2500));
        }
    } catch (const std::exception &error) {
        // Any failure clears isLoading and is reported through notice instead of being thrown.
        if (!self)
            co_return;
        isLoading = false;
        Q_EMIT changed();
        Q_EMIT notice(u"Ошибка загрузки данных: "_s + errorText(error), Notice::Error);
    }
}

QCoro::Task<void> GroupKpGenerationState::loadFirmsFromSelectedGroups()
{
    QPointer<GroupKpGenerationState> self(this);
    // With no ticked group the list is emptied without reading the store.
    if (selectedGroupIds.isEmpty()) {
        setFirms({});
        Q_EMIT changed();
        co_return;
    }
    // The ids are copied because selectedGroupIds can change while a group's firms are awaited.
    const QList<qint64> ids = selectedGroupIds;
    QList<Firm> gathered;
    // Firms come in the order of the ticked groups, each group's firms in the order the store
    // returns them.
    for (const qint64 id : ids) {
        QList<Firm> groupFirms = co_await firmDao.getFirmsByGroupId(id);
        if (!self)
            co_return;
        if (gathered.isEmpty())
            gathered = std::move(groupFirms);
        else
            gathered.append(groupFirms);
    }
    // setFirms bumps the list version and forgets the changed-firm marks, since the whole list is
    // new.
    setFirms(std::move(gathered));
    // Slots are created only for firms that have none yet, so variants made earlier survive a
    // reload. Slot 0 starts as the stored proposal.
    for (const Firm &firm : std::as_const(firms)) {
        if (!firm.id || kpVariants.contains(*firm.id))
            continue;
        std::optional<QString> first;
        if (hasProposal(firm))
            first = firm.commercialProposal;
        kpVariants.insert(*firm.id, {first, std::nullopt, std::nullopt});
    }
    Q_EMIT changed();
}

QCoro::Task<void> GroupKpGenerationState::setGroupTicked(qint64 groupId, bool ticked)
{
    QPointer<GroupKpGenerationState> self(this);
    // Ticking twice does not duplicate the id, and unticking removes every copy.
    if (ticked && !selectedGroupIds.contains(groupId))
        selectedGroupIds.append(groupId);
    else if (!ticked)
        selectedGroupIds.removeAll(groupId);
    Q_EMIT changed();
    // The selection is saved before the firms reload.
    co_await saveSelectionState();
    if (!self)
        co_return;
    co_await loadFirmsFromSelectedGroups();
}

QCoro::Task<void> GroupKpGenerationState::selectAllGroups()
{
    QPointer<GroupKpGenerationState> self(this);
    // The new selection follows the order of groups and leaves out groups without an id.
    selectedGroupIds.clear();
    for (const FirmGroup &group : std::as_const(groups))
        if (group.id)
            selectedGroupIds.append(*group.id);
    Q_EMIT changed();
    co_await saveSelectionState();
    if (!self)
        co_return;
    co_await loadFirmsFromSelectedGroups();
}

void GroupKpGenerationState::clearAllGroups()
{
    selectedGroupIds.clear();
    // The list is emptied at once, without a store read.
    setFirms({});
    Q_EMIT changed();
    saveSelectionState();
}

void GroupKpGenerationState::chooseTemplate(qint64 templateId)
{
    // An id not among the templates leaves the previous choice in place, though the selection is
    // still saved.
    for (const EmailTemplate &candidate : std::as_const(templates)) {
        if (candidate.id == templateId) {
            selectedTemplate = candidate;
            break;
        }
    }
    Q_EMIT changed();
    saveSelectionState();
}

QCoro::Task<void> GroupKpGenerationState::saveSelectionState()
{
    try {
        QStringList ids;
        for (const qint64 id : std::as_const(selectedGroupIds))
            ids << QString::number(id);
        SettingsStore::setStringList(selectedGroupIdsKey(), ids);
        // A template is saved only when one is selected and has an id; otherwise the stored id is
        // left as it was.
        if (selectedTemplate && selectedTemplate->id)
            SettingsStore::setInt(selectedTemplateIdKey(), *selectedTemplate->id);
    } catch (const std::exception &error) {
        // Settings errors are printed, not raised, so a failed save does not stop the caller.
        Console::print(u"Error saving selection state: "_s + errorText(error));
    }
    co_return;
}

QCoro::Task<void> GroupKpGenerationState::saveLastGeneratedFirmId(qint64 firmId)
{
    try {
        SettingsStore::setInt(lastGeneratedFirmIdKey(), firmId);
    } catch (const std::exception &error) {
        Console::print(u"Error saving last generated firm id: "_s + errorText(error));
    }
    co_return;
}

void GroupKpGenerationState::startPerFirmTimer()
{
    currentFirmStartTime = std::chrono::steady_clock::now();
    // Progress restarts at 0 for each firm.
    currentFirmProgress = 0;
    m_perFirmTimer.start();
}

void GroupKpGenerationState::stopPerFirmTimer()
{
    m_perFirmTimer.stop();
    // Progress is set to 1 when the call ends, whatever its result.
    currentFirmProgress = 1;
}

void GroupKpGenerationState::tick()
{
    // With an average known, progress is elapsed time over the average, capped at 0.95: 6 s into a
    // 10 s average gives 0.6. Without an average it creeps up 0.03 per tick, to at most 0.9.
    if (averageGenerationSeconds > 0 && currentFirmStartTime) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - *currentFirmStartTime).count();
        currentFirmProgress = std::clamp(elapsed / averageGenerationSeconds, 0.0, 0.95);
    } else {
        currentFirmProgress = std::clamp(currentFirmProgress + 0.03, 0.0, 0.9);
    }
    Q_EMIT progressChanged();
}

void GroupKpGenerationState::recordGenerationDuration()
{
    // Without a start time the duration counts as zero.
    const auto start = currentFirmStartTime.value_or(std::chrono::steady_clock::now());
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    generationDurations.append(static_cast<double>(micros) / 1000000.0);
    double sum = 0;
    for (const double seconds : std::as_const(generationDurations))
        sum += seconds;
    // The plain mean of every duration recorded since the list was last cleared: 4 s and 8 s give
    // 6 s.
    averageGenerationSeconds = sum / static_cast<double>(generationDurations.size());
}

std::optional<qint64> GroupKpGenerationState::jumpTarget() const
{
    // The saved last generated firm wins when it is in the current list. Otherwise the search
    // falls back to the newest dated firm with a proposal.
    if (lastGeneratedFirmId) {
        for (const Firm &firm : firms)
            if (firm.id == lastGeneratedFirmId)
                return lastGeneratedFirmId;
    }
    return findLastGeneratedFirmId();
}

std::optional<qint64> GroupKpGenerationState::findLastGeneratedFirmId() const
{
    std::optional<qint64> best;
    QDateTime bestTime;
    for (const Firm &firm : firms) {
        if (!hasProposal(firm) || !firm.updatedAt || !firm.id)
            continue;
        // Only timestamps that parse as ISO dates with milliseconds are compared; others are
        // skipped.
        const QDateTime time = QDateTime::fromString(*firm.updatedAt, Qt::ISODateWithMs);
        if (!time.isValid())
            continue;
        // On equal times the firm earlier in the list stays.
        if (!best || time > bestTime) {
            best = firm.id;
            bestTime = time;
        }
    }
    return best;
}

void GroupKpGenerationState::highlightFor(qint64 firmId, std::chrono::milliseconds duration)
{
    highlightedFirmId = firmId;
    Q_EMIT changed();
    // Restarting the single-shot timer lets a newer highlight run its full time instead of being
    // cut short by an older one.
    m_highlightTimer.start(duration);
}

QString GroupKpGenerationState::formatDateTime(const QDateTime &moment)
{
    return moment.toString(u"dd.MM.yyyy HH:mm:ss"_s);
}

QString GroupKpGenerationState::remainingText(double averageSeconds, double progress)
{
    if (averageSeconds <= 0)
        return u"ожидание нейросети..."_s;
    // Remaining seconds are rounded up: a 10 s average at progress 0.62 gives ~4.
    const double remaining = std::ceil(averageSeconds * (1.0 - progress));
    return u"~"_s + QString::number(static_cast<qint64>(remaining)) + u" сек до готовности"_s;
}

bool GroupKpGenerationState::isVariantFilled(qint64 firmId, int slot) const
{
    return variantText(firmId, slot).has_value();
}

std::optional<QString> GroupKpGenerationState::variantText(qint64 firmId, int slot) const
{
    const auto it = kpVariants.constFind(firmId);
    // An unknown firm or a slot outside the firm's list gives none, the same as an empty slot.
    if (it == kpVariants.constEnd() || slot < 0 || slot >= it->size())
        return std::nullopt;
    return it->at(slot);
}

void GroupKpGenerationState::setSlot(QList<std::optional<QString>> &entries, int slot, const QString &text)
{
    // Pads the list to at least three entries and past the requested slot: slot 4 on an empty list
    // gives five entries, with the last one set.
    while (entries.size() < 3 || entries.size() <= slot)
        entries.append(std::nullopt);
    entries[slot] = text;
}

void GroupKpGenerationState::replaceFirm(const Firm &firm)
{
    // Only the first listed firm with the same id is replaced; a firm not in the list is still
    // marked changed.
    for (Firm &entry : firms) {
        if (entry.id == firm.id) {
            entry = firm;
            break;
        }
    }
    if (firm.id)
        markFirmChanged(*firm.id);
}

void GroupKpGenerationState::setFirms(QList<Firm> list)
{
    firms = std::move(list);
    ++m_firmsVersion;
    m_changedFirmIds.clear();
}

void GroupKpGenerationState::setVariantSlots(qint64 firmId, QList<std::optional<QString>> entries)
{
    // Replaces the firm's whole slot list, not a single slot.
    kpVariants.insert(firmId, std::move(entries));
    markFirmChanged(firmId);
}

QCoro::Task<std::optional<QString>> GroupKpGenerationState::generateKpVariant(Firm firm, int slot)
{
    QPointer<GroupKpGenerationState> self(this);
    // A firm without an id cannot be stored, so nothing is asked of the model.
    if (!firm.id)
        co_return std::nullopt;
    const qint64 firmId = *firm.id;
    // What the variant may replace: a text stored meanwhile (typed in the editor, stored by a
    // run) is newer and stays.
    const quint64 epoch = firmDao.accountEpoch();
    // before is the proposal the store must still hold when the answer is written. If it is absent
    // the model still runs, and the store step then fails as not found.
    const std::optional<QString> before = firmDao.storedProposal(firmId);
    if (before)
        firm.commercialProposal = *before;
    // One variant per firm at a time: a second request while one is running is refused with a
    // warning.
    if (generatingVariant.value(firmId).has_value()) {
        Q_EMIT notice(u"Подождите, КП уже генерируется"_s, Notice::Warning);
        co_return std::nullopt;
    }
    generatingVariant.insert(firmId, slot);
    markFirmChanged(firmId);
    Q_EMIT changed();
    // Clears the busy mark and announces it; the success path clears the mark inline instead.
    const auto endGenerating = [this, firmId] {
        generatingVariant.insert(firmId, std::nullopt);
        markFirmChanged(firmId);
        Q_EMIT changed();
    };
    try {
        if (!selectedTemplate)
            throw AppError(u"Шаблон не выбран"_s);
        const QString filled = TemplateProcessor::processHtmlTemplate(selectedTemplate->htmlContent, firm);
        // Only the start time is set, not the per-firm timer, so the duration still reaches the
        // shared average.
        currentFirmStartTime = std::chrono::steady_clock::now();
        const RecordMap result = co_await generate(firm, filled);
        // The screen was left: the answer is dropped, nothing is stored.
        if (!self)
            co_return std::nullopt;
        recordGenerationDuration();
        const ModelOutcome outcome = readOutcome(result);
        // The firm as listed now: a proposal stored meanwhile counts too.
        bool hadProposal = hasProposal(firm);
        for (const Firm &entry : std::as_const(firms))
            if (entry.id == firmId)
                hadProposal = hadProposal || hasProposal(entry);
        if (!outcome.proposal && hadProposal) {
            endGenerating();
            // Refused with 429, the user learns when to try again, as a run tells it.
            Q_EMIT notice(outcome.rateLimitNotice.value_or(u"Ошибка генерации варианта: "_s + outcome.error), Notice::Error);
            co_return std::nullopt;
        }
        // Without a model proposal, a firm that had none receives the filled template under the
        // template label.
        const QString text = outcome.proposal.value_or(filled);
        const QString label = outcome.proposal ? variantLabel(slot) : templateLabel();
        if (!before)
            throw AppError(u"фирма «"_s + firm.name + u"» не найдена — возможно, она удалена"_s);
        // firmDao is the state's: the state is checked above, and no wait comes in between.
        const FirmDao::Change change = co_await firmDao.storeGeneratedProposal(epoch, firmId, firm.createdAt, *before, text, label);
        if (!self)
            co_return std::nullopt;
        // Missing and OtherAccount are thrown to the catch below and end as an error notice.
        if (change == FirmDao::Change::Missing)
            throw AppError(u"фирма «"_s + firm.name + u"» не найдена — возможно, она удалена"_s);
        if (change == FirmDao::Change::OtherAccount)
            throw AppError(u"аккаунт сменился, пока шла генерация: вариант не сохранён"_s);
        // Superseded: the newer stored firm is shown and the variant is dropped.
        if (change == FirmDao::Change::Superseded) {
            if (const std::optional<Firm> current = firmDao.storedFirm(firmId))
                replaceFirm(*current);
            endGenerating();
            Q_EMIT notice(u"Вариант не сохранён: пока шла генерация, КП фирмы изменилось — оставлено более новое"_s,
                          Notice::Warning);
            co_return std::nullopt;
        }
        // On success the slot gets the text, the firm is marked last generated and highlighted,
        // and the busy mark is cleared, all before one changed signal.
        const Firm stored = firmDao.storedFirm(firmId).value_or(firm);
        QList<std::optional<QString>> entries = kpVariants.value(firmId);
        setSlot(entries, slot, text);
        setVariantSlots(firmId, entries);
        lastGeneratedFirmId = firmId;
        highlightedFirmId = firmId;
        generatingVariant.insert(firmId, std::nullopt);
        replaceFirm(stored);
        Q_EMIT changed();
        // A stored template is reported as a warning, with the rate-limit notice added when the
        // refusal was one.
        if (!outcome.proposal)
            Q_EMIT notice(u"Нейросеть не ответила ("_s + outcome.error + u"), сохранён заполненный шаблон"_s
                              + (outcome.rateLimitNotice ? u". "_s + *outcome.rateLimitNotice : QString()),
                          Notice::Warning);
        co_await saveLastGeneratedFirmId(firmId);
        if (!self)
            co_return std::nullopt;
        co_return text;
    } catch (const std::exception &error) {
        // Every failure, the thrown store results included, is printed; the screen is told only
        // while it exists.
        Console::print(u"Error generating variant: "_s + errorText(error));
        if (!self)
            co_return std::nullopt;
        endGenerating();
        Q_EMIT notice(u"Ошибка генерации варианта: "_s + errorText(error), Notice::Error);
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<Firm>> GroupKpGenerationState::saveEditedProposal(Firm firm, QString html,
                                                                            std::optional<int> variantIndex)
{
    QPointer<GroupKpGenerationState> self(this);
    try {
        if (!firm.id)
            throw AppError(u"фирма «"_s + firm.name + u"» не найдена — возможно, она удалена"_s);
        // The text with the label it was edited under: the rest of the firm as it is stored
        // now, not as the editor got it.
        const FirmDao::Change change =
            co_await firmDao.storeOwnProposal(firmDao.accountEpoch(), *firm.id, html, firm.proposalGeneratedBy);
        if (!self)
            co_return std::nullopt;
        // Any result but Applied is reported as the firm not found, a changed account included.
        if (change != FirmDao::Change::Applied)
            throw AppError(u"фирма «"_s + firm.name + u"» не найдена — возможно, она удалена"_s);
        // If the store cannot return the firm, a copy of the edited firm with the new text and the
        // current timestamp is shown.
        const Firm stored = firmDao.storedFirm(*firm.id).value_or(firm.copyWith(Clock::timestamp(), html));
        replaceFirm(stored);
        if (firm.id) {
            // Saving the main text resets the firm's slots to that text alone, and only if it had
            // slots; saving a variant replaces just that slot.
            if (!variantIndex) {
                if (kpVariants.contains(*firm.id))
                    setVariantSlots(*firm.id, {html});
            } else {
                QList<std::optional<QString>> entries = kpVariants.value(*firm.id);
                setSlot(entries, *variantIndex, html);
                setVariantSlots(*firm.id, entries);
            }
        }
        Q_EMIT changed();
        Q_EMIT notice(u"Текст КП обновлён"_s, Notice::Success);
        co_return stored;
    } catch (const std::exception &error) {
        Console::print(u"Error saving edited KP: "_s + errorText(error));
        if (self)
            Q_EMIT notice(u"Ошибка сохранения: "_s + errorText(error), Notice::Error);
    }
    co_return std::nullopt;
}

QCoro::Task<EmailTemplate> GroupKpGenerationState::updateTemplate(EmailTemplate original, QString name,
                                                                 QString subject, QString htmlContent)
{
    QPointer<GroupKpGenerationState> self(this);
    const EmailTemplate updated = original.copyWith(name, subject, htmlContent, Clock::timestamp());
    const int changedRows = co_await templateDao.updateTemplate(updated);
    // Zero changed rows means no such template: this throws before the lists are touched.
    if (changedRows == 0)
        throw AppError(u"шаблон не найден"_s);
    // With the screen gone, the stored template is still returned.
    if (!self)
        co_return updated;
    // The list is edited as a copy and assigned back. The selected template follows the update
    // when it is the same one.
    QList<EmailTemplate> replaced = templates;
    for (EmailTemplate &entry : replaced)
        if (entry.id == updated.id)
            entry = updated;
    templates = replaced;
    if (selectedTemplate && selectedTemplate->id == updated.id)
        selectedTemplate = updated;
    Q_EMIT changed();
    co_return updated;
}

QCoro::Task<QString> GroupKpGenerationState::writeTemplatePreview(EmailTemplate emailTemplate)
{
    // The template id names the file, so a template without one cannot be previewed.
    if (!emailTemplate.id)
        throw AppError(u"у шаблона нет номера"_s);
    // Reading a big template as a browser does takes seconds: never on the window's thread.
    const QString document = co_await QtConcurrent::run(&BrowserPreview::document, emailTemplate.htmlContent);
    const QString folder = Folders::documentsPath();
    QDir().mkpath(folder);
    // One file per template, overwritten on each preview: template 12 writes
    // template_preview_12.html in the documents folder.
    const QString path = QDir(folder).filePath(u"template_preview_"_s + QString::number(*emailTemplate.id) + u".html"_s);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an earlier preview in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw AppError(u"не удалось записать файл "_s + path + u": "_s + file.errorString());
    // The file is made private before any content is written.
    Folders::makePrivate(file);
    file.write(document.toUtf8());
    if (!file.commit())
        throw AppError(u"не удалось записать файл "_s + path + u": "_s + file.errorString());
    co_return path;
}

} // namespace quillora
