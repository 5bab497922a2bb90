#pragma once

#include "models/llm_config.h"
#include "models/record_map.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace quillora {

// The model settings form without its window: the values being edited, the two prompt texts
// and the saved presets, and every operation the form offers. Nothing reaches the stored
// configuration before save(), except applying a preset, which stores it at once.
class LLMSettingsState {
public:
    LLMProvider provider = LLMProvider::deepseek;
    QString apiUrl;
    QString apiKey;
    QString model;
    QString shortPrompt;
    QString longPrompt;
    double temperature = 0.7;
    qint64 maxTokens = 4096;
    qint64 timeoutSeconds = 120;
    bool useSingleUserRole = false;
    bool useShortPrompt = false;
    bool loading = true;
    QList<RecordMap> savedModels;
    // Why the stored configuration could not be read, when it could not: the form then shows
    // a preset in its place, and saving it would overwrite the user's real configuration.
    std::optional<QString> unreadConfig;

    // Fills the form from the stored configuration, then reloads the preset list. Never
    // throws: when reading fails the form shows the DeepSeek preset and the built-in prompts,
    // so a later save stores nothing the user did not see. A stored text that cannot be
    // decoded is replaced by the next save; a credential storage that cannot be read sets
    // unreadConfig.
    QCoro::Task<void> loadConfig();
    QCoro::Task<void> loadSavedModelsList();

    // The provider's preset replaces the connection and generation values (not the prompts);
    // custom has no preset and only becomes the chosen provider.
    void loadPreset(LLMProvider chosen);
    // Takes the text as max tokens when it is an integer; anything else keeps the last one.
    void setMaxTokensText(const QString &text);

    // The sliders' positions: the temperature in tenths, the timeout from 60 s in steps of 30 s.
    static constexpr int kTimeoutMinimum = 60;
    static constexpr int kTimeoutStep = 30;
    static constexpr int kTimeoutSteps = 18;
    int temperaturePosition() const;
    void setTemperaturePosition(int position);
    int timeoutPosition() const;
    void setTimeoutPosition(int position);

    // The texts beside the values, as the form shows them for where they stand.
    QString temperatureLabel() const;
    QString timeoutLabel() const;
    QString timeoutToolTip() const;
    QString singleUserRoleNote() const;
    QString shortPromptNote() const;
    QString editedPromptTitle() const;

    // Whether index names a row of the preset list as last loaded.
    bool hasSavedModel(qsizetype index) const { return index >= 0 && index < savedModels.size(); }

    // The prompt the editor shows: short or long by the switch.
    QString editedPrompt() const;
    void setEditedPrompt(const QString &text);
    void resetEditedPrompt();

    // A prompt equal to its built-in text is stored as absent.
    LLMConfig toConfig() const;
    // Failures reach the caller; refused while unreadConfig is set.
    QCoro::Task<void> save() const;

    // "provider / model" of the stored configuration (not of the form).
    static QCoro::Task<QString> suggestedPresetName();
    // The preset operations reload the list also when they fail, then pass the failure on.
    // An empty name changes nothing.
    QCoro::Task<void> addCurrentToSaved(QString name);
    // Stores the preset as the current configuration and reloads the form and the list.
    QCoro::Task<void> applySavedModel(qsizetype index);
    QCoro::Task<void> renameSavedModel(qsizetype index, QString name);
    QCoro::Task<void> deleteSavedModel(qsizetype index);

    static QString presetName(const RecordMap &entry);
    // The part of the entry's provider text after its last "."; "?" when it has none.
    static QString providerShortName(const RecordMap &entry);
    static QString presetSubtitle(const RecordMap &entry);
    static QString temperatureText(double temperature);

private:
    void fill(const LLMConfig &config);
    // Awaits the change, reads the list again whether it worked or not, then passes its failure on.
    QCoro::Task<void> changeSavedModels(QCoro::Task<void> change);
};

} // namespace quillora
