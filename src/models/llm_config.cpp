/*
 * Reads and writes the language-model configuration as a RecordMap and builds the default
 * configuration of each provider. toJson writes every field under a fixed key in field order, and
 * fromJson reads each key back through the helpers below, which treat a missing or null key as
 * absent and throw AppError through wrongKind when a present value has the wrong kind. The
 * provider is the one key that never throws: a value it cannot use falls back to deepseek.
 * presetFor picks one of the default factories, and each of them fills only provider, URL, key and
 * model through preset.
 */
#include "models/llm_config.h"

#include "models/value.h"
#include "platform/app_error.h"

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// Only the type name of the found value goes into the message, so a stored key or prompt never
// reaches the error text.
[[noreturn]] void wrongKind(const QString &key, const QString &expected, const Value &found)
{
    throw AppError(u"LLM configuration: \""_s + key + u"\" must be "_s + expected + u", found "_s
                   + Value::typeName(found.type()));
}

// The value under key, or nullptr when it is missing or null.
const Value *present(const RecordMap &json, const QString &key)
{
    // A missing key and an explicit null both count as absent, so every reader below gives its
    // default for either.
    const Value *value = json.find(key);
    return value && !value->isNull() ? value : nullptr;
}

// Absent gives an empty string, so after reading, an empty URL, key or model cannot be told apart
// from a missing one.
QString readText(const RecordMap &json, const QString &key)
{
    const Value *value = present(json, key);
    if (!value)
        return {};
    if (!value->isString())
        wrongKind(key, u"text"_s, *value);
    return value->toString();
}

// Only an integer Value passes: a stored real such as 4096.0 throws instead of being truncated.
qint64 readInteger(const RecordMap &json, const QString &key, qint64 fallback)
{
    const Value *value = present(json, key);
    if (!value)
        return fallback;
    if (!value->isInt())
        wrongKind(key, u"an integer"_s, *value);
    return value->toInt();
}

bool readBool(const RecordMap &json, const QString &key)
{
    const Value *value = present(json, key);
    if (!value)
        return false;
    if (!value->isBool())
        wrongKind(key, u"a boolean"_s, *value);
    return value->toBool();
}

// Unlike readText, absence survives: missing or null gives nullopt, so no custom prompt stays
// apart from an empty custom prompt.
std::optional<QString> readOptionalText(const RecordMap &json, const QString &key)
{
    const Value *value = present(json, key);
    if (!value)
        return std::nullopt;
    if (!value->isString())
        wrongKind(key, u"text"_s, *value);
    return value->toString();
}

// Every field not set here keeps its class default (temperature 0.7, 4096 tokens, 120 seconds,
// both flags off, no custom prompts).
LLMConfig preset(LLMProvider provider, const QString &apiUrl, const QString &apiKey, const QString &model)
{
    LLMConfig config;
    config.provider = provider;
    config.apiUrl = apiUrl;
    config.apiKey = apiKey;
    config.model = model;
    return config;
}

} // namespace

RecordMap LLMConfig::toJson() const
{
    RecordMap json;
    // Matches the eleven appends below; append skips the duplicate scan because these keys are
    // known to be distinct.
    json.reserve(11);
    json.append(u"provider"_s, llmProviderStoredForm(provider));
    json.append(u"apiUrl"_s, apiUrl);
    json.append(u"apiKey"_s, apiKey);
    json.append(u"model"_s, model);
    json.append(u"temperature"_s, temperature);
    json.append(u"maxTokens"_s, maxTokens);
    json.append(u"timeoutSeconds"_s, timeoutSeconds);
    json.append(u"useSingleUserRole"_s, useSingleUserRole);
    json.append(u"useShortPrompt"_s, useShortPrompt);
    json.append(u"customShortPrompt"_s, customShortPrompt);
    json.append(u"customLongPrompt"_s, customLongPrompt);
    return json;
}

LLMConfig LLMConfig::fromJson(const RecordMap &json)
{
    LLMConfig config;
    // A non-text provider keeps the member default, and text naming no provider, such as "custom"
    // without the "LLMProvider." prefix, becomes deepseek.
    if (const Value *provider = present(json, u"provider"_s); provider && provider->isString())
        config.provider = llmProviderFromStoredForm(provider->toString()).value_or(LLMProvider::deepseek);
    config.apiUrl = readText(json, u"apiUrl"_s);
    config.apiKey = readText(json, u"apiKey"_s);
    config.model = readText(json, u"model"_s);
    // Read inline because any number is accepted, not only integers: a stored 1 gives a
    // temperature of 1.0.
    if (const Value *temperature = present(json, u"temperature"_s)) {
        if (!temperature->isNumber())
            wrongKind(u"temperature"_s, u"a number"_s, *temperature);
        config.temperature = temperature->toDouble();
    }
    // The fallbacks equal the field initialisers, so a missing key and a default-built config
    // agree.
    config.maxTokens = readInteger(json, u"maxTokens"_s, 4096);
    config.timeoutSeconds = readInteger(json, u"timeoutSeconds"_s, 120);
    config.useSingleUserRole = readBool(json, u"useSingleUserRole"_s);
    config.useShortPrompt = readBool(json, u"useShortPrompt"_s);
    config.customShortPrompt = readOptionalText(json, u"customShortPrompt"_s);
    config.customLongPrompt = readOptionalText(json, u"customLongPrompt"_s);
    return config;
}

LLMConfig LLMConfig::deepseekDefault()
{
    return preset(LLMProvider::deepseek, u"https://api.deepseek.com/v1/chat/completions"_s, {},
                  u"deepseek-chat"_s);
}

LLMConfig LLMConfig::lmstudioDefault()
{
    // This is the only preset that carries a key, the placeholder, instead of an empty string.
    return preset(LLMProvider::lmstudio, u"http://127.0.0.1:1234/v1/chat/completions"_s,
                  localPlaceholderKey(), u"local-model"_s);
}

LLMConfig LLMConfig::openaiDefault()
{
    return preset(LLMProvider::openai, u"https://api.openai.com/v1/chat/completions"_s, {}, u"gpt-4"_s);
}

LLMConfig LLMConfig::anthropicDefault()
{
    return preset(LLMProvider::anthropic, u"https://api.anthropic.com/v1/messages"_s, {},
                  u"claude-3-5-sonnet-20241022"_s);
}

std::optional<LLMConfig> LLMConfig::presetFor(LLMProvider provider)
{
    switch (provider) {
    case LLMProvider::deepseek:
        return deepseekDefault();
    case LLMProvider::lmstudio:
        return lmstudioDefault();
    case LLMProvider::openai:
        return openaiDefault();
    case LLMProvider::anthropic:
        return anthropicDefault();
    // custom has no preset, so it breaks out of the switch to nullopt, as does any value outside
    // the enumerators.
    case LLMProvider::custom:
        break;
    }
    return std::nullopt;
}

QString LLMConfig::localPlaceholderKey()
{
    return u"not-needed"_s;
}

} // namespace quillora
