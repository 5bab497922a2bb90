#pragma once

#include <QString>

#include <array>
#include <optional>

namespace quillora {

// The language model providers, in the order the provider drop-down and the stored-form
// lookup go through them.
enum class LLMProvider { deepseek, lmstudio, openai, anthropic, custom };

inline constexpr std::array<LLMProvider, 5> allLLMProviders{
    LLMProvider::deepseek, LLMProvider::lmstudio, LLMProvider::openai, LLMProvider::anthropic,
    LLMProvider::custom};

// The value's name alone: "deepseek", "lmstudio", …
QString llmProviderName(LLMProvider provider);
// The stored form, "LLMProvider." and the name, as it stands in every JSON the model
// settings write.
QString llmProviderStoredForm(LLMProvider provider);
// The provider whose stored form is exactly the text; empty when none is.
std::optional<LLMProvider> llmProviderFromStoredForm(const QString &storedForm);

} // namespace quillora
