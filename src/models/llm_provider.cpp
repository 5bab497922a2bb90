/*
 * Converts providers to their bare names and to the prefixed stored form, and back again. The
 * reverse lookup builds the stored form of each provider in allLLMProviders and compares it with
 * the text, so writer and reader cannot drift apart.
 */
#include "models/llm_provider.h"

using namespace Qt::StringLiterals;

namespace quillora {

QString llmProviderName(LLMProvider provider)
{
    switch (provider) {
    case LLMProvider::deepseek:
        return u"deepseek"_s;
    case LLMProvider::lmstudio:
        return u"lmstudio"_s;
    case LLMProvider::openai:
        return u"openai"_s;
    case LLMProvider::anthropic:
        return u"anthropic"_s;
    case LLMProvider::custom:
        return u"custom"_s;
    }
    // Reached only for a value outside the enumerators.
    return u"deepseek"_s;
}

QString llmProviderStoredForm(LLMProvider provider)
{
    return u"LLMProvider."_s + llmProviderName(provider);
}

std::optional<LLMProvider> llmProviderFromStoredForm(const QString &storedForm)
{
    for (LLMProvider provider : allLLMProviders) {
        // Exact, case-sensitive match: "LLMProvider.custom" gives custom, while "custom" alone
        // gives nothing.
        if (llmProviderStoredForm(provider) == storedForm)
            return provider;
    }
    return std::nullopt;
}

} // namespace quillora
