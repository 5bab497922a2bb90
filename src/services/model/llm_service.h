#pragma once

#include "models/llm_config.h"
#include "models/record_map.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace quillora {

class Firm;

// The outcome of one generation: "success" always; "proposal" and "rawResponse" on success;
// "error" (and "rawResponse" when a provider answered) on failure; "fallback" and an "error"
// notice when the model broke the template and the filled template is returned instead.
using ProposalResult = RecordMap;

// The language model client: the stored configuration and the saved presets (settings
// "llm_config" and "llm_saved_models", keys in the credential storage) and the generation
// of a commercial proposal. Nothing is held between calls: every operation reads the
// settings afresh.
class LLMService {
public:
    static QString configSettingKey();
    static QString savedModelsSettingKey();
    static QString configKeyEntry();
    static QString savedModelKeyEntry(const QString &savedAt);

    // The stored configuration with its key; the DeepSeek preset when none is stored or the
    // stored text cannot be decoded (never throws). When the credential storage cannot be
    // read, the stored configuration comes without its key. A key found in clear in the
    // settings moves to the credential storage.
    static QCoro::Task<LLMConfig> loadConfig();
    // As loadConfig, except that a credential storage that cannot be read throws AppError:
    // whoever writes the configuration back or sends a request with it must not go on with
    // a configuration that lacks its key. Reads and saves take turns, so the address and the
    // key come from the same save; a key stored for another address is left out.
    static QCoro::Task<LLMConfig> loadConfigChecked();
    // The key, through the check every key passes (trimmed; refused with AppError when it holds
    // a control character or would go over plain http to another machine), goes to the
    // credential storage with the address it is for (an empty key removes the entry), the
    // settings keep the configuration with an empty key. Whole or nothing: a failure puts the
    // previous key back and reaches the caller.
    static QCoro::Task<void> saveConfig(LLMConfig config);

    // The saved presets in stored order, empty when none or unreadable. Keys found in clear
    // move to the credential storage.
    static QCoro::Task<QList<RecordMap>> loadSavedModels();
    // Replaces the stored list; a key in an entry goes to that preset's credential entry.
    static QCoro::Task<void> saveSavedModels(QList<RecordMap> models);
    // Appends the stored configuration (not unsaved edits) as a preset of that name.
    static QCoro::Task<void> addCurrentConfigToSaved(QString name);
    // Makes the preset the current configuration, custom prompts included.
    static QCoro::Task<void> applySavedModel(RecordMap entry);
    // Both do nothing when the index lies outside the list.
    static QCoro::Task<void> renameSavedModel(qsizetype index, QString name);
    static QCoro::Task<void> deleteSavedModel(qsizetype index);

    struct ProposalArguments {
        std::optional<QString> address;
        std::optional<QString> city;
        QString companyName;
        std::optional<QString> description;
        std::optional<QString> email;
        std::optional<QString> phone;
        std::optional<QString> rubrics;
        // The template's HTML; absent builds the prompt from the firm's data.
        std::optional<QString> htmlTemplate;
        std::optional<QString> website;
    };
    // Never throws: every outcome is a ProposalResult.
    static QCoro::Task<ProposalResult> generateCommercialProposal(ProposalArguments arguments);

    // The steps of a generation, open for the callers that reuse them and for tests.
    static QString cleanResponse(const QString &text);
    static QString wrapInHTML(const QString &cleaned);
    // An answer body longer than this (8 MB; no proposal reaches 2 MB of text) is refused
    // while it is read: the generation fails and nothing is stored.
    static qint64 maxAnswerBytes() { return 8 * 1024 * 1024; }
    static bool structureDamaged(const QString &filledTemplate, const QString &proposal);
    static QString buildDefaultPrompt(const Firm &firm);
    static QString structureFallbackNotice();
    // The error of a generation refused before sending because the key stored was saved for
    // another address than the one stored (a save that failed half-way and could not be put
    // back): it tells the user to save the settings with the key again.
    static QString keySavedForAnotherAddressNotice();

    // A generation the provider refused with 429: a run stops there rather than spending the
    // rest of its firms on refusals.
    static bool isRateLimited(const ProposalResult &result);
    // What the user reads when a run stopped at a 429: that it stopped and when to try again.
    static QString rateLimitNotice(const ProposalResult &result);
};

} // namespace quillora
