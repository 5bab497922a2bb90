/*
 * Holds the model settings form's state. loadConfig reads the stored configuration through
 * LLMService, falling back to the DeepSeek preset and recording unreadConfig when that fails. It
 * then copies the values into the fields, takes each prompt from its custom text or the built-in
 * one, and reloads the preset list. The edited-prompt accessors follow useShortPrompt. toConfig
 * turns the fields back into a configuration, and save refuses while unreadConfig is set. Every
 * preset change that writes the list goes through changeSavedModels, so the rows match the stored
 * list even after a failure.
 */
#include "states/llm_settings_state.h"

#include "models/value.h"
#include "platform/app_error.h"
#include "platform/console.h"
#include "services/model/llm_prompts.h"
#include "services/model/llm_service.h"

#include <cmath>
#include <exception>

using namespace Qt::StringLiterals;

namespace quillora {

// Copies connection and generation values only; the prompts are left alone, which is why
// loadPreset can use it without discarding edited prompt text.
void LLMSettingsState::fill(const LLMConfig &config)
{
    provider = config.provider;
    apiUrl = config.apiUrl;
    apiKey = config.apiKey;
    model = config.model;
    temperature = config.temperature;
    maxTokens = config.maxTokens;
    timeoutSeconds = config.timeoutSeconds;
    useSingleUserRole = config.useSingleUserRole;
    useShortPrompt = config.useShortPrompt;
}

QCoro::Task<void> LLMSettingsState::loadConfig()
{
    loading = true;
    // Cleared first so that a reload that now succeeds lifts an earlier read failure and allows
    // save again.
    unreadConfig.reset();
    LLMConfig config = LLMConfig::deepseekDefault();
    try {
        config = co_await LLMService::loadConfigChecked();
    } catch (const std::exception &error) {
        Console::print(u"LLMSettingsScreen: Error loading config: "_s + errorText(error));
        config = LLMConfig::deepseekDefault();
        unreadConfig = errorText(error);
    }
    const LLMPrompts::OwnContacts contacts = LLMPrompts::ownContacts();
    fill(config);
    // With no custom prompt stored, the built-in text for the current contacts is shown; toConfig
    // reverses this by comparing against the same built-in text.
    shortPrompt = config.customShortPrompt.value_or(LLMPrompts::builtInShortSystemPrompt(contacts));
    longPrompt = config.customLongPrompt.value_or(LLMPrompts::builtInLongSystemPrompt(contacts));
    // Loading ends before the preset list is read, so a failing list read (only printed) never
    // keeps the form busy.
    loading = false;
    co_await loadSavedModelsList();
}

QCoro::Task<void> LLMSettingsState::loadSavedModelsList()
{
    try {
        savedModels = co_await LLMService::loadSavedModels();
    } catch (const std::exception &error) {
        Console::print(u"LLMSettingsScreen: Error loading saved models: "_s + errorText(error));
    }
}

void LLMSettingsState::loadPreset(LLMProvider chosen)
{
    // A provider without a preset changes only provider; the URL, key, model and other values stay
    // as typed.
    if (std::optional<LLMConfig> preset = LLMConfig::presetFor(chosen))
        fill(*preset);
    else
        provider = chosen;
}

void LLMSettingsState::setMaxTokensText(const QString &text)
{
    bool ok = false;
    // The text is trimmed, so " 2048 " is taken as 2048; "2k" or an empty field fails the parse
    // and keeps the previous value.
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (ok)
        maxTokens = value;
}

// Multiplies by ten and rounds, so 0.7 gives position 7 even when the double is stored as
// 0.69999….
int LLMSettingsState::temperaturePosition() const { return int(std::lround(temperature * 10)); }

void LLMSettingsState::setTemperaturePosition(int position) { temperature = position / 10.0; }

int LLMSettingsState::timeoutPosition() const
{
    // Counts steps above the minimum: 150 s gives (150-60)/30 = 3; an off-grid 75 s gives 0.5,
    // which lround rounds to 1.
    return int(std::lround(double(timeoutSeconds - kTimeoutMinimum) / kTimeoutStep));
}

// The inverse of timeoutPosition: position 18 gives 60 + 18·30 = 600 s.
void LLMSettingsState::setTimeoutPosition(int position) { timeoutSeconds = kTimeoutMinimum + position * kTimeoutStep; }

QString LLMSettingsState::temperatureLabel() const { return u"Temperature: "_s + temperatureText(temperature); }

QString LLMSettingsState::timeoutLabel() const
{
    return u"Таймаут запроса: "_s + QString::number(timeoutSeconds) + u" секунд"_s;
}

QString LLMSettingsState::timeoutToolTip() const { return QString::number(timeoutSeconds) + u" сек"_s; }

QString LLMSettingsState::singleUserRoleNote() const
{
    return useSingleUserRole
               ? u"Включено: system+user объединяются в один user message (для Mistral и подобных)"_s
               : u"Выключено: используются отдельные system и user роли (автоопределение по названию модели)"_s;
}

QString LLMSettingsState::shortPromptNote() const
{
    return useShortPrompt
               ? u"Включено: компактный промпт (экономит контекст для моделей с малым окном, например Mistral 7B)"_s
               : u"Выключено: подробный промпт с детальными инструкциями (для моделей с большим контекстом)"_s;
}

QString LLMSettingsState::editedPromptTitle() const
{
    return useShortPrompt ? u"Редактируется: КОРОТКИЙ промпт"_s : u"Редактируется: ДЛИННЫЙ промпт"_s;
}

QString LLMSettingsState::editedPrompt() const
{
    return useShortPrompt ? shortPrompt : longPrompt;
}

void LLMSettingsState::setEditedPrompt(const QString &text)
{
    (useShortPrompt ? shortPrompt : longPrompt) = text;
}

// Only the prompt the editor shows returns to its built-in text; the other keeps any custom text.
void LLMSettingsState::resetEditedPrompt()
{
    const LLMPrompts::OwnContacts contacts = LLMPrompts::ownContacts();
    if (useShortPrompt)
        shortPrompt = LLMPrompts::builtInShortSystemPrompt(contacts);
    else
        longPrompt = LLMPrompts::builtInLongSystemPrompt(contacts);
}

LLMConfig LLMSettingsState::toConfig() const
{
    const LLMPrompts::OwnContacts contacts = LLMPrompts::ownContacts();
    LLMConfig config;
    config.provider = provider;
    config.apiUrl = apiUrl;
    config.apiKey = apiKey;
    config.model = model;
    config.temperature = temperature;
    config.maxTokens = maxTokens;
    config.timeoutSeconds = timeoutSeconds;
    config.useSingleUserRole = useSingleUserRole;
    config.useShortPrompt = useShortPrompt;
    // The built-in text depends on the current contacts, so a prompt stored as custom stays custom
    // even if it later equals the built-in.
    if (shortPrompt != LLMPrompts::builtInShortSystemPrompt(contacts))
        config.customShortPrompt = shortPrompt;
    if (longPrompt != LLMPrompts::builtInLongSystemPrompt(contacts))
        config.customLongPrompt = longPrompt;
    return config;
}

QCoro::Task<void> LLMSettingsState::save() const
{
    // The form holds a preset rather than the unread configuration here, so saving would overwrite
    // the user's real settings.
    if (unreadConfig)
        throw AppError(u"сохранённые настройки не удалось прочитать ("_s + *unreadConfig
                       + u"), поэтому они не перезаписаны. Откройте экран настроек заново"_s);
    co_await LLMService::saveConfig(toConfig());
}

QCoro::Task<QString> LLMSettingsState::suggestedPresetName()
{
    // Reads the stored configuration, so unsaved edits in the form do not appear in the suggested
    // name.
    const LLMConfig stored = co_await LLMService::loadConfig();
    co_return llmProviderName(stored.provider) + u" / "_s + stored.model;
}

QCoro::Task<void> LLMSettingsState::changeSavedModels(QCoro::Task<void> change)
{
    // A change can fail after the list was written (a key entry could not be stored or
    // removed). The rows act on the stored list by index, so they must show it even then: a
    // stale row would make the next rename or delete hit its neighbour.
    std::exception_ptr failure;
    try {
        co_await std::move(change);
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs whether or not the change failed; the captured exception is rethrown only after the
    // list is current.
    co_await loadSavedModelsList();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> LLMSettingsState::addCurrentToSaved(QString name)
{
    if (name.isEmpty())
        co_return;
    co_await changeSavedModels(LLMService::addCurrentConfigToSaved(name));
}

QCoro::Task<void> LLMSettingsState::applySavedModel(qsizetype index)
{
    // Checked against the list as last loaded; an index outside it does nothing.
    if (index < 0 || index >= savedModels.size())
        co_return;
    co_await LLMService::applySavedModel(savedModels.at(index));
    // Reloads the form from storage so it shows the applied preset; loadConfig also reloads the
    // preset list.
    co_await loadConfig();
}

QCoro::Task<void> LLMSettingsState::renameSavedModel(qsizetype index, QString name)
{
    if (name.isEmpty())
        co_return;
    co_await changeSavedModels(LLMService::renameSavedModel(index, name));
}

QCoro::Task<void> LLMSettingsState::deleteSavedModel(qsizetype index)
{
    co_await changeSavedModels(LLMService::deleteSavedModel(index));
}

QString LLMSettingsState::presetName(const RecordMap &entry)
{
    // Entries without a string "_savedName" are shown under a fixed placeholder.
    const Value *name = entry.find(u"_savedName"_s);
    return name && name->isString() ? name->toString() : u"Без имени"_s;
}

QString LLMSettingsState::providerShortName(const RecordMap &entry)
{
    const Value *provider = entry.find(u"provider"_s);
    if (!provider || !provider->isString())
        return u"?"_s;
    const QString text = provider->toString();
    // Keeps the text after the last dot: "LLMProvider.openai" gives "openai". With no dot,
    // lastIndexOf gives -1, so mid(0) returns the whole text.
    return text.mid(text.lastIndexOf(u'.') + 1);
}

QString LLMSettingsState::presetSubtitle(const RecordMap &entry)
{
    const Value *model = entry.find(u"model"_s);
    return providerShortName(entry) + u" | "_s + (model && model->isString() ? model->toString() : u"?"_s);
}

QString LLMSettingsState::temperatureText(double value)
{
    // Always two decimals, so 0.7 shows as "0.70".
    return QString::number(value, 'f', 2);
}

} // namespace quillora
