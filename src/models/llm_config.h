#pragma once

#include "models/llm_provider.h"
#include "models/record_map.h"

#include <QString>

#include <optional>

namespace quillora {

// Which language model the proposals are written by, and how it is asked. A configuration
// is always made whole (a preset, fromJson or the settings form); nothing edits one in place.
class LLMConfig {
public:
    LLMProvider provider = LLMProvider::deepseek;
    QString apiUrl;
    QString apiKey;
    QString model;
    double temperature = 0.7;
    qint64 maxTokens = 4096;
    qint64 timeoutSeconds = 120;
    bool useSingleUserRole = false;
    bool useShortPrompt = false;
    std::optional<QString> customShortPrompt;
    std::optional<QString> customLongPrompt;

    // All eleven keys in field order; absent custom prompts are written as null.
    RecordMap toJson() const;
    // Missing or null keys take their defaults, unknown keys are ignored, a provider text
    // that names no provider means DeepSeek. A value of the wrong kind throws AppError naming
    // the key and the kinds, never the value.
    static LLMConfig fromJson(const RecordMap &json);

    static LLMConfig deepseekDefault();
    static LLMConfig lmstudioDefault();
    static LLMConfig openaiDefault();
    static LLMConfig anthropicDefault();
    // The preset of a provider; custom has none.
    static std::optional<LLMConfig> presetFor(LLMProvider provider);

    // The local server's placeholder: treated like an empty key, never sent.
    static QString localPlaceholderKey();

    bool operator==(const LLMConfig &other) const = default;
};

} // namespace quillora
