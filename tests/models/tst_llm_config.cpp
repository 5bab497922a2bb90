/*
 * Tests LLMConfig through JsonCodec: the exact text toJson writes, a full round trip, the defaults
 * fromJson takes for absent, null or unknown values, and the AppError it throws on a value of the
 * wrong kind. Each data-driven check pairs a _data slot, which builds a table of rows, with a slot
 * that fetches one row at a time. The presets are checked field by field and against presetFor,
 * and every provider's stored form must read back to itself.
 */
#include "models/json_codec.h"
#include "models/llm_config.h"
#include "models/value.h"
#include "platform/app_error.h"

#include <QHostAddress>
#include <QtTest>

using namespace quillora;
using namespace Qt::StringLiterals;

// Both declarations let LLMConfig and LLMProvider serve as QTest table columns and QFETCH types in
// the slots below.
Q_DECLARE_METATYPE(quillora::LLMConfig)
Q_DECLARE_METATYPE(quillora::LLMProvider)

namespace {

// Sets only the four identifying fields; every other field keeps LLMConfig's own default, which
// the expected rows of fromJsonDefaults rely on.
LLMConfig make(LLMProvider provider, const QString &url, const QString &key, const QString &model)
{
    LLMConfig config;
    config.provider = provider;
    config.apiUrl = url;
    config.apiKey = key;
    config.model = model;
    return config;
}

} // namespace

class TestLLMConfig : public QObject {
    Q_OBJECT

private slots:
    void jsonFormKeepsOrderAndKinds()
    {
        LLMConfig config = LLMConfig::anthropicDefault();
        // A whole temperature shows that the writer keeps the kind: it must come out as 1.0, while
        // maxTokens and timeoutSeconds come out as integers and unset prompts as null.
        config.temperature = 1.0;
        const QByteArray json = JsonCodec::write(Value(config.toJson()));
        // The comparison is on the exact text, so the key order is checked as well as the values.
        QCOMPARE(json,
                 QByteArray("{\"provider\":\"LLMProvider.anthropic\",\"apiUrl\":\"https://api.anthropic.com/v1/messages\","
                            "\"apiKey\":\"\",\"model\":\"claude-3-5-sonnet-20241022\",\"temperature\":1.0,\"maxTokens\":4096,"
                            "\"timeoutSeconds\":120,\"useSingleUserRole\":false,\"useShortPrompt\":false,"
                            "\"customShortPrompt\":null,\"customLongPrompt\":null}"));
    }

    void roundTripKeepsEveryField()
    {
        LLMConfig config = make(LLMProvider::custom, u"http://10.0.0.5:8080/v1/chat/completions"_s, u"k-1"_s,
                                u"qwen2.5"_s);
        config.temperature = 1.3;
        config.maxTokens = 2000;
        config.timeoutSeconds = 300;
        config.useSingleUserRole = true;
        config.useShortPrompt = true;
        config.customShortPrompt = QString(); // present and empty: sent as an empty system text
        config.customLongPrompt = u"Пишите кратко."_s;
        const RecordMap decoded = JsonCodec::parse(JsonCodec::write(Value(config.toJson()))).toMap();
        // Writing, parsing and reading back must give an equal config, here with a custom
        // provider, non-default numbers, both switches on and both prompt fields present.
        QCOMPARE(LLMConfig::fromJson(decoded), config);
        QVERIFY(LLMConfig::fromJson(decoded).customShortPrompt.has_value());
    }

    void fromJsonDefaults_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<LLMConfig>("expected");

        // With no provider key the provider falls back to deepseek and every other field to its
        // default.
        QTest::newRow("empty object") << QByteArray("{}") << make(LLMProvider::deepseek, {}, {}, {});
        QTest::newRow("only a provider")
            << QByteArray("{\"provider\":\"LLMProvider.openai\"}") << make(LLMProvider::openai, {}, {}, {});
        LLMConfig unknown = make(LLMProvider::deepseek, u"http://h/x"_s, u"k"_s, u"m"_s);
        unknown.maxTokens = 100;
        // An unknown provider name also falls back to deepseek, yet the remaining fields,
        // maxTokens 100 among them, are still read.
        QTest::newRow("provider matching no value")
            << QByteArray("{\"provider\":\"LLMProvider.gemini\",\"apiUrl\":\"http://h/x\",\"apiKey\":\"k\",\"model\":\"m\",\"maxTokens\":100}")
            << unknown;
        // Only the prefixed stored form is recognised; a bare name counts as unknown.
        QTest::newRow("provider without prefix")
            << QByteArray("{\"provider\":\"anthropic\"}") << make(LLMProvider::deepseek, {}, {}, {});
        QTest::newRow("provider not text") << QByteArray("{\"provider\":3}") << make(LLMProvider::deepseek, {}, {}, {});
        // A null takes the same default as an absent key, for texts, numbers, switches and prompts
        // alike.
        QTest::newRow("nulls take defaults")
            << QByteArray("{\"provider\":\"LLMProvider.lmstudio\",\"apiUrl\":null,\"temperature\":null,\"maxTokens\":null,"
                          "\"timeoutSeconds\":null,\"useShortPrompt\":null,\"customShortPrompt\":null}")
            << make(LLMProvider::lmstudio, {}, {}, {});
        LLMConfig wholeTemperature = make(LLMProvider::deepseek, {}, {}, {});
        wholeTemperature.temperature = 1.0;
        // An integer temperature is accepted and read as the real 1.0, unlike maxTokens, which
        // refuses a real.
        QTest::newRow("integer temperature") << QByteArray("{\"temperature\":1}") << wholeTemperature;
        LLMConfig saved = make(LLMProvider::openai, {}, {}, u"gpt-4"_s);
        // Keys that fromJson does not know, such as the saved-preset ones, are ignored instead of
        // refused.
        QTest::newRow("saved preset keys ignored")
            << QByteArray("{\"provider\":\"LLMProvider.openai\",\"model\":\"gpt-4\",\"_savedName\":\"Мой\",\"_savedAt\":\"2025-01-01T10:00:00.000\"}")
            << saved;
    }
    void fromJsonDefaults()
    {
        QFETCH(QByteArray, json);
        QFETCH(LLMConfig, expected);
        const LLMConfig config = LLMConfig::fromJson(JsonCodec::parse(json).toMap());
        QCOMPARE(config, expected);
        QCOMPARE(config.temperature, expected.temperature);
        // No row sets timeoutSeconds, so each row must read the default of 120.
        QCOMPARE(config.timeoutSeconds, 120);
    }

    void fromJsonRejectsWrongKinds_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("key");
        // Each row pairs a body with the key its error message must name; numbers must be of the
        // exact kind, so 4096.0 and 120.5 fail where an integer is needed.
        QTest::newRow("max tokens as text") << QByteArray("{\"maxTokens\":\"4096\"}") << u"maxTokens"_s;
        QTest::newRow("max tokens as real") << QByteArray("{\"maxTokens\":4096.0}") << u"maxTokens"_s;
        QTest::newRow("time-out as real") << QByteArray("{\"timeoutSeconds\":120.5}") << u"timeoutSeconds"_s;
        QTest::newRow("temperature as text") << QByteArray("{\"temperature\":\"0.7\"}") << u"temperature"_s;
        QTest::newRow("switch as text") << QByteArray("{\"useShortPrompt\":\"true\"}") << u"useShortPrompt"_s;
        QTest::newRow("switch as number") << QByteArray("{\"useSingleUserRole\":1}") << u"useSingleUserRole"_s;
        QTest::newRow("prompt as number") << QByteArray("{\"customLongPrompt\":42}") << u"customLongPrompt"_s;
        QTest::newRow("key as number") << QByteArray("{\"apiKey\":987654321}") << u"apiKey"_s;
        QTest::newRow("url as list") << QByteArray("{\"apiUrl\":[\"x\"]}") << u"apiUrl"_s;
    }
    void fromJsonRejectsWrongKinds()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, key);
        try {
            LLMConfig::fromJson(JsonCodec::parse(json).toMap());
            QFAIL("a value of the wrong kind was accepted");
        } catch (const AppError &error) {
            QVERIFY2(error.message().contains(key), qPrintable(error.message()));
            // The value itself may be a key or a whole prompt: never quoted back.
            QVERIFY(!error.message().contains(u"987654321"_s));
            QVERIFY(!error.message().contains(u"4096"_s));
        }
    }

    void presets_data()
    {
        QTest::addColumn<LLMConfig>("preset");
        QTest::addColumn<LLMProvider>("provider");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("model");
        // The key column is empty for the hosted services and a fixed placeholder for the local
        // lmstudio server.
        QTest::newRow("deepseek") << LLMConfig::deepseekDefault() << LLMProvider::deepseek << u"https"_s
                                  << u"/v1/chat/completions"_s << QString() << u"deepseek-chat"_s;
        QTest::newRow("lmstudio") << LLMConfig::lmstudioDefault() << LLMProvider::lmstudio << u"http"_s
                                  << u"/v1/chat/completions"_s << u"not-needed"_s << u"local-model"_s;
        QTest::newRow("openai") << LLMConfig::openaiDefault() << LLMProvider::openai << u"https"_s
                                << u"/v1/chat/completions"_s << QString() << u"gpt-4"_s;
        QTest::newRow("anthropic") << LLMConfig::anthropicDefault() << LLMProvider::anthropic << u"https"_s
                                   << u"/v1/messages"_s << QString() << u"claude-3-5-sonnet-20241022"_s;
    }
    void presets()
    {
        QFETCH(LLMConfig, preset);
        QFETCH(LLMProvider, provider);
        QFETCH(QString, scheme);
        QFETCH(QString, path);
        QFETCH(QString, key);
        QFETCH(QString, model);
        const QUrl url(preset.apiUrl);
        QCOMPARE(preset.provider, provider);
        QCOMPARE(url.scheme(), scheme);
        QCOMPARE(url.path(), path);
        QCOMPARE(preset.apiKey, key);
        QCOMPARE(preset.model, model);
        // Every preset shares the same generation settings and leaves both switches off and both
        // prompts unset.
        QCOMPARE(preset.temperature, 0.7);
        QCOMPARE(preset.maxTokens, 4096);
        QCOMPARE(preset.timeoutSeconds, 120);
        QVERIFY(!preset.useSingleUserRole && !preset.useShortPrompt);
        QVERIFY(!preset.customShortPrompt && !preset.customLongPrompt);
        // The local preset must point at port 1234 on a host that parses as a loopback IP address.
        if (provider == LLMProvider::lmstudio) {
            QCOMPARE(url.port(), 1234);
            QVERIFY(QHostAddress(url.host()).isLoopback());
        }
        // For each provider in the table, presetFor must return exactly the named default.
        QCOMPARE(LLMConfig::presetFor(provider), std::optional<LLMConfig>(preset));
    }

    // custom has no preset, so presetFor answers with an empty optional.
    void customHasNoPreset() { QVERIFY(!LLMConfig::presetFor(LLMProvider::custom)); }

    void providerStoredForms()
    {
        // For every provider, the stored form is the "LLMProvider." prefix plus its name, and it
        // reads back to the same provider.
        for (LLMProvider provider : allLLMProviders) {
            const QString stored = llmProviderStoredForm(provider);
            QCOMPARE(stored, u"LLMProvider."_s + llmProviderName(provider));
            QCOMPARE(llmProviderFromStoredForm(stored), std::optional<LLMProvider>(provider));
        }
        // A form that differs only in letter case reads as no provider.
        QCOMPARE(llmProviderFromStoredForm(u"LLMProvider.DeepSeek"_s), std::optional<LLMProvider>());
    }
};

QTEST_GUILESS_MAIN(TestLLMConfig)
#include "tst_llm_config.moc"
