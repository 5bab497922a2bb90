#include "models/firm.h"
#include "models/json_codec.h"
#include "models/value.h"
#include "model_stand_in.h"
#include "peer_process.h"
#include "platform/app_error.h"
#include "platform/clock.h"
#include "platform/credential_store.h"
#include "platform/keyed_address.h"
#include "platform/settings_store.h"
#include "services/model/llm_prompts.h"
#include "services/model/llm_service.h"
#include "test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace quillora;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

QStringList g_console;
QtMessageHandler g_previousHandler = nullptr;

void captureConsole(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_console << message;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

QString text(const RecordMap &map, const QString &key)
{
    const Value *value = map.find(key);
    return value && value->isString() ? value->toString() : QString();
}

RecordMap object(const QString &json)
{
    return JsonCodec::parse(json.toUtf8()).toMap();
}

QString anthropicAnswer(const QString &content)
{
    ValueList parts;
    parts.emplace_back(RecordMap{{u"type"_s, u"text"_s}, {u"text"_s, content}});
    return QString::fromUtf8(JsonCodec::write(Value(RecordMap{{u"content"_s, std::move(parts)}})));
}

const QString kDocument = u"<!DOCTYPE html><html><body><h2>Предложение для Вас</h2></body></html>"_s;

QString storedSetting(const QString &key)
{
    return SettingsStore::getString(key).value_or(QString());
}

// The key an entry holds, without the address the configuration's key is stored with.
std::optional<QString> secret(const QString &name)
{
    return TestSupport::storedKey(name);
}

std::optional<QString> addressOfStoredKey()
{
    const std::optional<QString> stored = TestSupport::await(CredentialStore::readSecret(LLMService::configKeyEntry()));
    return stored ? KeyedAddress::fromStoredText(*stored).address : std::nullopt;
}

// QCoro's waitFor never returns when the task throws, so failures are caught inside a task.
QCoro::Task<std::optional<QString>> failureOf(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        co_return errorText(error);
    }
    co_return std::nullopt;
}

// Runs a generation, or a change of the stored configuration, from start to end on its own,
// counting down pending when it ends, so that a test can start the other at a chosen moment.
QCoro::Task<void> generationInto(ProposalResult &result, int &pending, QEventLoop &loop)
{
    LLMService::ProposalArguments arguments{};
    arguments.companyName = u"ООО Ромашка"_s;
    result = co_await LLMService::generateCommercialProposal(std::move(arguments));
    if (--pending == 0)
        loop.quit();
}

QCoro::Task<void> changeInto(std::function<QCoro::Task<void>()> change, std::optional<QString> &failure, int &pending,
                             QEventLoop &loop)
{
    try {
        co_await change();
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (--pending == 0)
        loop.quit();
}

} // namespace

class TestLLMService : public QObject {
    Q_OBJECT

private:
    ModelStandIn m_model;

    void useConfig(LLMConfig config)
    {
        if (config.apiUrl.isEmpty())
            config.apiUrl = config.provider == LLMProvider::anthropic ? m_model.messagesUrl() : m_model.chatUrl();
        TestSupport::await(LLMService::saveConfig(config));
    }

    RecordMap onlyRequest() const
    {
        const QList<RecordMap> all = m_model.requests();
        if (all.size() != 1)
            qWarning() << "expected one request, got" << all.size();
        return all.isEmpty() ? RecordMap() : all.last();
    }

    static RecordMap headersOf(const RecordMap &request) { return request.value(u"headers"_s).toMap(); }
    static RecordMap bodyOf(const RecordMap &request) { return object(text(request, u"body"_s)); }
    static ValueList messagesOf(const RecordMap &request) { return bodyOf(request).value(u"messages"_s).toList(); }

    static ProposalResult generate(std::optional<QString> htmlTemplate = std::nullopt)
    {
        return TestSupport::await(LLMService::generateCommercialProposal({
            .address = u"ул. Ленина, 1"_s,
            .city = u"Казань"_s,
            .companyName = u"ООО Ромашка"_s,
            .description = u"Цветы оптом"_s,
            .email = u"info@romashka.example"_s,
            .phone = u"+7 843 000-00-00"_s,
            .rubrics = u"Цветы"_s,
            .htmlTemplate = std::move(htmlTemplate),
            .website = u"romashka.example"_s,
        }));
    }

private slots:
    void initTestCase()
    {
        g_previousHandler = qInstallMessageHandler(captureConsole);
        QVERIFY2(m_model.start(), qPrintable(m_model.errorText()));
    }

    void init()
    {
        CredentialStore::setTimeout(std::chrono::seconds(10));
        m_model.reset();
        for (const QString &key : {LLMService::configSettingKey(), LLMService::savedModelsSettingKey(),
                                   LLMPrompts::phoneSettingKey(), LLMPrompts::webSitesSettingKey(),
                                   LLMPrompts::leadServiceLineSettingKey()})
            SettingsStore::remove(key);
        TestSupport::await(CredentialStore::removeSecret(LLMService::configKeyEntry()));
        g_console.clear();
    }

    // ---- the stored configuration ----------------------------------------------------------

    void loadWithoutStoredConfigGivesDeepSeek()
    {
        QCOMPARE(TestSupport::await(LLMService::loadConfig()), LLMConfig::deepseekDefault());
    }

    void unreadableConfigFallsBackQuietly_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not JSON") << u"{\"apiKey\":\"sk-leak-1234\", broken"_s;
        QTest::newRow("not an object") << u"[\"sk-leak-1234\"]"_s;
        QTest::newRow("max tokens as text") << u"{\"apiKey\":\"sk-leak-1234\",\"maxTokens\":\"4096\"}"_s;
        QTest::newRow("max tokens as real") << u"{\"apiKey\":\"sk-leak-1234\",\"maxTokens\":4096.0}"_s;
    }
    void unreadableConfigFallsBackQuietly()
    {
        QFETCH(QString, stored);
        SettingsStore::setString(LLMService::configSettingKey(), stored);
        QCOMPARE(TestSupport::await(LLMService::loadConfig()), LLMConfig::deepseekDefault());
        QCOMPARE(storedSetting(LLMService::configSettingKey()), stored);
        QVERIFY(g_console.join(u'\n').contains(u"Error loading LLM config: "_s));
        QVERIFY2(!g_console.join(u'\n').contains(u"sk-leak"_s), "the stored text was echoed");
    }

    void saveKeepsTheKeyOutOfTheSettings()
    {
        LLMConfig config = LLMConfig::openaiDefault();
        config.apiKey = u"sk-live-0123456789"_s;
        config.customLongPrompt = u"Свой длинный промпт"_s;
        TestSupport::await(LLMService::saveConfig(config));

        const RecordMap stored = object(storedSetting(LLMService::configSettingKey()));
        QCOMPARE(stored.keys(), config.toJson().keys());
        QCOMPARE(stored.value(u"apiKey"_s), Value(QString()));
        QVERIFY(stored.value(u"customShortPrompt"_s).isNull());
        QVERIFY(!TestSupport::readFile(SettingsStore::fileName()).contains("sk-live"));
        QCOMPARE(secret(LLMService::configKeyEntry()), std::optional<QString>(config.apiKey));
        QCOMPARE(addressOfStoredKey(), std::optional<QString>(config.apiUrl));
        QCOMPARE(TestSupport::await(LLMService::loadConfig()), config);

        config.apiKey.clear();
        TestSupport::await(LLMService::saveConfig(config));
        QCOMPARE(secret(LLMService::configKeyEntry()), std::optional<QString>());
        QCOMPARE(TestSupport::await(LLMService::loadConfig()).apiKey, QString());
    }

    void clearKeyMovesToCredentialsAtFirstRead()
    {
        LLMConfig earlier = LLMConfig::anthropicDefault();
        earlier.apiKey = u"sk-ant-clear-text"_s;
        SettingsStore::setString(LLMService::configSettingKey(), QString::fromUtf8(JsonCodec::write(Value(earlier.toJson()))));

        QCOMPARE(TestSupport::await(LLMService::loadConfig()), earlier);
        QCOMPARE(secret(LLMService::configKeyEntry()), std::optional<QString>(earlier.apiKey));
        QCOMPARE(object(storedSetting(LLMService::configSettingKey())).value(u"apiKey"_s), Value(QString()));
        QCOMPARE(TestSupport::await(LLMService::loadConfig()), earlier);
    }

    void storedKeyWinsOverClearText()
    {
        LLMConfig earlier = LLMConfig::deepseekDefault();
        earlier.apiKey = u"sk-old"_s;
        SettingsStore::setString(LLMService::configSettingKey(), QString::fromUtf8(JsonCodec::write(Value(earlier.toJson()))));
        TestSupport::await(CredentialStore::writeSecret(LLMService::configKeyEntry(), u"sk-new"_s));
        QCOMPARE(TestSupport::await(LLMService::loadConfig()).apiKey, u"sk-new"_s);
        QCOMPARE(secret(LLMService::configKeyEntry()), std::optional<QString>(u"sk-new"_s));
        // The stale clear key is a secret too: it must not stay in the settings.
        QCOMPARE(object(storedSetting(LLMService::configSettingKey())).value(u"apiKey"_s), Value(QString()));
        QVERIFY(!TestSupport::readFile(SettingsStore::fileName()).contains("sk-old"));
    }

    // A keyring that does not answer must neither send the firm's data to a preset's host nor
    // let anything be written over the real configuration.
    void unreadableCredentialStorage()
    {
        LLMConfig config = LLMConfig::openaiDefault();
        config.apiKey = u"sk-kept-5555"_s;
        config.model = u"gpt-4o"_s;
        config.customShortPrompt = u"Свой"_s;
        config.apiUrl = m_model.chatUrl();
        useConfig(config);
        const QString storedText = storedSetting(LLMService::configSettingKey());
        m_model.setAnswer(200, ModelStandIn::chatCompletion(kDocument));

        CredentialStore::setTimeout(0ms);
        const LLMConfig lenient = TestSupport::await(LLMService::loadConfig());
        const std::optional<QString> checked = TestSupport::await(
            failureOf([]() -> QCoro::Task<void> { co_await LLMService::loadConfigChecked(); }()));
        const ProposalResult result = generate(u"<p>{{name}}</p>"_s);
        const std::optional<QString> addFailure =
            TestSupport::await(failureOf(LLMService::addCurrentConfigToSaved(u"X"_s)));
        CredentialStore::setTimeout(10s);

        LLMConfig withoutKey = config;
        withoutKey.apiKey.clear();
        QCOMPARE(lenient, withoutKey);
        QVERIFY(checked && checked->contains(LLMService::configKeyEntry()));
        QCOMPARE(result.value(u"success"_s), Value(false));
        QVERIFY2(text(result, u"error"_s).startsWith(u"Error generating proposal: "_s), qPrintable(text(result, u"error"_s)));
        QVERIFY(m_model.requests().isEmpty());
        QVERIFY(addFailure);
        QVERIFY(TestSupport::await(LLMService::loadSavedModels()).isEmpty());
        QCOMPARE(storedSetting(LLMService::configSettingKey()), storedText);
        QCOMPARE(secret(LLMService::configKeyEntry()), std::optional<QString>(config.apiKey));
        QCOMPARE(TestSupport::await(LLMService::loadConfig()), config);
    }

    // ---- saved presets ---------------------------------------------------------------------

    void unreadableSavedListIsEmpty_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::newRow("absent") << std::optional<QString>();
        QTest::newRow("empty text") << std::optional<QString>(QString());
        QTest::newRow("not JSON") << std::optional<QString>(u"[{"_s);
        QTest::newRow("an object") << std::optional<QString>(u"{\"a\":1}"_s);
        QTest::newRow("not objects") << std::optional<QString>(u"[1,2]"_s);
    }
    void unreadableSavedListIsEmpty()
    {
        QFETCH(std::optional<QString>, stored);
        if (stored)
            SettingsStore::setString(LLMService::savedModelsSettingKey(), *stored);
        QVERIFY(TestSupport::await(LLMService::loadSavedModels()).isEmpty());
        g_console.clear();
        TestSupport::await(LLMService::addCurrentConfigToSaved(u"Первый"_s));
        QCOMPARE(TestSupport::await(LLMService::loadSavedModels()).size(), 1);
    }

    void presetsKeepTheirKeysInCredentials()
    {
        LLMConfig openai = LLMConfig::openaiDefault();
        openai.apiKey = u"sk-openai-111"_s;
        openai.customShortPrompt = QString();
        openai.useShortPrompt = true;
        TestSupport::await(LLMService::saveConfig(openai));
        TestSupport::await(LLMService::addCurrentConfigToSaved(u"GPT"_s));

        LLMConfig deepseek = LLMConfig::deepseekDefault();
        deepseek.apiKey = u"sk-deepseek-222"_s;
        TestSupport::await(LLMService::saveConfig(deepseek));
        TestSupport::await(LLMService::addCurrentConfigToSaved(u"DS"_s));

        QList<RecordMap> models = TestSupport::await(LLMService::loadSavedModels());
        QCOMPARE(models.size(), 2);
        QStringList expectedKeys = openai.toJson().keys();
        expectedKeys << u"_savedName"_s << u"_savedAt"_s;
        QCOMPARE(models[0].keys(), expectedKeys);
        QCOMPARE(text(models[0], u"_savedName"_s), u"GPT"_s);
        QCOMPARE(text(models[1], u"_savedName"_s), u"DS"_s);
        const QString savedAtGpt = text(models[0], u"_savedAt"_s);
        const QString savedAtDs = text(models[1], u"_savedAt"_s);
        QVERIFY(QDateTime::fromString(savedAtGpt, Qt::ISODateWithMs).isValid());
        QVERIFY(savedAtGpt != savedAtDs);
        QCOMPARE(models[0].value(u"apiKey"_s), Value(QString()));
        QCOMPARE(secret(LLMService::savedModelKeyEntry(savedAtGpt)), std::optional<QString>(openai.apiKey));
        QCOMPARE(secret(LLMService::savedModelKeyEntry(savedAtDs)), std::optional<QString>(deepseek.apiKey));

        TestSupport::await(LLMService::applySavedModel(models[0]));
        QCOMPARE(TestSupport::await(LLMService::loadConfig()), openai);

        TestSupport::await(LLMService::renameSavedModel(0, u"GPT-4 рабочий"_s));
        models = TestSupport::await(LLMService::loadSavedModels());
        QCOMPARE(text(models[0], u"_savedName"_s), u"GPT-4 рабочий"_s);
        QCOMPARE(text(models[0], u"_savedAt"_s), savedAtGpt);

        TestSupport::await(LLMService::deleteSavedModel(0));
        models = TestSupport::await(LLMService::loadSavedModels());
        QCOMPARE(models.size(), 1);
        QCOMPARE(text(models[0], u"_savedName"_s), u"DS"_s);
        QCOMPARE(secret(LLMService::savedModelKeyEntry(savedAtGpt)), std::optional<QString>());
        QCOMPARE(secret(LLMService::savedModelKeyEntry(savedAtDs)), std::optional<QString>(deepseek.apiKey));

        const QByteArray settingsFile = TestSupport::readFile(SettingsStore::fileName());
        QVERIFY(!settingsFile.contains("sk-openai") && !settingsFile.contains("sk-deepseek"));
    }

    void presetIsTheStoredConfigNotUnsavedEdits()
    {
        TestSupport::await(LLMService::saveConfig(LLMConfig::lmstudioDefault()));
        TestSupport::await(LLMService::addCurrentConfigToSaved(u"Local"_s));
        const QList<RecordMap> models = TestSupport::await(LLMService::loadSavedModels());
        QCOMPARE(LLMConfig::fromJson(models.value(0)).model, u"local-model"_s);
        // The placeholder is a key like any other for storage: it comes back on apply.
        TestSupport::await(LLMService::saveConfig(LLMConfig::deepseekDefault()));
        TestSupport::await(LLMService::applySavedModel(models.value(0)));
        QCOMPARE(TestSupport::await(LLMService::loadConfig()), LLMConfig::lmstudioDefault());
    }


    // Configuration A stored, then a save of B (or a preset of B applied) at every moment of a
    // generation's start, from well before the generation to well after it has read its
    // configuration: every request goes with the key saved for its own host.
    void saveDuringAGenerationStartSendsEachKeyToItsOwnHost_data()
    {
        QTest::addColumn<bool>("applyPreset");
        QTest::newRow("save") << false;
        QTest::newRow("apply a preset") << true;
    }
    void saveDuringAGenerationStartSendsEachKeyToItsOwnHost()
    {
        QFETCH(bool, applyPreset);
        ModelStandIn hostB(u"host-b"_s);
        QVERIFY2(hostB.start(), qPrintable(hostB.errorText()));
        LLMConfig configA = LLMConfig::openaiDefault();
        configA.apiUrl = m_model.chatUrl();
        configA.apiKey = u"sk-KEY-FOR-A-111"_s;
        LLMConfig configB = LLMConfig::deepseekDefault();
        configB.apiUrl = hostB.chatUrl();
        configB.apiKey = u"sk-KEY-FOR-B-222"_s;
        RecordMap presetB;
        if (applyPreset) {
            TestSupport::await(LLMService::saveConfig(configB));
            TestSupport::await(LLMService::addCurrentConfigToSaved(u"B"_s));
            presetB = TestSupport::await(LLMService::loadSavedModels()).value(0);
        }
        const std::function<QCoro::Task<void>()> change = [&]() -> QCoro::Task<void> {
            return applyPreset ? LLMService::applySavedModel(presetB) : LLMService::saveConfig(configB);
        };

        // The span covers a whole change before the generation starts and the generation's
        // whole read of its configuration after, as long as each takes on this machine now
        // (the median of five, after one to warm up).
        QElapsedTimer clock;
        QList<qint64> changes;
        QList<qint64> reads;
        for (int round = 0; round < 6; ++round) {
            TestSupport::await(LLMService::saveConfig(configA));
            clock.restart();
            TestSupport::await(change());
            const qint64 changed = clock.nsecsElapsed();
            clock.restart();
            TestSupport::await(LLMService::loadConfigChecked());
            if (round > 0) {
                changes << changed;
                reads << clock.nsecsElapsed();
            }
        }
        std::sort(changes.begin(), changes.end());
        std::sort(reads.begin(), reads.end());
        const qint64 firstNs = -changes[2] * 3 / 2;
        const qint64 lastNs = reads[2] * 2;
        // 80 steps, a fraction of a millisecond each; QUILLORA_KEY_SWEEP_STEPS asks for more
        // when the sweep is run by hand (1000 takes a minute or two).
        const int asked = qEnvironmentVariableIntValue("QUILLORA_KEY_SWEEP_STEPS");
        const qint64 stepNs = std::max<qint64>(1000, (lastNs - firstNs) / (asked > 0 ? asked : 80));

        m_model.reset();
        hostB.reset();
        int generations = 0;
        for (qint64 offsetNs = firstNs; offsetNs <= lastNs; offsetNs += stepNs) {
            TestSupport::await(LLMService::saveConfig(configA));
            QEventLoop loop;
            int pending = 2;
            ProposalResult result;
            std::optional<QString> failure;
            std::optional<QCoro::Task<void>> generation;
            std::optional<QCoro::Task<void>> changing;
            const std::function<void()> startGeneration = [&] { generation.emplace(generationInto(result, pending, loop)); };
            const std::function<void()> startChange = [&] { changing.emplace(changeInto(change, failure, pending, loop)); };
            clock.restart();
            (offsetNs < 0 ? startChange : startGeneration)();
            while (clock.nsecsElapsed() < std::abs(offsetNs))
                QCoreApplication::processEvents();
            (offsetNs < 0 ? startGeneration : startChange)();
            QTimer::singleShot(30s, &loop, &QEventLoop::quit);
            if (pending > 0)
                loop.exec();
            QCOMPARE(pending, 0);
            QCOMPARE(failure, std::optional<QString>());
            QVERIFY2(result.value(u"success"_s) == Value(true), qPrintable(text(result, u"error"_s)));
            ++generations;
        }

        const QList<RecordMap> atA = m_model.requests();
        const QList<RecordMap> atB = hostB.requests();
        QCOMPARE(atA.size() + atB.size(), generations);
        const auto notCarrying = [](const QList<RecordMap> &requests, const QString &key) {
            return std::count_if(requests.cbegin(), requests.cend(), [&key](const RecordMap &request) {
                return text(request.value(u"headers"_s).toMap(), u"authorization"_s) != u"Bearer "_s + key;
            });
        };
        const qsizetype wrongAtA = notCarrying(atA, configA.apiKey);
        const qsizetype wrongAtB = notCarrying(atB, configB.apiKey);
        const QString counts = u"%1 generations, the change from %2 ms before to %3 ms after each start in steps of "
                               u"%4 ms: %5 requests to A (%6 without A's key), %7 to B (%8 without B's key)"_s
                                   .arg(generations)
                                   .arg(double(-firstNs) / 1e6, 0, 'f', 2)
                                   .arg(double(lastNs) / 1e6, 0, 'f', 2)
                                   .arg(double(stepNs) / 1e6, 0, 'f', 2)
                                   .arg(atA.size())
                                   .arg(wrongAtA)
                                   .arg(atB.size())
                                   .arg(wrongAtB);
        qInfo("%s", qPrintable(counts));
        QVERIFY2(wrongAtA == 0 && wrongAtB == 0, qPrintable(counts));
        // Both sides of the moment were reached.
        QVERIFY2(!atA.isEmpty() && !atB.isEmpty(), qPrintable(counts));
    }

    // A key stored for another address, as a save leaves it when its settings write failed and
    // the key could not be put back, is never sent: the generation fails before sending, telling
    // the user to save the key again, rather than go out bare and earn the provider's 401. The
    // same address spelt otherwise is no other address, and its key still goes.
    void keyStoredForAnotherAddressIsNotSent_data()
    {
        QTest::addColumn<QString>("savedFor");
        QTest::addColumn<bool>("sent");
        QTest::newRow("another host") << u"https://host-b.example/v1/chat/completions"_s << false;
        QTest::newRow("another port of this machine") << u"http://127.0.0.1:9/v1/chat/completions"_s << false;
        QTest::newRow("this address with a trailing slash") << u"%1/"_s << true;
        // Scheme and host are told by their address alone: a name to resolve would make the test
        // depend on the machine's hosts file, which a minimal system lacks.
        QTest::newRow("this address, its scheme in capitals") << u"HTTP://127.0.0.1:%2/v1/chat/completions"_s << true;
    }
    void keyStoredForAnotherAddressIsNotSent()
    {
        QFETCH(QString, savedFor);
        QFETCH(bool, sent);
        LLMConfig config = LLMConfig::openaiDefault();
        config.apiUrl = m_model.chatUrl();
        config.apiKey = u"sk-host-a-1111"_s;
        useConfig(config);
        const QString address = savedFor.contains(u"%2"_s) ? savedFor.arg(QUrl(config.apiUrl).port())
                                                           : savedFor.contains(u"%1"_s) ? savedFor.arg(config.apiUrl)
                                                                                       : savedFor;
        TestSupport::await(CredentialStore::writeSecret(LLMService::configKeyEntry(),
                                                        KeyedAddress::boundText(address, u"sk-host-b-2222"_s)));
        m_model.setAnswer(200, ModelStandIn::chatCompletion(kDocument));
        const ProposalResult result = generate();
        if (sent) {
            QVERIFY2(result.value(u"success"_s) == Value(true), qPrintable(text(result, u"error"_s)));
            QCOMPARE(text(headersOf(onlyRequest()), u"authorization"_s), u"Bearer sk-host-b-2222"_s);
            return;
        }
        QCOMPARE(result.value(u"success"_s), Value(false));
        QCOMPARE(text(result, u"error"_s), LLMService::keySavedForAnotherAddressNotice());
        QVERIFY(LLMService::keySavedForAnotherAddressNotice().contains(u"сохраните настройки"_s));
        QVERIFY(m_model.requests().isEmpty());
        // The settings screen still opens on the stored configuration, without the foreign key.
        const LLMConfig shown = TestSupport::await(LLMService::loadConfigChecked());
        QCOMPARE(shown.apiUrl, config.apiUrl);
        QCOMPARE(shown.apiKey, QString());
        // Saving the form again pairs the address with the key typed for it.
        useConfig(config);
        QVERIFY2(generate().value(u"success"_s) == Value(true), "generation after saving again");
        QCOMPARE(text(headersOf(onlyRequest()), u"authorization"_s), u"Bearer sk-host-a-1111"_s);
    }

    // A save is whole or nothing: with the settings file unwritable, the stored configuration
    // keeps the key of its own host, and no preset key stays behind without its preset.
    void failedSaveKeepsTheKeyWithItsHost_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("save") << u"save"_s;
        QTest::newRow("apply a preset") << u"apply"_s;
        QTest::newRow("add a preset") << u"add"_s;
    }
    void failedSaveKeepsTheKeyWithItsHost()
    {
        QFETCH(QString, operation);
        LLMConfig hostA = LLMConfig::openaiDefault();
        hostA.apiUrl = m_model.chatUrl();
        hostA.apiKey = u"sk-host-a-1111"_s;
        TestSupport::await(LLMService::saveConfig(hostA));
        LLMConfig hostB = LLMConfig::deepseekDefault();
        hostB.apiUrl = u"https://host-b.example/v1/chat/completions"_s;
        hostB.apiKey = u"sk-host-b-2222"_s;
        RecordMap presetB = hostB.toJson();
        presetB.insert(u"_savedName"_s, u"B"_s);
        presetB.insert(u"_savedAt"_s, u"2026-01-01T00:00:00.000"_s);
        const Clock::TimePoint moment{std::chrono::seconds(1900000000)};
        Clock::setNowForTesting([moment] { return moment; });
        std::optional<QString> failure;
        {
            TestSupport::UnwritableSettingsFile unwritable;
            if (operation == u"save"_s)
                failure = TestSupport::await(failureOf(LLMService::saveConfig(hostB)));
            else if (operation == u"apply"_s)
                failure = TestSupport::await(failureOf(LLMService::applySavedModel(presetB)));
            else
                failure = TestSupport::await(failureOf(LLMService::addCurrentConfigToSaved(u"A"_s)));
        }
        Clock::setNowForTesting({});
        QVERIFY(failure);
        QCOMPARE(TestSupport::await(LLMService::loadConfig()), hostA);
        QCOMPARE(secret(LLMService::configKeyEntry()), std::optional<QString>(hostA.apiKey));
        QVERIFY(TestSupport::await(LLMService::loadSavedModels()).isEmpty());
        QCOMPARE(secret(LLMService::savedModelKeyEntry(Clock::timestamp(moment))), std::optional<QString>());

        m_model.setAnswer(200, ModelStandIn::chatCompletion(kDocument));
        QCOMPARE(generate().value(u"success"_s), Value(true));
        QCOMPARE(text(headersOf(onlyRequest()), u"authorization"_s), u"Bearer sk-host-a-1111"_s);
    }

    // A key goes in clear only to this machine: refused on save and, for a configuration
    // written before, on send.
    void keyInClearOnlyToThisMachine_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("allowed");
        const QString remote = u"http://api.remote-provider.test/v1/chat/completions"_s;
        QTest::newRow("remote host") << remote << u"sk-remote-1"_s << false;
        QTest::newRow("remote host, scheme in capitals") << u"HTTP://api.remote-provider.test/v1"_s << u"sk-remote-1"_s
                                                         << false;
        QTest::newRow("remote address") << u"http://10.0.0.7:1234/v1/chat/completions"_s << u"sk-remote-1"_s << false;
        QTest::newRow("remote host, no key") << remote << QString() << true;
        QTest::newRow("remote host, local placeholder") << remote << LLMConfig::localPlaceholderKey() << true;
        QTest::newRow("localhost") << u"http://localhost:1234/v1/chat/completions"_s << u"sk-1"_s << true;
        QTest::newRow("127.0.0.1") << u"http://127.0.0.1:1234/v1/chat/completions"_s << u"sk-1"_s << true;
        QTest::newRow("::1") << u"http://[::1]:1234/v1/chat/completions"_s << u"sk-1"_s << true;
        QTest::newRow("https") << u"https://api.remote-provider.test/v1/chat/completions"_s << u"sk-1"_s << true;
    }
    void keyInClearOnlyToThisMachine()
    {
        QFETCH(QString, url);
        QFETCH(QString, key);
        QFETCH(bool, allowed);
        LLMConfig config = LLMConfig::openaiDefault();
        config.apiUrl = url;
        config.apiKey = key;
        const std::optional<QString> failure = TestSupport::await(failureOf(LLMService::saveConfig(config)));
        QCOMPARE(!failure, allowed);
        if (allowed)
            return;
        QVERIFY2(failure->contains(u"https://"_s), qPrintable(*failure));
        QVERIFY(!SettingsStore::getString(LLMService::configSettingKey()));

        config.apiKey.clear();
        SettingsStore::setString(LLMService::configSettingKey(), QString::fromUtf8(JsonCodec::write(Value(config.toJson()))));
        TestSupport::await(CredentialStore::writeSecret(LLMService::configKeyEntry(), key));
        const ProposalResult result = generate();
        QCOMPARE(result.value(u"success"_s), Value(false));
        QVERIFY2(text(result, u"error"_s).contains(u"https://"_s), qPrintable(text(result, u"error"_s)));
    }

    // The key reaches the header without the blanks around it; a line break inside it would
    // start a header of its own and is refused, when saved and when sent.
    void keyIsTrimmedAndCannotAddHeaders_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("throughSave");
        QTest::addColumn<std::optional<QString>>("sent");
        for (const bool throughSave : {true, false}) {
            const char *how = throughSave ? "saved" : "stored earlier";
            QTest::addRow("trailing blanks, %s", how) << u"  sk-live-4242  "_s << throughSave
                                                      << std::optional<QString>(u"sk-live-4242"_s);
            QTest::addRow("line feed, %s", how) << u"sk-live-4242\n"_s << throughSave
                                                << std::optional<QString>(u"sk-live-4242"_s);
            QTest::addRow("CR LF inside, %s", how) << u"sk-live-4242\r\nX-Injected: 1"_s << throughSave
                                                   << std::optional<QString>();
            QTest::addRow("tab inside, %s", how) << u"sk-live\t4242"_s << throughSave << std::optional<QString>();
        }
    }
    void keyIsTrimmedAndCannotAddHeaders()
    {
        QFETCH(QString, typed);
        QFETCH(bool, throughSave);
        QFETCH(std::optional<QString>, sent);
        LLMConfig config = LLMConfig::openaiDefault();
        config.apiUrl = m_model.chatUrl();
        config.apiKey = typed;
        if (throughSave) {
            const std::optional<QString> failure = TestSupport::await(failureOf(LLMService::saveConfig(config)));
            QCOMPARE(!failure, bool(sent));
            if (!sent)
                return;
            QCOMPARE(secret(LLMService::configKeyEntry()), sent);
        } else {
            config.apiKey.clear();
            SettingsStore::setString(LLMService::configSettingKey(), QString::fromUtf8(JsonCodec::write(Value(config.toJson()))));
            TestSupport::await(CredentialStore::writeSecret(LLMService::configKeyEntry(), typed));
        }
        m_model.setAnswer(200, ModelStandIn::chatCompletion(kDocument));
        const ProposalResult result = generate();
        if (!sent) {
            QCOMPARE(result.value(u"success"_s), Value(false));
            QVERIFY(m_model.requests().isEmpty());
            return;
        }
        const RecordMap headers = headersOf(onlyRequest());
        QCOMPARE(text(headers, u"authorization"_s), u"Bearer "_s + *sent);
        QVERIFY(!headers.contains(u"x-injected"_s));
    }

    // A key stored with blanks around it is sent trimmed; a provider that quotes it back, in
    // either form, never gets it onto the console.
    void echoedKeyIsRedactedInBothForms()
    {
        LLMConfig config = LLMConfig::openaiDefault();
        config.apiUrl = m_model.chatUrl();
        SettingsStore::setString(LLMService::configSettingKey(), QString::fromUtf8(JsonCodec::write(Value(config.toJson()))));
        TestSupport::await(CredentialStore::writeSecret(LLMService::configKeyEntry(), u" sk-echo-31337-x \n"_s));
        m_model.setAnswer(401, u"{\"error\":\"bad key sk-echo-31337-x and ' sk-echo-31337-x \\n'\"}"_s);
        const ProposalResult result = generate();
        QCOMPARE(text(result, u"error"_s), u"API returned error: 401"_s);
        QVERIFY(!g_console.isEmpty());
        QVERIFY2(!g_console.join(u'\n').contains(u"31337"_s), "the key reached the console");
    }

    void applyReplacesTheWholeConfiguration()
    {
        LLMConfig current = LLMConfig::openaiDefault();
        current.customLongPrompt = u"Текущий"_s;
        current.customShortPrompt = u"Короткий"_s;
        current.useSingleUserRole = true;
        TestSupport::await(LLMService::saveConfig(current));
        const RecordMap entry = object(
            u"{\"provider\":\"LLMProvider.lmstudio\",\"apiUrl\":\"http://127.0.0.1:1234/v1/chat/completions\","
            "\"model\":\"qwen\",\"_savedName\":\"Q\",\"_savedAt\":\"2024-05-01T09:00:00.000\"}"_s);
        TestSupport::await(LLMService::applySavedModel(entry));
        LLMConfig expected;
        expected.provider = LLMProvider::lmstudio;
        expected.apiUrl = u"http://127.0.0.1:1234/v1/chat/completions"_s;
        expected.model = u"qwen"_s;
        QCOMPARE(TestSupport::await(LLMService::loadConfig()), expected);
        QVERIFY(!object(storedSetting(LLMService::configSettingKey())).contains(u"_savedName"_s));
    }

    void applyRejectsANameThatIsNotText()
    {
        const RecordMap entry = object(u"{\"provider\":\"LLMProvider.openai\",\"_savedName\":7}"_s);
        TestSupport::await(LLMService::saveConfig(LLMConfig::anthropicDefault()));
        const std::optional<QString> error = TestSupport::await(failureOf(LLMService::applySavedModel(entry)));
        QVERIFY(error && error->contains(u"_savedName"_s));
        QCOMPARE(TestSupport::await(LLMService::loadConfig()), LLMConfig::anthropicDefault());
    }

    void renameOrDeleteOutsideTheListWritesNothing_data()
    {
        QTest::addColumn<bool>("rename");
        QTest::addColumn<int>("index");
        QTest::newRow("rename -1") << true << -1;
        QTest::newRow("rename length") << true << 1;
        QTest::newRow("delete -1") << false << -1;
        QTest::newRow("delete length") << false << 1;
    }
    void renameOrDeleteOutsideTheListWritesNothing()
    {
        QFETCH(bool, rename);
        QFETCH(int, index);
        // Not in the compact form a write would produce, so any rewrite shows.
        const QString stored = u"[ {\"provider\": \"LLMProvider.openai\", \"_savedName\": \"A\"} ]"_s;
        SettingsStore::setString(LLMService::savedModelsSettingKey(), stored);
        if (rename)
            TestSupport::await(LLMService::renameSavedModel(index, u"B"_s));
        else
            TestSupport::await(LLMService::deleteSavedModel(index));
        QCOMPARE(storedSetting(LLMService::savedModelsSettingKey()), stored);
    }

    void clearPresetKeysMoveAtFirstRead()
    {
        const QString savedAt = u"2023-11-02T08:15:00.123"_s;
        SettingsStore::setString(LLMService::savedModelsSettingKey(),
                                 u"[{\"provider\":\"LLMProvider.openai\",\"apiKey\":\"sk-preset-clear\",\"model\":\"gpt-4\","
                                 "\"_savedName\":\"Old\",\"_savedAt\":\""_s
                                     + savedAt + u"\"}]"_s);
        const QList<RecordMap> models = TestSupport::await(LLMService::loadSavedModels());
        QCOMPARE(models.size(), 1);
        QCOMPARE(models[0].value(u"apiKey"_s), Value(QString()));
        QCOMPARE(secret(LLMService::savedModelKeyEntry(savedAt)), std::optional<QString>(u"sk-preset-clear"_s));
        QVERIFY(!storedSetting(LLMService::savedModelsSettingKey()).contains(u"sk-preset"_s));

        TestSupport::await(LLMService::renameSavedModel(0, u"Renamed"_s));
        QVERIFY(!storedSetting(LLMService::savedModelsSettingKey()).contains(u"sk-preset"_s));
        TestSupport::await(LLMService::applySavedModel(TestSupport::await(LLMService::loadSavedModels()).value(0)));
        QCOMPARE(TestSupport::await(LLMService::loadConfig()).apiKey, u"sk-preset-clear"_s);
        TestSupport::await(LLMService::deleteSavedModel(0));
        QCOMPARE(secret(LLMService::savedModelKeyEntry(savedAt)), std::optional<QString>());
    }

    // ---- the chat-completions request ------------------------------------------------------

    void authorizationOnlyWithARealKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<std::optional<QString>>("header");
        QTest::newRow("real key") << u"sk-real-9"_s << std::optional<QString>(u"Bearer sk-real-9"_s);
        QTest::newRow("empty key") << QString() << std::optional<QString>();
        QTest::newRow("local placeholder") << u"not-needed"_s << std::optional<QString>();
    }
    void authorizationOnlyWithARealKey()
    {
        QFETCH(QString, key);
        QFETCH(std::optional<QString>, header);
        LLMConfig config = LLMConfig::lmstudioDefault();
        config.apiUrl.clear();
        config.apiKey = key;
        useConfig(config);
        m_model.setAnswer(200, ModelStandIn::chatCompletion(kDocument));
        QCOMPARE(generate().value(u"success"_s), Value(true));

        const RecordMap headers = headersOf(onlyRequest());
        const Value *authorization = headers.find(u"authorization"_s);
        QCOMPARE(authorization ? std::optional<QString>(authorization->toString()) : std::nullopt, header);
        QVERIFY(text(headers, u"content-type"_s).startsWith(u"application/json"_s));
        if (!key.isEmpty())
            QVERIFY2(!g_console.join(u'\n').contains(key), "the key reached the console");
    }

    void chatBodyKeysAndKinds()
    {
        LLMConfig config = LLMConfig::deepseekDefault();
        config.apiUrl.clear();
        config.temperature = 1.0;
        config.maxTokens = 2048;
        useConfig(config);
        m_model.setAnswer(200, ModelStandIn::chatCompletion(kDocument));
        const QString filledTemplate = u"<p>Здравствуйте, ООО Ромашка!</p>"_s;
        QCOMPARE(generate(u"<p>Здравствуйте, {{name}}!</p>"_s).value(u"success"_s), Value(true));

        const RecordMap request = onlyRequest();
        QCOMPARE(text(request, u"path"_s), u"/v1/chat/completions"_s);
        const RecordMap body = bodyOf(request);
        QCOMPARE(body.keys(), (QStringList{u"model"_s, u"messages"_s, u"temperature"_s, u"max_tokens"_s}));
        QCOMPARE(body.value(u"model"_s), Value(u"deepseek-chat"_s));
        QVERIFY(body.value(u"temperature"_s).isDouble());
        QCOMPARE(body.value(u"temperature"_s).toDouble(), 1.0);
        QVERIFY(body.value(u"max_tokens"_s).isInt());
        QCOMPARE(body.value(u"max_tokens"_s).toInt(), 2048);

        const ValueList messages = body.value(u"messages"_s).toList();
        QCOMPARE(messages.size(), size_t(2));
        QCOMPARE(messages[0].toMap().keys(), (QStringList{u"role"_s, u"content"_s}));
        QCOMPARE(text(messages[0].toMap(), u"role"_s), u"system"_s);
        QCOMPARE(text(messages[0].toMap(), u"content"_s), LLMPrompts::builtInLongSystemPrompt());
        QCOMPARE(text(messages[1].toMap(), u"role"_s), u"user"_s);
        const LLMPrompts::OwnContacts contacts = LLMPrompts::ownContacts();
        QCOMPARE(text(messages[1].toMap(), u"content"_s),
                 LLMPrompts::longUserPrefix(contacts) + filledTemplate + LLMPrompts::longUserSuffix());
    }

    void systemTextChoice_data()
    {
        QTest::addColumn<bool>("shortPrompt");
        QTest::addColumn<std::optional<QString>>("customShort");
        QTest::addColumn<std::optional<QString>>("customLong");
        QTest::addColumn<QString>("expectedSystem");
        QTest::addColumn<bool>("expectShortUser");
        const std::optional<QString> none;
        QTest::newRow("long built-in") << false << none << none << LLMPrompts::builtInLongSystemPrompt() << false;
        QTest::newRow("short built-in") << true << none << none << LLMPrompts::builtInShortSystemPrompt() << true;
        QTest::newRow("custom long") << false << std::optional<QString>(u"S"_s)
                                     << std::optional<QString>(u"Свой длинный"_s) << u"Свой длинный"_s << false;
        QTest::newRow("custom short, empty means built-in")
            << true << std::optional<QString>(QString()) << std::optional<QString>(u"L"_s)
            << LLMPrompts::builtInShortSystemPrompt() << true;
        QTest::newRow("custom long, blank means built-in")
            << false << std::optional<QString>(u"S"_s) << std::optional<QString>(u" \n\t "_s)
            << LLMPrompts::builtInLongSystemPrompt() << false;
    }
    void systemTextChoice()
    {
        QFETCH(bool, shortPrompt);
        QFETCH(std::optional<QString>, customShort);
        QFETCH(std::optional<QString>, customLong);
        QFETCH(QString, expectedSystem);
        QFETCH(bool, expectShortUser);
        LLMConfig config = LLMConfig::openaiDefault();
        config.apiUrl.clear();
        config.useShortPrompt = shortPrompt;
        config.customShortPrompt = customShort;
        config.customLongPrompt = customLong;
        useConfig(config);
        m_model.setAnswer(200, ModelStandIn::chatCompletion(kDocument));
        generate(u"T"_s);
        const ValueList messages = messagesOf(onlyRequest());
        QCOMPARE(messages.size(), size_t(2));
        QCOMPARE(text(messages[0].toMap(), u"content"_s), expectedSystem);
        const LLMPrompts::OwnContacts contacts = LLMPrompts::ownContacts();
        const QString expectedUser = expectShortUser
                                         ? LLMPrompts::shortUserPrefix(contacts) + u"T"_s + LLMPrompts::shortUserSuffix()
                                         : LLMPrompts::longUserPrefix(contacts) + u"T"_s + LLMPrompts::longUserSuffix();
        QCOMPARE(text(messages[1].toMap(), u"content"_s), expectedUser);
    }

    void singleUserMessage_data()
    {
        QTest::addColumn<bool>("singleUserRole");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("expectSingle");
        QTest::newRow("switch on") << true << u"gpt-4"_s << true;
        QTest::newRow("mistral in the name") << false << u"Mistral-7B-Instruct-v0.3"_s << true;
        QTest::newRow("MISTRAL upper case") << false << u"local/MISTRAL-nemo"_s << true;
        QTest::newRow("other model") << false << u"qwen2.5-7b"_s << false;
    }
    void singleUserMessage()
    {
        QFETCH(bool, singleUserRole);
        QFETCH(QString, model);
        QFETCH(bool, expectSingle);
        LLMConfig config = LLMConfig::lmstudioDefault();
        config.apiUrl.clear();
        config.model = model;
        config.useSingleUserRole = singleUserRole;
        useConfig(config);
        m_model.setAnswer(200, ModelStandIn::chatCompletion(kDocument));
        generate(u"<p>{{city}}</p>"_s);
        const ValueList messages = messagesOf(onlyRequest());
        const LLMPrompts::OwnContacts contacts = LLMPrompts::ownContacts();
        const QString user = LLMPrompts::longUserPrefix(contacts) + u"<p>Казань</p>"_s + LLMPrompts::longUserSuffix();
        if (expectSingle) {
            QCOMPARE(messages.size(), size_t(1));
            QCOMPARE(text(messages[0].toMap(), u"role"_s), u"user"_s);
            QCOMPARE(text(messages[0].toMap(), u"content"_s),
                     LLMPrompts::builtInLongSystemPrompt(contacts) + u"\n\n"_s + user);
        } else {
            QCOMPARE(messages.size(), size_t(2));
            QCOMPARE(text(messages[1].toMap(), u"content"_s), user);
        }
    }

    void defaultPromptWithoutATemplate()
    {
        LLMConfig config = LLMConfig::openaiDefault();
        config.apiUrl.clear();
        useConfig(config);
        m_model.setAnswer(200, ModelStandIn::chatCompletion(u"<p>Без шаблона</p>"_s));
        const ProposalResult result = generate();
        QCOMPARE(result.value(u"success"_s), Value(true));
        const QString user = text(messagesOf(onlyRequest())[1].toMap(), u"content"_s);
        QVERIFY2(user.contains(u"Создайте коммерческое предложение для компании 'ООО Ромашка' с email "
                               "info@romashka.example, расположенной в городе Казань.\n"_s),
                 qPrintable(user));
        QVERIFY(user.contains(u"Веб-сайт: romashka.example.\n"_s));
    }

    void chatResults_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("errorStart");

        const QStringList ok{u"success"_s, u"proposal"_s, u"rawResponse"_s};
        const QStringList failed{u"success"_s, u"error"_s, u"rawResponse"_s};
        QTest::newRow("200") << 200 << ModelStandIn::chatCompletion(kDocument) << ok << true << QString();
        QTest::newRow("201") << 201 << ModelStandIn::chatCompletion(kDocument) << failed << false
                             << u"API returned error: 201"_s;
        QTest::newRow("500") << 500 << u"{\"error\":{\"message\":\"overloaded\"}}"_s << failed << false
                             << u"API returned error: 500"_s;
        QTest::newRow("401") << 401 << u"Unauthorized"_s << failed << false << u"API returned error: 401"_s;
        QTest::newRow("malformed body") << 200 << u"<html>gateway</html>"_s << failed << false
                                        << u"Error parsing response: "_s;
        QTest::newRow("array body") << 200 << u"[]"_s << failed << false << u"Error parsing response: "_s;
        QTest::newRow("empty choices") << 200 << u"{\"choices\":[]}"_s << failed << false
                                       << u"Invalid response format from API"_s;
        QTest::newRow("no choices") << 200 << u"{\"id\":\"x\"}"_s << failed << false
                                    << u"Invalid response format from API"_s;
        QTest::newRow("choice without message") << 200 << u"{\"choices\":[{\"index\":0}]}"_s << failed << false
                                                << u"Invalid response format from API"_s;
        QTest::newRow("content not text") << 200 << u"{\"choices\":[{\"message\":{\"content\":null}}]}"_s << failed
                                          << false << u"Error parsing response: "_s;
        QTest::newRow("empty answer") << 200 << ModelStandIn::chatCompletion(u"  ```html\n```\n[END]"_s) << failed
                                      << false << u"Empty response from API"_s;
    }
    void chatResults()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QStringList, keys);
        QFETCH(bool, success);
        QFETCH(QString, errorStart);
        LLMConfig config = LLMConfig::deepseekDefault();
        config.apiUrl.clear();
        config.apiKey = u"sk-results-42"_s;
        useConfig(config);
        m_model.setAnswer(status, body);
        const ProposalResult result = generate();
        QCOMPARE(result.keys(), keys);
        QCOMPARE(result.value(u"success"_s), Value(success));
        QCOMPARE(text(result, u"rawResponse"_s), body);
        if (success) {
            QCOMPARE(text(result, u"proposal"_s), LLMService::wrapInHTML(kDocument));
        } else {
            QVERIFY2(text(result, u"error"_s).startsWith(errorStart), qPrintable(text(result, u"error"_s)));
        }
        QCOMPARE(m_model.requests().size(), 1);
    }

    // The answer is read as it arrives and refused past the bound, whether the provider
    // announces its length or streams it until it closes; one just inside the bound is used.
    void answerSizeBound_data()
    {
        QTest::addColumn<qint64>("padBytes");
        QTest::addColumn<bool>("noLength");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<bool>("refused");
        const qint64 bound = LLMService::maxAnswerBytes();
        const qint64 body = qint64(ModelStandIn::chatCompletion(kDocument).toUtf8().size());
        QTest::newRow("announced, over") << bound << false << false << true;
        QTest::newRow("streamed, over") << bound << true << false << true;
        QTest::newRow("streamed, far over") << 40 * bound << true << false << true;
        QTest::newRow("streamed, at the bound") << bound - body << true << false << false;
        QTest::newRow("chunked, far over") << 40 * bound << false << true << true;
        QTest::newRow("chunked, at the bound") << bound - body << false << true << false;
    }
    void answerSizeBound()
    {
        QFETCH(qint64, padBytes);
        QFETCH(bool, noLength);
        QFETCH(bool, chunked);
        QFETCH(bool, refused);
        LLMConfig config = LLMConfig::deepseekDefault();
        config.apiUrl.clear();
        config.apiKey = u"sk-bound-42"_s;
        useConfig(config);
        m_model.setAnswer(200, ModelStandIn::chatCompletion(kDocument),
                          {{u"padBytes"_s, Value(padBytes)}, {u"noLength"_s, Value(noLength)},
                           {u"chunked"_s, Value(chunked)}});
        const ProposalResult result = generate();
        QCOMPARE(result.value(u"success"_s), Value(!refused));
        if (chunked) {
            // Cut off while sending: far less than the body went out.
            qint64 sent = -1;
            QTRY_VERIFY_WITH_TIMEOUT((sent = m_model.sentBytes()) >= 0, 20000);
            if (refused)
                QVERIFY2(sent < 4 * LLMService::maxAnswerBytes(), qPrintable(QString::number(sent)));
        }
        if (refused) {
            QCOMPARE(text(result, u"error"_s), u"HTTP request failed: the answer is larger than 8 MB, more than any "
                                               "proposal; it was not read"_s);
            QVERIFY(!result.contains(u"rawResponse"_s));
        } else {
            QCOMPARE(text(result, u"proposal"_s), LLMService::wrapInHTML(kDocument));
        }
    }

    void redirectIsNotFollowed_data()
    {
        QTest::addColumn<bool>("anthropic");
        QTest::newRow("chat completions") << false;
        QTest::newRow("anthropic") << true;
    }
    void redirectIsNotFollowed()
    {
        QFETCH(bool, anthropic);
        LLMConfig config = anthropic ? LLMConfig::anthropicDefault() : LLMConfig::openaiDefault();
        config.apiUrl.clear();
        config.apiKey = u"sk-redirect-7"_s;
        useConfig(config);
        const QString elsewhere = u"http://127.0.0.1:%1/elsewhere"_s.arg(m_model.port());
        m_model.setAnswer(307, QString(), {{u"location"_s, elsewhere}});
        const ProposalResult result = generate();
        QCOMPARE(result.value(u"success"_s), Value(false));
        QCOMPARE(text(result, u"error"_s), anthropic ? u"Anthropic API error: 307"_s : u"API returned error: 307"_s);
        QCOMPARE(m_model.requests().size(), 1);
    }

    void requestFailures_data()
    {
        QTest::addColumn<bool>("anthropic");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("errorStart");
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString closed = u"http://127.0.0.1:%1/v1/chat/completions"_s.arg(probe.serverPort());
        probe.close();
        QTest::newRow("refused") << false << closed << u"HTTP request failed: "_s;
        QTest::newRow("refused, anthropic") << true << closed << u"Error generating proposal: "_s;
        QTest::newRow("malformed URL") << false << u"api.example.com/v1 chat"_s << u"HTTP request failed: "_s;
        QTest::newRow("no scheme") << false << u"127.0.0.1:1234/v1/chat/completions"_s << u"HTTP request failed: "_s;
        QTest::newRow("empty URL") << true << u" "_s << u"Error generating proposal: "_s;
    }
    void requestFailures()
    {
        QFETCH(bool, anthropic);
        QFETCH(QString, url);
        QFETCH(QString, errorStart);
        LLMConfig config = anthropic ? LLMConfig::anthropicDefault() : LLMConfig::openaiDefault();
        config.apiUrl = url;
        config.apiKey = u"sk-failure-5"_s;
        useConfig(config);
        const ProposalResult result = generate();
        QCOMPARE(result.keys(), (QStringList{u"success"_s, u"error"_s}));
        QCOMPARE(result.value(u"success"_s), Value(false));
        QVERIFY2(text(result, u"error"_s).startsWith(errorStart), qPrintable(text(result, u"error"_s)));
        QVERIFY(text(result, u"error"_s).size() > errorStart.size());
        QVERIFY(!text(result, u"error"_s).contains(u"sk-failure"_s));
    }

    void timeoutAbandonsAndAbortsTheRequest_data()
    {
        QTest::addColumn<bool>("anthropic");
        QTest::addColumn<QString>("errorStart");
        QTest::newRow("chat completions") << false << u"HTTP request failed: Request timeout"_s;
        QTest::newRow("anthropic") << true << u"Error generating proposal: Request timeout"_s;
    }
    void timeoutAbandonsAndAbortsTheRequest()
    {
        QFETCH(bool, anthropic);
        QFETCH(QString, errorStart);
        LLMConfig config = anthropic ? LLMConfig::anthropicDefault() : LLMConfig::openaiDefault();
        config.apiUrl.clear();
        config.timeoutSeconds = 1;
        useConfig(config);
        m_model.setAnswer(200, QString(), {{u"hang"_s, true}});
        QElapsedTimer timer;
        timer.start();
        const ProposalResult result = generate();
        const qint64 elapsed = timer.elapsed();
        QCOMPARE(result.keys(), (QStringList{u"success"_s, u"error"_s}));
        QVERIFY2(text(result, u"error"_s).startsWith(errorStart), qPrintable(text(result, u"error"_s)));
        QVERIFY2(elapsed >= 950 && elapsed < 8000, qPrintable(QString::number(elapsed)));
        auto dropped = [this] {
            for (const RecordMap &line : m_model.loggedLines()) {
                if (text(line, u"event"_s) == u"closed"_s)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(dropped(), 3000);
    }

    // A connection dropped before the answer is a failure of that one request: Qt must not
    // send the request (and the provider bill it) a second time.
    void droppedConnectionIsSentOnce_data()
    {
        QTest::addColumn<bool>("anthropic");
        QTest::newRow("chat completions") << false;
        QTest::newRow("anthropic") << true;
    }
    void droppedConnectionIsSentOnce()
    {
        QFETCH(bool, anthropic);
        LLMConfig config = anthropic ? LLMConfig::anthropicDefault() : LLMConfig::openaiDefault();
        config.apiUrl.clear();
        config.apiKey = u"sk-drop-1"_s;
        useConfig(config);
        m_model.setAnswer(200, QString(), {{u"drop"_s, true}});
        const ProposalResult result = generate();
        QCOMPARE(result.value(u"success"_s), Value(false));
        QTest::qWait(500);
        QCOMPARE(m_model.requests().size(), 1);
        // The next request on a fresh connection goes through as usual.
        m_model.setAnswer(200, anthropic ? u"{\"content\":[{\"type\":\"text\",\"text\":\"<p>ok</p>\"}]}"_s
                                         : ModelStandIn::chatCompletion(u"<p>ok</p>"_s));
        QCOMPARE(generate().value(u"success"_s), Value(true));
        QCOMPARE(m_model.requests().size(), 2);
    }

    // A 429 says so in the result, with the wait the provider asked for in either form.
    void rateLimitSaysWhenToTryAgain_data()
    {
        QTest::addColumn<QString>("retryAfter");
        QTest::addColumn<int>("seconds");
        QTest::newRow("seconds") << u"30"_s << 30;
        QTest::newRow("date") << QDateTime::currentDateTimeUtc().addSecs(120).toString(Qt::RFC2822Date) << 120;
        QTest::newRow("no header") << QString() << -1;
    }
    void rateLimitSaysWhenToTryAgain()
    {
        QFETCH(QString, retryAfter);
        QFETCH(int, seconds);
        LLMConfig config = LLMConfig::openaiDefault();
        config.apiUrl.clear();
        useConfig(config);
        RecordMap headers;
        if (!retryAfter.isEmpty())
            headers.insert(u"Retry-After"_s, retryAfter);
        m_model.setAnswer(429, u"{\"error\":\"slow down\"}"_s, {{u"headers"_s, headers}});
        const ProposalResult result = generate();
        QCOMPARE(text(result, u"error"_s), u"API returned error: 429"_s);
        QVERIFY(LLMService::isRateLimited(result));
        const QString notice = LLMService::rateLimitNotice(result);
        QVERIFY(notice.startsWith(u"Генерация остановлена: провайдер ограничил частоту запросов (HTTP 429). "_s));
        if (seconds < 0) {
            QVERIFY(!result.contains(u"retryAfterSeconds"_s));
            QVERIFY(notice.endsWith(u"Попробуйте снова позже"_s));
            return;
        }
        const qint64 wait = result.value(u"retryAfterSeconds"_s).toInt();
        QVERIFY2(wait <= seconds && wait >= seconds - 5, qPrintable(QString::number(wait)));
        QVERIFY2(notice.contains(u"Попробуйте снова через "_s + QString::number(wait) + u" с"_s), qPrintable(notice));

        m_model.setAnswer(500, u"{}"_s);
        QVERIFY(!LLMService::isRateLimited(generate()));
    }

    void lateAnswerWithinTheTimeoutIsUsed()
    {
        LLMConfig config = LLMConfig::openaiDefault();
        config.apiUrl.clear();
        config.timeoutSeconds = 5;
        useConfig(config);
        m_model.setAnswer(200, ModelStandIn::chatCompletion(kDocument), {{u"delaySeconds"_s, 1.2}});
        QCOMPARE(generate().value(u"success"_s), Value(true));
    }

    void tlsErrorsAreNotIgnored()
    {
        PeerProcess tlsProvider;
        const QString log = QDir(TestSupport::testRoot()).filePath(u"tls-log.jsonl"_s);
        QVERIFY2(tlsProvider.start(u"llm_stand_in.py"_s, {u"--log"_s, log, u"--tls"_s}),
                 qPrintable(tlsProvider.errorText()));
        LLMConfig config = LLMConfig::openaiDefault();
        config.apiUrl = u"https://127.0.0.1:%1/v1/chat/completions"_s.arg(tlsProvider.port());
        config.apiKey = u"sk-tls-secret"_s;
        useConfig(config);
        const ProposalResult result = generate();
        QCOMPARE(result.value(u"success"_s), Value(false));
        QVERIFY2(text(result, u"error"_s).startsWith(u"HTTP request failed: "_s), qPrintable(text(result, u"error"_s)));
        QVERIFY2(!QFile::exists(log), "the request reached a server with an untrusted certificate");
    }

    void keyNeverReachesTheConsole()
    {
        LLMConfig config = LLMConfig::openaiDefault();
        config.apiUrl.clear();
        config.apiKey = u"sk-echoed-by-provider-31337"_s;
        useConfig(config);
        m_model.setAnswer(401, u"{\"error\":\"Incorrect API key provided: sk-echoed-by-provider-31337\"}"_s);
        const ProposalResult result = generate();
        QCOMPARE(text(result, u"error"_s), u"API returned error: 401"_s);
        QVERIFY(!g_console.isEmpty());
        QVERIFY2(!g_console.join(u'\n').contains(u"31337"_s), "the key reached the console");
    }

    void answerReadInItsCharset()
    {
        LLMConfig config = LLMConfig::openaiDefault();
        config.apiUrl.clear();
        useConfig(config);
        const QString body = ModelStandIn::chatCompletion(u"<p>Привет</p>"_s);
        m_model.setAnswer(200, body,
                  {{u"encoding"_s, u"cp1251"_s}, {u"contentType"_s, u"application/json; charset=windows-1251"_s}});
        const ProposalResult result = generate();
        QCOMPARE(text(result, u"rawResponse"_s), body);
        QVERIFY(text(result, u"proposal"_s).contains(u"<p>Привет</p>"_s));
    }

    // An answer that cannot be read as sent is refused for what it is: a body Qt gives up
    // inflating is the reply's error, not "invalid JSON"; a body in another encoding that
    // names no character set is not taken for UTF-8 and stored as garbled letters.
    void unreadableAnswerIsRefusedForItsCause_data()
    {
        QTest::addColumn<bool>("anthropic");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("contentEncoding");
        QTest::addColumn<QString>("errorStart");
        for (const bool anthropic : {false, true}) {
            const QString failed = anthropic ? u"Error generating proposal: "_s : u"HTTP request failed: "_s;
            const char *provider = anthropic ? "anthropic" : "chat completions";
            QTest::addRow("gzip that does not inflate, %s", provider)
                << anthropic << u"utf-8"_s << u"gzip"_s << failed;
            QTest::addRow("windows-1251 without a charset, %s", provider)
                << anthropic << u"cp1251"_s << QString()
                << failed + u"the answer is not UTF-8 text and names no character set; it was not read"_s;
        }
    }
    void unreadableAnswerIsRefusedForItsCause()
    {
        QFETCH(bool, anthropic);
        QFETCH(QString, encoding);
        QFETCH(QString, contentEncoding);
        QFETCH(QString, errorStart);
        LLMConfig config = anthropic ? LLMConfig::anthropicDefault() : LLMConfig::openaiDefault();
        config.apiUrl.clear();
        config.apiKey = u"sk-unreadable-5"_s;
        useConfig(config);
        const QString body = anthropic ? u"{\"content\":[{\"type\":\"text\",\"text\":\"<p>Привет</p>\"}]}"_s
                                       : ModelStandIn::chatCompletion(u"<p>Привет</p>"_s);
        RecordMap extra{{u"encoding"_s, encoding}, {u"contentType"_s, u"application/json"_s}};
        if (!contentEncoding.isEmpty())
            extra.insert(u"headers"_s, Value(RecordMap{{u"Content-Encoding"_s, contentEncoding}}));
        m_model.setAnswer(200, body, extra);
        const ProposalResult result = generate();
        QCOMPARE(result.value(u"success"_s), Value(false));
        const QString error = text(result, u"error"_s);
        QVERIFY2(error.startsWith(errorStart), qPrintable(error));
        QVERIFY2(!error.contains(u"JSON"_s), qPrintable(error));
    }

    // ---- the Anthropic request -------------------------------------------------------------

    void anthropicRequest_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("with key") << u"sk-ant-77"_s;
        QTest::newRow("empty key") << QString();
        QTest::newRow("local placeholder") << u"not-needed"_s;
    }
    void anthropicRequest()
    {
        QFETCH(QString, key);
        LLMConfig config = LLMConfig::anthropicDefault();
        config.apiUrl.clear();
        config.apiKey = key;
        config.maxTokens = 1000;
        config.useSingleUserRole = true;
        config.useShortPrompt = true;
        config.customShortPrompt = u"не используется"_s;
        useConfig(config);
        m_model.setAnswer(200, anthropicAnswer(kDocument));
        const ProposalResult result = generate(u"<h2>{{name}}</h2>"_s);
        QCOMPARE(result.keys(), (QStringList{u"success"_s, u"proposal"_s, u"rawResponse"_s}));
        QCOMPARE(text(result, u"proposal"_s), LLMService::wrapInHTML(kDocument));

        const RecordMap request = onlyRequest();
        QCOMPARE(text(request, u"path"_s), u"/v1/messages"_s);
        const RecordMap headers = headersOf(request);
        QVERIFY(headers.contains(u"x-api-key"_s));
        QCOMPARE(text(headers, u"x-api-key"_s), key == u"not-needed"_s ? QString() : key);
        QCOMPARE(text(headers, u"anthropic-version"_s), u"2023-06-01"_s);
        QVERIFY(!headers.contains(u"authorization"_s));
        const RecordMap body = bodyOf(request);
        QCOMPARE(body.keys(), (QStringList{u"model"_s, u"max_tokens"_s, u"messages"_s}));
        QVERIFY(body.value(u"max_tokens"_s).isInt());
        QCOMPARE(body.value(u"max_tokens"_s).toInt(), 1000);
        const ValueList messages = body.value(u"messages"_s).toList();
        QCOMPARE(messages.size(), size_t(1));
        QCOMPARE(text(messages[0].toMap(), u"role"_s), u"user"_s);
        QCOMPARE(text(messages[0].toMap(), u"content"_s),
                 LLMPrompts::anthropicUserPrefix() + u"<h2>ООО Ромашка</h2>"_s + LLMPrompts::anthropicUserSuffix());
    }

    void anthropicResults_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("errorStart");
        const QStringList failed{u"success"_s, u"error"_s, u"rawResponse"_s};
        const QStringList exception{u"success"_s, u"error"_s};
        QTest::newRow("500") << 500 << anthropicAnswer(kDocument) << failed << u"Anthropic API error: 500"_s;
        QTest::newRow("201") << 201 << anthropicAnswer(kDocument) << failed << u"Anthropic API error: 201"_s;
        QTest::newRow("empty content") << 200 << u"{\"content\":[]}"_s << failed << u"Anthropic API error: 200"_s;
        QTest::newRow("no content") << 200 << u"{\"type\":\"error\"}"_s << failed << u"Anthropic API error: 200"_s;
        QTest::newRow("not JSON") << 200 << u"oops"_s << exception << u"Error generating proposal: "_s;
        QTest::newRow("text not text") << 200 << u"{\"content\":[{\"text\":5}]}"_s << exception
                                       << u"Error generating proposal: "_s;
        QTest::newRow("empty answer") << 200 << anthropicAnswer(u"<think></think>"_s) << failed
                                      << u"Empty response from API"_s;
    }
    void anthropicResults()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QStringList, keys);
        QFETCH(QString, errorStart);
        LLMConfig config = LLMConfig::anthropicDefault();
        config.apiUrl.clear();
        useConfig(config);
        m_model.setAnswer(status, body);
        const ProposalResult result = generate();
        QCOMPARE(result.keys(), keys);
        QCOMPARE(result.value(u"success"_s), Value(false));
        QVERIFY2(text(result, u"error"_s).startsWith(errorStart), qPrintable(text(result, u"error"_s)));
        if (keys.contains(u"rawResponse"_s))
            QCOMPARE(text(result, u"rawResponse"_s), body);
    }

    // ---- the structure check ---------------------------------------------------------------

    void structureFallbackReturnsTheFilledTemplate()
    {
        LLMConfig config = LLMConfig::openaiDefault();
        config.apiUrl.clear();
        useConfig(config);
        m_model.setAnswer(200, ModelStandIn::chatCompletion(u"<p>Таблицы пропали</p>"_s));
        const QString htmlTemplate = u"<table><tr><td>{{name}}</td></tr></table><table><tr><td>2</td></tr></table>"_s;
        const ProposalResult result = generate(htmlTemplate);
        QCOMPARE(result.keys(), (QStringList{u"success"_s, u"proposal"_s, u"fallback"_s, u"error"_s}));
        QCOMPARE(result.value(u"success"_s), Value(true));
        QCOMPARE(result.value(u"fallback"_s), Value(true));
        QCOMPARE(text(result, u"proposal"_s),
                 u"<table><tr><td>ООО Ромашка</td></tr></table><table><tr><td>2</td></tr></table>"_s);
        QCOMPARE(text(result, u"error"_s), u"Структура шаблона была нарушена нейросетью, возвращён исходный шаблон"_s);

        // Without a template there is nothing to compare with.
        QCOMPARE(generate().keys(), (QStringList{u"success"_s, u"proposal"_s, u"rawResponse"_s}));
    }

    void structureCheck_data()
    {
        QTest::addColumn<QString>("filledTemplate");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("damaged");
        auto items = [](int n) -> QString { return u"<ul>"_s + u"<li>x</li>"_s.repeated(n) + u"</ul>"_s; };
        QTest::newRow("12 items, 7 kept") << items(12) << items(7) << true;
        QTest::newRow("12 items, 8 kept") << items(12) << items(8) << false;
        QTest::newRow("9 items, 4 kept") << items(9) << items(4) << true;
        QTest::newRow("9 items, 5 kept") << items(9) << items(5) << false;
        QTest::newRow("8 items, 1 kept") << items(8) << items(1) << false;
        QTest::newRow("8 items, none kept") << items(8) << u"<p>x</p>"_s << true;
        QTest::newRow("two tables, none kept") << u"<table></table><table></table>"_s << u"<p>x</p>"_s << true;
        QTest::newRow("one table, none kept") << u"<table></table>"_s << u"<p>x</p>"_s << false;
        QTest::newRow("two cells, none kept") << u"<td>a</td><td>b</td>"_s << u"<p>x</p>"_s << true;
        // The wrapper's own title, unsubscribe link and its href keep the zero rules quiet.
        QTest::newRow("two titles, none kept") << u"<h1>a</h1><h1>b</h1>"_s << u"<p>x</p>"_s << false;
        QTest::newRow("links, none kept") << u"<a href=\"a\">a</a><a href=\"b\">b</a>"_s << u"<p>x</p>"_s << false;
        QTest::newRow("twelve titles, none kept") << u"<h1>t</h1>"_s.repeated(12) << u"<p>x</p>"_s << true;
        QTest::newRow("twelve links, eight kept") << u"<a href=\"u\">u</a>"_s.repeated(12)
                                                   << u"<a href=\"u\">u</a>"_s.repeated(7) << false;
        QTest::newRow("twelve links, six kept") << u"<a href=\"u\">u</a>"_s.repeated(12)
                                                 << u"<a href=\"u\">u</a>"_s.repeated(6) << true;
        QTest::newRow("empty template") << QString() << QString() << false;
        QTest::newRow("plain template") << u"Здравствуйте"_s << u"<p>x</p>"_s << false;
    }
    void structureCheck()
    {
        QFETCH(QString, filledTemplate);
        QFETCH(QString, answer);
        QFETCH(bool, damaged);
        QCOMPARE(LLMService::structureDamaged(filledTemplate, LLMService::wrapInHTML(answer)), damaged);
    }

    void emptyProposalCountsAsDamaged() { QVERIFY(LLMService::structureDamaged(QString(), QString())); }

    // ---- answer cleaning -------------------------------------------------------------------

    void cleaning_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("cleaned");
        const QString doc = u"<!DOCTYPE html>\n<html>\n<body><p>КП</p></body>\n</html>"_s;
        QTest::newRow("html fence and END") << u"```html\n"_s + doc + u"\n```\n[END]"_s << doc;
        QTest::newRow("fence without language") << u"```\n"_s + doc + u"\n```"_s << doc;
        QTest::newRow("END with trailing blanks") << doc + u"\n[END]  \n"_s << doc;
        QTest::newRow("END inside is kept") << u"<p>[END] марка</p>"_s << u"<p>[END] марка</p>"_s;
        QTest::newRow("think tags") << u"<think>план</think>\n"_s + doc << doc;
        QTest::newRow("think tags without document") << u"<think>a</think> b"_s << u"a b"_s;
        QTest::newRow("text before html") << u"Вот ваше КП:\n<html><p>1</p></html>"_s << u"<html><p>1</p></html>"_s;
        QTest::newRow("doctype at the start") << doc << doc;
        QTest::newRow("text before doctype wins over html")
            << u"<html>Вот:\n<!DOCTYPE html><html></html>"_s << u"<!DOCTYPE html><html></html>"_s;
        QTest::newRow("two closing tags") << u"<html>a</html>\nb</html>"_s << u"<html>a</html>"_s;
        QTest::newRow("text after html") << doc + u"\nНадеюсь, это поможет!"_s << doc;
        QTest::newRow("five blank lines") << u"<p>a</p>\n\n\n\n\n\n<p>b</p>"_s << u"<p>a</p>\n\n<p>b</p>"_s;
        QTest::newRow("two blank lines kept") << u"<p>a</p>\n\n<p>b</p>"_s << u"<p>a</p>\n\n<p>b</p>"_s;
        QTest::newRow("CRLF answer")
            << u"```html\r\n<!DOCTYPE html>\r\n<html>\r\n\r\n\r\n\r\n<p>a</p>\r\n</html>\r\n```\r\n[END]\r\n"_s
            << u"<!DOCTYPE html>\n<html>\n\n<p>a</p>\n</html>"_s;
        QTest::newRow("fence case-sensitive") << u"```HTML\n<p>a</p>"_s << u"HTML\n<p>a</p>"_s;
        QTest::newRow("only a fence") << u"```html\n```"_s << QString();
        QTest::newRow("plain text") << u"  Просто текст  "_s << u"Просто текст"_s;
    }
    void cleaning()
    {
        QFETCH(QString, answer);
        QFETCH(QString, cleaned);
        QCOMPARE(LLMService::cleanResponse(answer), cleaned);
    }

    void defaultPrompt_data()
    {
        QTest::addColumn<bool>("fieldsPresent");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("all given") << true << u"v"_s
                                   << u"Создайте коммерческое предложение для компании 'Альфа' с email v, расположенной в "
                                      "городе v.\nОписание компании: v.\nРубрики: v.\nТелефон: v.\nВеб-сайт: v.\nАдрес: v.\n"_s;
        QTest::newRow("all empty") << true << QString()
                                   << u"Создайте коммерческое предложение для компании 'Альфа' с email , расположенной в "
                                      "городе .\nОписание компании: .\nРубрики: .\nТелефон: .\nВеб-сайт: .\nАдрес: .\n"_s;
        QTest::newRow("all absent") << false << QString()
                                    << u"Создайте коммерческое предложение для компании 'Альфа'.\nОписание компании не "
                                       "предоставлено.\nРубрики не указаны.\n\n\n\n"_s;
    }
    void defaultPrompt()
    {
        QFETCH(bool, fieldsPresent);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        Firm firm;
        firm.name = u"Альфа"_s;
        if (fieldsPresent) {
            firm.email = firm.city = firm.description = firm.rubrics = firm.phone = firm.website = firm.address = value;
        }
        QCOMPARE(LLMService::buildDefaultPrompt(firm), expected);
    }
};

QTEST_GUILESS_MAIN(TestLLMService)
#include "tst_llm_service.moc"
