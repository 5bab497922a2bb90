/*
 * Backs the commercial-proposal screen. It loads firms, groups and templates, asks the LLM service
 * for one firm's proposal or for a paced run over the shown firms, saves hand-typed proposals, and
 * rewraps stored ones into the reformat document. Generated and rewrapped texts are stored through
 * FirmDao with the account epoch and the proposal read before the work began, and the DAO's Change
 * answer decides whether the in-memory list takes the new text, shows the newer stored one, or
 * leaves it. m_firmsRevision is bumped whenever m_firms changes, and m_generatingFirmIds and
 * m_currentGeneratingFirmId mark firms in progress for the view. Each coroutine holds a QPointer
 * and stops touching members once the object is gone.
 */
#include "states/proposals_screen_state.h"

#include "data/email_template_dao.h"
#include "models/value.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/delay.h"
#include "services/model/llm_prompts.h"
#include "services/model/llm_service.h"
#include "services/model/proposal_reformatter.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <QPointer>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

void print(const QString &line)
{
    // Console lines of this screen carry a common prefix so they can be told apart from others.
    Console::print(u"[ProposalsScreen] "_s + line);
}

LLMService::ProposalArguments argumentsFor(const Firm &firm, std::optional<QString> templateHtml)
{
    // Absent optional firm fields become empty strings; the template HTML stays optional so the
    // service can tell "no template" apart.
    const auto text = [](const std::optional<QString> &value) { return value.value_or(QString()); };
    return {
        .address = text(firm.address),
        .city = text(firm.city),
        .companyName = firm.name,
        .description = text(firm.description),
        .email = text(firm.email),
        .phone = text(firm.phone),
        .rubrics = text(firm.rubrics),
        .htmlTemplate = std::move(templateHtml),
        .website = text(firm.website),
    };
}

QString resultText(const ProposalResult &result, const QString &key)
{
    // A missing key or a non-string value reads as an empty string.
    const Value *value = result.find(key);
    return value && value->isString() ? value->toString() : QString();
}

bool resultFlag(const ProposalResult &result, const QString &key)
{
    const Value *value = result.find(key);
    // Only a present boolean true counts; a missing key or another type is false.
    return value && value->isBool() && value->toBool();
}

// A proposal to store: the model's answer, never the filled template it fell back to.
std::optional<QString> storableProposal(const ProposalResult &result)
{
    // A fallback answer is not stored even when success is set.
    if (!resultFlag(result, u"success"_s) || resultFlag(result, u"fallback"_s))
        return std::nullopt;
    return resultText(result, u"proposal"_s);
}

QString failureReason(const ProposalResult &result)
{
    const QString error = resultText(result, u"error"_s);
    // An empty or missing error text is replaced by a generic reason.
    return error.isEmpty() ? u"нейросеть не вернула текст КП"_s : error;
}

QString notFound(qint64 firmId)
{
    return u"фирма "_s + QString::number(firmId) + u" не найдена"_s;
}

const QString kAccountChanged = u"аккаунт сменился, пока шла работа: ответ не сохранён"_s;

// The tail of a run's closing message for firms whose proposal the user changed while the
// run worked on them, and answers that came after the account changed.
QString keptTail(int kept, int notStored)
{
    QString text;
    if (kept > 0)
        text += u". Оставлены КП, изменённые во время работы: "_s + QString::number(kept);
    if (notStored > 0)
        text += u". Не сохранено после смены аккаунта: "_s + QString::number(notStored);
    return text;
}

// A body block separator of the reformat document holds four blanks instead of nothing.
QString indentBlankLines(QString text)
{
    // Only the exact sequence of a closing div, one empty line and a four-space indented div is
    // changed.
    return text.replace(u"</div>\n\n    <div"_s, u"</div>\n    \n    <div"_s);
}

} // namespace

QString ProposalsScreenState::singleLabel() { return u"DeepSeek AI"_s; }
QString ProposalsScreenState::massLabel() { return u"DeepSeek AI (Массовая генерация)"_s; }
QString ProposalsScreenState::manualLabel() { return u"Ручной ввод"_s; }
QString ProposalsScreenState::reformatLabel() { return u"Переформатировано"_s; }

bool ProposalsScreenState::hasProposal(const Firm &firm)
{
    return firm.commercialProposal && !firm.commercialProposal->isEmpty();
}

QString ProposalsScreenState::reformatDocumentHead()
{
    // The prompt document's head gets two extra CSS rules, each inserted right after an existing
    // rule.
    QString head = LLMPrompts::proposalDocumentHead();
    const QString headerRule = u"        .header {"_s;
    // The search for the closing brace starts at the .header rule, so the first brace found is
    // that rule's own; adding 10, the length of eight spaces, a brace and a newline, puts the new
    // rule on the next line.
    const qsizetype headerEnd = head.indexOf(u"        }\n"_s, head.indexOf(headerRule));
    head.insert(headerEnd + 10, u"        .company-info {\n"
                                u"            background-color: #e3f2fd;\n"
                                u"            padding: 20px;\n"
                                u"            border-radius: 8px;\n"
                                u"            margin-bottom: 25px;\n"
                                u"            box-shadow: 0 2px 5px rgba(0,0,0,0.05);\n"
                                u"        }\n"_s);
    // The same insertion as above, after the closing brace of the .footer rule.
    const qsizetype footerEnd = head.indexOf(u"        }\n"_s, head.indexOf(u"        .footer {"_s));
    head.insert(footerEnd + 10, u"        .contact-info {\n"
                                u"            background-color: #f1f8e9;\n"
                                u"            padding: 15px;\n"
                                u"            border-radius: 5px;\n"
                                u"            margin: 15px 0;\n"
                                u"        }\n"_s);
    return indentBlankLines(head);
}

QString ProposalsScreenState::reformatDocumentTail()
{
    return indentBlankLines(LLMPrompts::proposalDocumentTail());
}

std::optional<QString> ProposalsScreenState::reformatDocument(const QString &proposal)
{
    // A function-local static is built once, on first use, and its initialisation is thread-safe
    // in C++, which matters because reformatDocument runs on QtConcurrent threads; the unmodified
    // head is also passed to it.
    static const ProposalReformatter reformatter(reformatDocumentHead(), reformatDocumentTail(),
                                                 {LLMPrompts::proposalDocumentHead()});
    return reformatter.reformat(proposal);
}

ProposalsScreenState::ProposalsScreenState(QObject *parent) : QObject(parent) {}

void ProposalsScreenState::setSelectedGroupId(std::optional<qint64> groupId)
{
    m_selectedGroupId = groupId;
    // Changing the group changes what filteredFirms returns, so the revision is bumped for views
    // that cache it.
    ++m_firmsRevision;
    Q_EMIT changed();
}

void ProposalsScreenState::setSelectedTemplateId(std::optional<qint64> templateId)
{
    m_selectedTemplateId = templateId;
    Q_EMIT changed();
}

QCoro::Task<void> ProposalsScreenState::load()
{
    // Started side by side: none waits for another before it begins.
    auto firms = loadFirms();
    auto groups = loadGroups();
    auto templates = loadTemplates();
    // Awaited in turn, but each loader catches its own errors, so one that fails does not keep the
    // others from storing their lists.
    co_await std::move(firms);
    co_await std::move(groups);
    co_await std::move(templates);
}

QCoro::Task<void> ProposalsScreenState::loadFirms()
{
    QPointer<ProposalsScreenState> self(this);
    try {
        // Shares the store's chunks: a proposal shown in it copies one chunk, not 100k firms
        // on the window's thread.
        FirmList firms = co_await FirmDao().getAllFirms();
        // The page may have closed while the query ran; the result is then dropped.
        if (!self)
            co_return;
        m_firms = std::move(firms);
        // The list was replaced, so views keyed on the revision rebuild.
        ++m_firmsRevision;
        Q_EMIT changed();
    } catch (const std::exception &error) {
        print(u"Error loading firms: "_s + errorText(error));
    }
}

QCoro::Task<void> ProposalsScreenState::loadGroups()
{
    QPointer<ProposalsScreenState> self(this);
    try {
        QList<FirmGroup> groups = co_await FirmDao().getAllGroupsWithCounts();
        if (!self)
            co_return;
        m_groups = std::move(groups);
        Q_EMIT changed();
    } catch (const std::exception &error) {
        print(u"Error loading groups: "_s + errorText(error));
    }
}

QCoro::Task<void> ProposalsScreenState::loadTemplates()
{
    QPointer<ProposalsScreenState> self(this);
    try {
        QList<EmailTemplate> templates = co_await EmailTemplateDao().getAllTemplates();
        if (!self)
            co_return;
        m_templates = std::move(templates);
        Q_EMIT changed();
    } catch (const std::exception &error) {
        print(u"Error loading templates: "_s + errorText(error));
    }
}

QCoro::Task<void> ProposalsScreenState::refreshFirms()
{
    QPointer<ProposalsScreenState> self(this);
    try {
        FirmDao dao;
        // Both lists are fetched before either is assigned, so firms and groups change together
        // under one changed signal.
        FirmList firms = co_await dao.getAllFirms();
        if (!self)
            co_return;
        QList<FirmGroup> groups = co_await dao.getAllGroupsWithCounts();
        if (!self)
            co_return;
        m_firms = std::move(firms);
        m_groups = std::move(groups);
        ++m_firmsRevision;
        Q_EMIT changed();
    } catch (const std::exception &error) {
        print(u"Error refreshing firms: "_s + errorText(error));
    }
}

FirmList ProposalsScreenState::filteredFirms() const
{
    // Without a selected group the full list is returned.
    if (!m_selectedGroupId)
        return m_firms;
    FirmList result;
    for (const Firm &firm : m_firms) {
        // Compared as optionals, so a firm without a group never matches a selected group.
        if (firm.groupId == m_selectedGroupId)
            result.append(firm);
    }
    return result;
}

QString ProposalsScreenState::currentGeneratingFirmName() const
{
    // With no firm in progress, or its id no longer in the list, the fallback label is returned.
    if (m_currentGeneratingFirmId) {
        for (const Firm &firm : m_firms) {
            if (firm.id == m_currentGeneratingFirmId)
                return firm.name;
        }
    }
    return u"Неизвестно"_s;
}

void ProposalsScreenState::markGenerating(qint64 firmId)
{
    m_generatingFirmIds.insert(firmId);
    Q_EMIT changed();
}

void ProposalsScreenState::unmarkGenerating(qint64 firmId)
{
    m_generatingFirmIds.remove(firmId);
    Q_EMIT changed();
}

void ProposalsScreenState::setFirmProposal(qint64 firmId, const QString &proposal, const QString &label)
{
    // Only the first firm with that id is updated; with no match, the list and revision stay as
    // they were. No signal is sent here; callers emit changed themselves.
    for (qsizetype i = 0; i < m_firms.size(); ++i) {
        if (m_firms.at(i).id == firmId) {
            Firm &firm = m_firms.modify(i);
            firm.commercialProposal = proposal;
            firm.proposalGeneratedBy = label;
            ++m_firmsRevision;
            return;
        }
    }
}

void ProposalsScreenState::showStoredProposal(qint64 firmId)
{
    // The stored firm is read again so that the view shows what is actually saved; a firm gone
    // from storage leaves the list untouched.
    const std::optional<Firm> current = m_firmDao.storedFirm(firmId);
    if (!current)
        return;
    setFirmProposal(firmId, current->commercialProposal.value_or(QString()), current->proposalGeneratedBy.value_or(QString()));
}

QCoro::Task<QList<EmailTemplate>> ProposalsScreenState::loadTemplatesForDialog()
{
    // Every template is logged with its full HTML content.
    QList<EmailTemplate> templates = co_await EmailTemplateDao().getAllTemplates();
    print(u"Loaded templates count: "_s + QString::number(templates.size()));
    for (const EmailTemplate &entry : templates)
        print(u"Template: "_s + entry.name + u" - "_s + entry.htmlContent);
    co_return templates;
}

QCoro::Task<void> ProposalsScreenState::generateForFirm(Firm firm, std::optional<QString> templateHtml)
{
    QPointer<ProposalsScreenState> self(this);
    // A firm without an id is handled as id -1.
    const qint64 firmId = firm.id.value_or(-1);
    // What the answer may replace: a proposal stored meanwhile (by hand, by another press for
    // the same firm) is newer work and stays.
    const quint64 epoch = m_firmDao.accountEpoch();
    // Read before the request is sent; storeGeneratedProposal later writes only over this text.
    const std::optional<QString> before = m_firmDao.storedProposal(firmId);
    try {
        const ProposalResult result = co_await LLMService::generateCommercialProposal(argumentsFor(firm, std::move(templateHtml)));
        const std::optional<QString> answer = storableProposal(result);
        // No usable answer: the firm's in-progress mark is cleared and the user is told why;
        // nothing is written.
        if (!answer) {
            // A stored proposal stays as it was, whatever went wrong.
            if (!self)
                co_return;
            m_generatingFirmIds.remove(firmId);
            Q_EMIT changed();
            // Refused with 429, the user learns when to try again, as a run tells it.
            Q_EMIT message(LLMService::isRateLimited(result) ? LLMService::rateLimitNotice(result)
                                                             : u"Ошибка при генерации КП: "_s + failureReason(result),
                           Tone::Error);
            co_return;
        }
        const QString proposal = *answer;
        // Nothing was stored for the firm when generation began, so it is reported as not found
        // through the catch below.
        if (!before)
            throw AppError(notFound(firmId));
        // Stored also when the page was closed meanwhile: the answer is not thrown away.
        const FirmDao::Change change =
            co_await FirmDao().storeGeneratedProposal(epoch, firmId, firm.createdAt, *before, proposal, singleLabel());
        if (change == FirmDao::Change::Missing)
            throw AppError(notFound(firmId));
        // The store above has already happened; only the screen updates are skipped once the page
        // is gone.
        if (!self)
            co_return;
        // Superseded shows the newer stored text; OtherAccount leaves the list alone and only
        // warns.
        if (change != FirmDao::Change::Applied) {
            m_generatingFirmIds.remove(firmId);
            if (change == FirmDao::Change::Superseded)
                showStoredProposal(firmId);
            Q_EMIT changed();
            Q_EMIT message(change == FirmDao::Change::Superseded
                               ? u"КП не сохранено: пока шла генерация, КП этой фирмы изменилось — оставлено более новое"_s
                               : u"КП не сохранено: "_s + kAccountChanged,
                           Tone::Warning);
            co_return;
        }
        // The in-memory list is updated to match what was just stored.
        setFirmProposal(firmId, proposal, singleLabel());
        m_generatingFirmIds.remove(firmId);
        Q_EMIT changed();
        Q_EMIT message(u"КП успешно сгенерировано с помощью DeepSeek"_s, Tone::Success);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // Any exception clears the in-progress mark and is reported; the stored proposal is not
        // touched here.
        m_generatingFirmIds.remove(firmId);
        Q_EMIT changed();
        Q_EMIT message(u"Ошибка при генерации КП: "_s + errorText(error), Tone::Error);
    }
}

QCoro::Task<bool> ProposalsScreenState::saveManualProposal(qint64 firmId, QString text)
{
    QPointer<ProposalsScreenState> self(this);
    try {
        // The typed text as it is, an empty one too; the firm's other fields as stored now.
        FirmDao dao;
        const FirmDao::Change change = co_await dao.storeOwnProposal(dao.accountEpoch(), firmId, text, manualLabel());
        // Any outcome other than Applied is reported as the firm not being found.
        if (change != FirmDao::Change::Applied)
            throw AppError(notFound(firmId));
        // The text is saved even if the page closed meanwhile, so success is still returned.
        if (!self)
            co_return true;
        // The refresh is started but not awaited, so the success message is emitted at once.
        refreshFirms();
        Q_EMIT message(u"КП успешно сохранено"_s, Tone::Success);
        co_return true;
    } catch (const std::exception &error) {
        // A failure is reported only while the page still exists; false is returned either way.
        if (self)
            Q_EMIT message(u"Ошибка при сохранении КП: "_s + errorText(error), Tone::Error);
        co_return false;
    }
}

void ProposalsScreenState::toggleMassGeneration()
{
    // The first press starts a run; while one runs, each press flips the pause flag.
    if (!m_isMassGenerating) {
        startMassGeneration();
        return;
    }
    // Pausing makes the loop stop at its next firm, and finish then clears both flags, so the next
    // press starts a fresh run over the firms that still lack a proposal.
    m_isPaused = !m_isPaused;
    Q_EMIT changed();
}

QCoro::Task<void> ProposalsScreenState::startMassGeneration()
{
    // A second start while a run is active does nothing.
    if (m_isMassGenerating)
        co_return;
    m_isMassGenerating = true;
    m_isPaused = false;
    Q_EMIT changed();
    co_await continueMassGeneration();
}

QCoro::Task<void> ProposalsScreenState::continueMassGeneration()
{
    QPointer<ProposalsScreenState> self(this);
    // The epoch is taken once; every store in this run is tied to the account of this moment.
    const quint64 epoch = m_firmDao.accountEpoch();
    QList<Firm> work;
    // Only shown firms that have an id and no proposal yet are taken.
    for (const Firm &firm : filteredFirms()) {
        if (!hasProposal(firm) && firm.id)
            work.append(firm);
    }
    // Every way out of the run goes through finish, which resets all run flags and shows the
    // closing message.
    const auto finish = [this](const QString &text, Tone tone) {
        m_isMassGenerating = false;
        m_isPaused = false;
        m_currentGeneratingFirmId.reset();
        Q_EMIT changed();
        Q_EMIT message(text, tone);
    };
    if (work.isEmpty()) {
        finish(u"Все фирмы уже имеют КП"_s, Tone::Success);
        co_return;
    }
    // Pacing is copied, so a change during the run does not alter its delays.
    const Pacing pacing = m_pacing;
    // Taken with the work list, before the opening sweep: a template chosen while the run
    // is under way, its opening included, does not change the run.
    std::optional<QString> templateHtml;
    for (const EmailTemplate &entry : m_templates) {
        if (entry.id && entry.id == m_selectedTemplateId) {
            templateHtml = entry.htmlContent;
            break;
        }
    }

    // The opening sequence marks the first firm, waits, scrolls to it and unmarks it; the same
    // firm is processed again as the first item of the loop.
    const Firm &first = work.first();
    m_currentGeneratingFirmId = first.id;
    m_generatingFirmIds.insert(*first.id);
    Q_EMIT changed();
    co_await Delay::wait(pacing.openingFirst);
    if (!self)
        co_return;
    Q_EMIT changed();
    co_await Delay::wait(pacing.openingSecond);
    if (!self)
        co_return;
    print(u"Starting initial scroll to first firm: "_s + first.name);
    // A scroll handler is optional; without one the opening only waits.
    if (m_scrollHandler) {
        auto scroll = m_scrollHandler(first);
        co_await std::move(scroll);
        if (!self)
            co_return;
    }
    m_generatingFirmIds.remove(*first.id);
    m_currentGeneratingFirmId.reset();
    Q_EMIT changed();
    co_await Delay::wait(pacing.openingAfterScroll);
    if (!self)
        co_return;

    int generated = 0;
    int failed = 0;
    // Firms whose proposal the user wrote while the run was under way, and answers that came
    // after the account changed: neither is stored.
    int kept = 0;
    int notStored = 0;
    QString firstError;
    // Every failure is counted, but only the first one's text is kept, e.g. three failures give
    // failed 3 and the first firm's reason.
    const auto noteFailure = [&failed, &firstError](const QString &error) {
        if (++failed == 1)
            firstError = error;
    };
    std::optional<QString> stoppedBy;
    for (const Firm &firm : work) {
        // Checked before each firm: the page closing, a stop or a pause ends the loop and leads to
        // the summary.
        if (!self || !m_isMassGenerating || m_isPaused)
            break;
        const qint64 firmId = *firm.id;
        m_currentGeneratingFirmId = firmId;
        m_generatingFirmIds.insert(firmId);
        Q_EMIT changed();
        co_await Delay::wait(pacing.beforeFirm);
        if (!self)
            co_return;
        if (m_scrollHandler) {
            auto scroll = m_scrollHandler(firm);
            co_await std::move(scroll);
            if (!self)
                co_return;
        }
        // Signed out during the pause: nothing more is asked on the account's behalf.
        if (!m_firmDao.holdsAccount(epoch)) {
            // The firm's mark is cleared before stopping so it is not left shown as in progress.
            m_generatingFirmIds.remove(firmId);
            stoppedBy = u"Массовая генерация остановлена: аккаунт сменился"_s;
            break;
        }
        // The work list is as old as the run: a proposal typed since is not asked for again.
        // A firm imported under the id of a listed one deleted since is not the listed firm.
        const std::optional<Firm> current = m_firmDao.storedFirm(firmId);
        // before holds the stored text, empty when there is none, only when the stored firm has
        // the listed creation time; otherwise it is nullopt.
        const std::optional<QString> before = current && current->createdAt == firm.createdAt
                                                  ? std::optional(current->commercialProposal.value_or(QString()))
                                                  : std::nullopt;
        // Someone stored a proposal since listing: it is counted as kept and shown, and no request
        // is made.
        if (before && !before->isEmpty()) {
            ++kept;
            showStoredProposal(firmId);
            m_generatingFirmIds.remove(firmId);
            Q_EMIT changed();
            continue;
        }
        if (!before) {
            // Deleted since the run listed it: no firm to ask the model for.
            m_generatingFirmIds.remove(firmId);
            Q_EMIT changed();
            noteFailure(u"«"_s + firm.name + u"»: "_s + notFound(firmId));
            continue;
        }
        try {
            // The template HTML taken at the start of the run goes to every firm.
            const ProposalResult result = co_await LLMService::generateCommercialProposal(argumentsFor(firm, templateHtml));
            if (const std::optional<QString> proposal = storableProposal(result)) {
                // Stored also when the page was closed meanwhile; nothing further is started then.
                const FirmDao::Change change =
                    co_await FirmDao().storeGeneratedProposal(epoch, firmId, firm.createdAt, *before, *proposal,
                                                          massLabel());
                // The firm vanished between the check and the store: handled as an exception by
                // the catch below.
                if (change == FirmDao::Change::Missing)
                    throw AppError(notFound(firmId));
                if (!self)
                    co_return;
                // Applied updates the list, Superseded shows the newer stored text, and
                // OtherAccount stops the run after this firm.
                if (change == FirmDao::Change::Applied) {
                    setFirmProposal(firmId, *proposal, massLabel());
                    ++generated;
                } else if (change == FirmDao::Change::Superseded) {
                    ++kept;
                    showStoredProposal(firmId);
                } else {
                    // Every further answer would belong to an account no longer shown.
                    ++notStored;
                    stoppedBy = u"Массовая генерация остановлена: "_s + kAccountChanged;
                }
            } else {
                // A failed answer is counted; a rate-limit refusal also stops the run with the
                // notice that says when to retry.
                noteFailure(u"«"_s + firm.name + u"»: "_s + failureReason(result));
                if (LLMService::isRateLimited(result))
                    stoppedBy = LLMService::rateLimitNotice(result);
            }
            if (!self)
                co_return;
            // Reached after both a stored answer and a failed one, so the firm's mark is always
            // cleared here.
            m_generatingFirmIds.remove(firmId);
            Q_EMIT changed();
        } catch (const std::exception &error) {
            if (!self)
                co_return;
            m_generatingFirmIds.remove(firmId);
            Q_EMIT changed();
            print(u"Error generating proposal for firm "_s + firm.name + u": "_s + errorText(error));
            noteFailure(u"«"_s + firm.name + u"»: "_s + errorText(error));
            // After an exception the next firm starts without the afterFirm pause.
            continue;
        }
        if (stoppedBy)
            break;
        // The pause between firms comes only after a firm that was actually sent to the model.
        co_await Delay::wait(pacing.afterFirm);
        if (!self)
            co_return;
    }
    if (!self)
        co_return;
    QString text = u"Массовая генерация завершена"_s;
    if (stoppedBy)
        text = *stoppedBy;
    // With no failures the message carries only the kept tail; e.g. kept 1 and no stop gives a
    // Warning tone, and a stop gives Error.
    if (failed == 0) {
        text += keptTail(kept, notStored);
        finish(text, stoppedBy ? Tone::Error : kept > 0 ? Tone::Warning : Tone::Success);
        co_return;
    }
    // E.g. generated 2 and failed 1 with no stop gives a Warning tone; no proposals generated, or
    // a stop, gives Error.
    text += u". Сгенерировано: "_s + QString::number(generated) + u", ошибок: "_s + QString::number(failed)
            + u". Первая ошибка: "_s + firstError + keptTail(kept, notStored);
    finish(text, generated > 0 && !stoppedBy ? Tone::Warning : Tone::Error);
}

QCoro::Task<void> ProposalsScreenState::regenerateAllProposals(ReformatProgress progress)
{
    // A second reformat request while one is running is ignored.
    if (m_isReformatting)
        co_return;
    QPointer<ProposalsScreenState> self(this);
    m_isReformatting = true;
    Q_EMIT changed();
    // The epoch is taken once; after an account change every remaining firm counts as not stored.
    const quint64 epoch = m_firmDao.accountEpoch();
    try {
        QList<Firm> work;
        // All loaded firms that have a proposal and an id are taken, not only those of the
        // selected group.
        for (const Firm &firm : m_firms) {
            if (hasProposal(firm) && firm.id)
                work.append(firm);
        }
        const int total = static_cast<int>(work.size());
        int done = 0;
        int leftAsIs = 0;
        int kept = 0;
        int notStored = 0;
        for (const Firm &listed : work) {
            // The callback is called before each firm with the count done so far, so the last call
            // shows total minus one at most.
            if (progress)
                progress(done, total, listed.name);
            // The account changed: the firm is counted and the loop goes on, so every remaining
            // firm is counted the same way.
            if (!m_firmDao.holdsAccount(epoch)) {
                ++notStored;
                continue;
            }
            // The firm as stored now, not as listed when the reformat started: a proposal
            // generated or typed since is the one to rewrap.
            const std::optional<Firm> current = m_firmDao.storedFirm(*listed.id);
            // When storage has no firm under that id, the listed copy is used.
            const Firm firm = current.value_or(listed);
            if (current && !hasProposal(*current)) {
                // Emptied by the user since: nothing to rewrap, and nothing to put back.
                ++kept;
                continue;
            }
            try {
                const QString before = firm.commercialProposal.value_or(QString());
                // A long proposal takes a while to read; the window goes on meanwhile. The future
                // is a named object: g++ 12 destroys a temporary in a co_await operand twice.
                QFuture<std::optional<QString>> reading = QtConcurrent::run(&ProposalsScreenState::reformatDocument, before);
                // The read runs off the window's thread; the guard is checked after it because the
                // page may have closed.
                const std::optional<QString> document = co_await reading;
                if (!self)
                    co_return;
                // Markup that cannot be split without losing text is left unchanged and counted
                // separately.
                if (!document) {
                    print(u"Proposal of firm "_s + firm.name + u" left as it is: its markup cannot be split without losing text"_s);
                    ++leftAsIs;
                    continue;
                }
                // The original author label is kept when there is one; otherwise the proposal is
                // labelled as reformatted.
                const QString label = firm.proposalGeneratedBy && !firm.proposalGeneratedBy->isEmpty()
                                          ? *firm.proposalGeneratedBy
                                          : reformatLabel();
                // Only over the text it rewrapped: one stored during the read is newer.
                const FirmDao::Change change =
                    co_await FirmDao().storeGeneratedProposal(epoch, *firm.id, firm.createdAt, before, *document, label);
                if (change == FirmDao::Change::Missing)
                    throw AppError(notFound(*firm.id));
                // Superseded counts as kept and OtherAccount as not stored; only Applied counts as
                // done.
                if (change == FirmDao::Change::Superseded)
                    ++kept;
                else if (change == FirmDao::Change::OtherAccount)
                    ++notStored;
                else
                    ++done;
            } catch (const std::exception &error) {
                // A failed firm is only printed and counts in none of the totals, so done stays
                // below total and the tone becomes Warning.
                print(u"Error regenerating proposal for firm "_s + firm.name + u": "_s + errorText(error));
            }
            if (!self)
                co_return;
        }
        // The list is reloaded once at the end instead of updated per firm, so the view shows the
        // rewrapped texts.
        co_await refreshFirms();
        if (!self)
            co_return;
        m_isReformatting = false;
        Q_EMIT changed();
        QString text = u"Успешно перегенерировано "_s + QString::number(done) + u" из "_s + QString::number(total)
                       + u" КП"_s;
        if (leftAsIs > 0)
            text += u"; оставлено как есть: "_s + QString::number(leftAsIs)
                    + u" (разметку нельзя разобрать без потери текста)"_s;
        text += keptTail(kept, notStored);
        // Success only when every listed proposal was rewrapped, e.g. 5 of 5; any kept, skipped or
        // failed firm gives a Warning tone.
        Q_EMIT message(text, done == total ? Tone::Success : Tone::Warning);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // An unexpected error clears the reformatting flag so another reformat can be started.
        m_isReformatting = false;
        Q_EMIT changed();
        Q_EMIT message(u"Ошибка при перегенерации КП: "_s + errorText(error), Tone::Error);
    }
}

} // namespace quillora
