#include "services/model/llm_service.h"

#include "models/firm.h"
#include "models/json_codec.h"
#include "models/value.h"
#include "platform/app_error.h"
#include "platform/bounded_reply_reader.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/credential_store.h"
#include "platform/keyed_address.h"
#include "platform/secret_transport.h"
#include "platform/settings_store.h"
#include "services/model/llm_prompts.h"
#include "services/mail/template_processor.h"

#include <QCoro/QCoroNetworkReply>
#include <QDateTime>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <exception>
#include <chrono>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

const QString kPrefix = u"LLMService: "_s;

void log(const QString &line)
{
    Console::print(kPrefix + line);
}

// Providers sometimes quote the key they refused in their error body, as it was sent or
// trimmed; console lines and error texts must never carry it.
QString redacted(QString text, const QString &key)
{
    for (const QString &form : {key, key.trimmed()}) {
        if (form.size() >= 4)
            text.replace(form, u"***"_s);
    }
    return text;
}

bool sendsKey(const QString &key)
{
    return !key.isEmpty() && key != LLMConfig::localPlaceholderKey();
}

// The configuration as it may be stored or sent: its key through the check every key passes.
// The local server's placeholder and an empty key are never sent, so they may go anywhere.
LLMConfig checkedForSending(LLMConfig config)
{
    const QString key = config.apiKey.trimmed();
    config.apiKey = sendsKey(key) ? SecretTransport::checkedKey(key, QUrl(config.apiUrl.trimmed())) : key;
    return config;
}

// ---- stored configuration ----------------------------------------------------------------

RecordMap decodeObject(const QString &text, const QString &what)
{
    Value value = JsonCodec::parse(text.toUtf8());
    if (!value.isMap())
        throw AppError(what + u" is not a JSON object"_s);
    return std::move(value.toMap());
}

QString savedAtOf(const RecordMap &entry)
{
    const Value *savedAt = entry.find(u"_savedAt"_s);
    return savedAt && savedAt->isString() ? savedAt->toString() : QString();
}

QString clearKeyOf(const RecordMap &entry)
{
    const Value *key = entry.find(u"apiKey"_s);
    return key && key->isString() ? key->toString() : QString();
}

QCoro::Task<void> storeKey(QString entryName, QString key)
{
    if (key.isEmpty())
        co_await CredentialStore::removeSecret(entryName);
    else
        co_await CredentialStore::writeSecret(entryName, key);
}

void writeSavedList(const QList<RecordMap> &models)
{
    ValueList list;
    list.reserve(size_t(models.size()));
    for (const RecordMap &entry : models)
        list.emplace_back(entry);
    SettingsStore::setString(LLMService::savedModelsSettingKey(), QString::fromUtf8(JsonCodec::write(Value(std::move(list)))));
}

// Moves every clear key of the list to its preset's credential entry and blanks it. With
// keepStored, an entry that already holds a key keeps it (the stored key wins on reading).
// Returns whether anything was moved.
QCoro::Task<bool> moveSavedKeys(QList<RecordMap> &models, bool keepStored)
{
    bool moved = false;
    for (RecordMap &entry : models) {
        const QString key = clearKeyOf(entry);
        const QString savedAt = savedAtOf(entry);
        if (key.isEmpty() || savedAt.isEmpty())
            continue;
        const QString entryName = LLMService::savedModelKeyEntry(savedAt);
        bool write = !keepStored;
        if (!write) {
            const std::optional<QString> stored = co_await CredentialStore::readSecret(entryName);
            write = !stored.has_value();
        }
        if (write)
            co_await CredentialStore::writeSecret(entryName, key);
        entry.insert(u"apiKey"_s, QString());
        moved = true;
    }
    co_return moved;
}

// The stored configuration and its key: saves and the reads for a request take turns here,
// and the key is handed out only beside the address it was saved for.
KeyedAddress &configPair()
{
    static KeyedAddress pair(LLMService::configKeyEntry());
    return pair;
}

QString configText(const LLMConfig &config)
{
    return QString::fromUtf8(JsonCodec::write(Value(config.toJson())));
}

// The stored configuration as its settings text holds it, without asking the credential
// storage; the DeepSeek preset when there is none or it cannot be decoded.
LLMConfig storedConfigWithoutKey()
{
    const std::optional<QString> stored = SettingsStore::getString(LLMService::configSettingKey());
    if (!stored)
        return LLMConfig::deepseekDefault();
    try {
        return LLMConfig::fromJson(decodeObject(*stored, u"the stored configuration"_s));
    } catch (const std::exception &) {
        return LLMConfig::deepseekDefault();
    }
}

// ---- HTTP ------------------------------------------------------------------------------

struct HttpResponse {
    int status = 0;
    QString body;
    QByteArray retryAfter;
};

// The request body, given to the network stack once. It cannot be rewound, so a connection
// that drops before the answer ends the request with an error instead of Qt sending the
// request again on its own: a provider bills every request it receives.
class OneShotBody : public QIODevice {
public:
    explicit OneShotBody(QByteArray data) : m_data(std::move(data)) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_data.size() - m_read + QIODevice::bytesAvailable(); }
    qint64 size() const override { return m_data.size(); }

protected:
    qint64 readData(char *into, qint64 maximum) override
    {
        const qint64 count = std::min(maximum, qint64(m_data.size()) - m_read);
        std::memcpy(into, m_data.constData() + m_read, size_t(count));
        m_read += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_read = 0;
};

// Seconds from now that a Retry-After header asks to wait, either form of it.
std::optional<qint64> retryAfterSeconds(const QByteArray &header)
{
    const QByteArray value = header.trimmed();
    if (value.isEmpty())
        return std::nullopt;
    bool isNumber = false;
    const qint64 seconds = value.toLongLong(&isNumber);
    if (isNumber)
        return seconds >= 0 ? std::optional<qint64>(seconds) : std::nullopt;
    const QDateTime when = QDateTime::fromString(QString::fromLatin1(value), Qt::RFC2822Date);
    if (!when.isValid())
        return std::nullopt;
    return std::max<qint64>(0, QDateTime::currentDateTimeUtc().secsTo(when));
}

class RequestTimeout : public AppError {
public:
    explicit RequestTimeout(qint64 seconds)
        : AppError(u"Request timeout after "_s + QString::number(seconds) + u" s"_s), seconds(seconds)
    {
    }
    qint64 seconds;
};

QString decodeBody(const QByteArray &bytes, const QString &contentType)
{
    static const QRegularExpression charsetPattern(u"charset\\s*=\\s*\"?([^\";\\s]+)"_s,
                                                   QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = charsetPattern.match(contentType);
    if (match.hasMatch()) {
        QStringDecoder decoder(match.captured(1).toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    // Without a character set the answer must be UTF-8; read as such, any other encoding
    // would be stored as a proposal of garbled letters.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        throw AppError(u"the answer is not UTF-8 text and names no character set; it was not read"_s);
    return text;
}

// Posts the body and waits at most timeoutSeconds for the answer. Any answer with a status
// code is a response (redirects included: they are never followed, so a key is never sent
// on to another host); no answer, a TLS failure or the time-out throw AppError. A request
// given up at its time-out is aborted rather than left running.
QCoro::Task<HttpResponse> sendCancellableRequest(QByteArray body, QList<std::pair<QByteArray, QByteArray>> headers,
                                                 qint64 timeoutSeconds, QString apiUrl)
{
    const QUrl url(apiUrl, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http"_s && scheme != u"https"_s))
        throw AppError(u"the API URL is not a valid http or https address"_s);

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // Handed over unbuffered, the body stays the one-shot device, which Qt cannot rewind to
    // send it again.
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    BoundedReplyReader::askUncompressed(request);

    // The reply resumes this coroutine from inside its own finished signal, so neither it
    // nor its manager may be deleted on the spot.
    auto laterDelete = [](QObject *object) { object->deleteLater(); };
    std::unique_ptr<QNetworkAccessManager, decltype(laterDelete)> manager(new QNetworkAccessManager, laterDelete);
    auto *upload = new OneShotBody(std::move(body));
    QNetworkReply *reply = manager->post(request, upload);
    upload->setParent(reply);
    BoundedReplyReader reader(reply, LLMService::maxAnswerBytes());

    // A stored value out of all reason must not wrap round into waiting for ever.
    const auto timeout = std::chrono::milliseconds(std::clamp<qint64>(timeoutSeconds, 0, 86400) * 1000 + 1);
    // QCoro's own time-out runs on a coarse timer, which fires up to 5 % early.
    auto timedOut = std::make_shared<bool>(false);
    QTimer::singleShot(timeout, Qt::PreciseTimer, reply, [reply, timedOut] {
        if (reply->isRunning()) {
            *timedOut = true;
            reply->abort();
        }
    });
    co_await qCoro(reply).waitForFinished();
    if (reader.exceeded())
        throw AppError(u"the answer is larger than "_s + BoundedReplyReader::megabytes(reader.maxBytes())
                       + u", more than any proposal; it was not read"_s);
    if (!reader.refusedEncoding().isEmpty())
        throw AppError(u"the answer came compressed ("_s + reader.refusedEncoding()
                       + u") though it was asked for uncompressed; it was not read"_s);
    if (*timedOut)
        throw RequestTimeout(timeoutSeconds);

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw AppError(reply->errorString());
    // An answer that broke off after its status (a body Qt could not inflate, a dropped
    // connection) is reported as what went wrong, not as the text that is left of it. Other
    // statuses (a redirect not followed, a refusal) carry an error of Qt's too: the status
    // says more.
    if (reply->error() != QNetworkReply::NoError && status.toInt() < 300)
        throw AppError(reply->errorString());
    HttpResponse response;
    response.status = status.toInt();
    response.retryAfter = reply->rawHeader("Retry-After");
    response.body = decodeBody(reader.takeBody(), reply->header(QNetworkRequest::ContentTypeHeader).toString());
    co_return response;
}

const Value *nonNull(const RecordMap &map, const QString &key)
{
    const Value *value = map.find(key);
    return value && !value->isNull() ? value : nullptr;
}

ProposalResult failure(const QString &error)
{
    return {{u"success"_s, false}, {u"error"_s, error}};
}

ProposalResult failure(const QString &error, const QString &rawResponse)
{
    return {{u"success"_s, false}, {u"error"_s, error}, {u"rawResponse"_s, rawResponse}};
}

// A refused answer; a 429 also tells the caller to stop, and how long the provider asks to wait.
ProposalResult statusFailure(const QString &error, const HttpResponse &response)
{
    ProposalResult result = failure(error, response.body);
    if (response.status == 429) {
        result.insert(u"rateLimited"_s, true);
        if (const std::optional<qint64> seconds = retryAfterSeconds(response.retryAfter))
            result.insert(u"retryAfterSeconds"_s, *seconds);
    }
    return result;
}

// The cleaned answer wrapped in the proposal document, or a failure when nothing is left of
// it: an empty answer wrapped would look like a proposal with no content.
ProposalResult answerResult(const QString &answer, const QString &rawResponse)
{
    const QString cleaned = LLMService::cleanResponse(answer);
    if (cleaned.trimmed().isEmpty()) {
        log(u"ERROR: Empty answer after cleaning"_s);
        return failure(u"Empty response from API: the model returned no proposal text"_s, rawResponse);
    }
    return {{u"success"_s, true}, {u"proposal"_s, LLMService::wrapInHTML(cleaned)}, {u"rawResponse"_s, rawResponse}};
}

QByteArray jsonBody(RecordMap body)
{
    return JsonCodec::write(Value(std::move(body)));
}

QCoro::Task<ProposalResult> generateWithOpenAICompatible(LLMConfig config, QString prompt)
{
    const LLMPrompts::OwnContacts contacts = LLMPrompts::ownContacts();
    const bool singleUser = config.useSingleUserRole || config.model.toLower().contains(u"mistral"_s);

    // The settings screen promises the built-in prompt for an emptied editor; a blank custom
    // prompt would send the model no instructions at all.
    const auto ownPrompt = [](const std::optional<QString> &custom) {
        return custom && !custom->trimmed().isEmpty() ? custom : std::nullopt;
    };
    QString userText;
    QString systemText;
    if (config.useShortPrompt) {
        userText = LLMPrompts::shortUserPrefix(contacts) + prompt + LLMPrompts::shortUserSuffix();
        systemText = ownPrompt(config.customShortPrompt).value_or(LLMPrompts::builtInShortSystemPrompt(contacts));
    } else {
        userText = LLMPrompts::longUserPrefix(contacts) + prompt + LLMPrompts::longUserSuffix();
        systemText = ownPrompt(config.customLongPrompt).value_or(LLMPrompts::builtInLongSystemPrompt(contacts));
    }

    ValueList messages;
    if (singleUser) {
        messages.emplace_back(RecordMap{{u"role"_s, u"user"_s}, {u"content"_s, QString(systemText + u"\n\n"_s + userText)}});
    } else {
        messages.emplace_back(RecordMap{{u"role"_s, u"system"_s}, {u"content"_s, systemText}});
        messages.emplace_back(RecordMap{{u"role"_s, u"user"_s}, {u"content"_s, userText}});
    }
    const QByteArray body = jsonBody({{u"model"_s, config.model},
                                      {u"messages"_s, std::move(messages)},
                                      {u"temperature"_s, config.temperature},
                                      {u"max_tokens"_s, config.maxTokens}});

    QList<std::pair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json; charset=utf-8"}};
    if (sendsKey(config.apiKey)) {
        headers.append({"Authorization", "Bearer " + config.apiKey.toUtf8()});
        log(u"Authorization header added"_s);
    } else {
        log(u"No authorization header (local LLM)"_s);
    }
    QStringList names;
    for (const auto &header : headers)
        names << QString::fromLatin1(header.first);
    log(u"Request headers: "_s + names.join(u", "_s));
    log(u"Single user role: "_s + (singleUser ? u"yes"_s : u"no"_s) + u", body "_s
        + QString::number(body.size()) + u" bytes"_s);

    HttpResponse response;
    try {
        response = co_await sendCancellableRequest(body, headers, config.timeoutSeconds, config.apiUrl);
    } catch (const std::exception &error) {
        const QString text = redacted(errorText(error), config.apiKey);
        log(u"ERROR: Exception during HTTP request: "_s + text);
        co_return failure(u"HTTP request failed: "_s + text);
    }

    log(u"Response status: "_s + QString::number(response.status));
    if (response.status != 200) {
        log(u"ERROR: HTTP "_s + QString::number(response.status) + u": "_s + redacted(response.body, config.apiKey));
        co_return statusFailure(u"API returned error: "_s + QString::number(response.status), response);
    }

    QString answer;
    try {
        const RecordMap data = decodeObject(response.body, u"the answer"_s);
        const Value *choices = nonNull(data, u"choices"_s);
        if (choices && !choices->isList())
            throw AppError(u"\"choices\" is not a list"_s);
        const Value *message = nullptr;
        if (choices && !choices->toList().empty()) {
            const Value &first = choices->toList().front();
            if (!first.isMap())
                throw AppError(u"the first choice is not an object"_s);
            message = nonNull(first.toMap(), u"message"_s);
        }
        if (!message) {
            log(u"ERROR: Invalid response structure: "_s + redacted(response.body, config.apiKey));
            co_return failure(u"Invalid response format from API"_s, response.body);
        }
        if (!message->isMap())
            throw AppError(u"\"message\" is not an object"_s);
        const Value *content = message->toMap().find(u"content"_s);
        if (!content || !content->isString())
            throw AppError(u"\"content\" is not text"_s);
        answer = content->toString();
    } catch (const std::exception &error) {
        log(u"ERROR: Exception while parsing response: "_s + errorText(error));
        co_return failure(u"Error parsing response: "_s + errorText(error), response.body);
    }

    log(u"Answer length: "_s + QString::number(answer.size()) + u", begins: "_s + answer.left(200));
    co_return answerResult(answer, response.body);
}

// Failures other than a refused answer escape to the generation, which reports them.
QCoro::Task<ProposalResult> generateWithAnthropic(LLMConfig config, QString prompt)
{
    ValueList messages;
    messages.emplace_back(RecordMap{
        {u"role"_s, u"user"_s},
        {u"content"_s, QString(LLMPrompts::anthropicUserPrefix() + prompt + LLMPrompts::anthropicUserSuffix())}});
    const QByteArray body = jsonBody(
        {{u"model"_s, config.model}, {u"max_tokens"_s, config.maxTokens}, {u"messages"_s, std::move(messages)}});
    const QList<std::pair<QByteArray, QByteArray>> headers{{"Content-Type", "application/json; charset=utf-8"},
                                                           // A null value would drop the header, which must be sent even when empty.
                                                           {"x-api-key", sendsKey(config.apiKey) ? config.apiKey.toUtf8() : QByteArray("")},
                                                           {"anthropic-version", "2023-06-01"}};
    log(u"Request headers: Content-Type, x-api-key, anthropic-version"_s);

    const HttpResponse response =
        co_await sendCancellableRequest(body, headers, config.timeoutSeconds, config.apiUrl);
    log(u"Response status: "_s + QString::number(response.status));
    if (response.status == 200) {
        const RecordMap data = decodeObject(response.body, u"the answer"_s);
        const Value *content = nonNull(data, u"content"_s);
        if (content && content->isList() && !content->toList().empty()) {
            const Value &first = content->toList().front();
            const Value *text = first.isMap() ? first.toMap().find(u"text"_s) : nullptr;
            if (!text || !text->isString())
                throw AppError(u"the answer's \"text\" is not text"_s);
            co_return answerResult(text->toString(), response.body);
        }
        if (content && !content->isList())
            throw AppError(u"the answer's \"content\" is not a list"_s);
    }
    log(u"ERROR: HTTP "_s + QString::number(response.status) + u": "_s + redacted(response.body, config.apiKey));
    co_return statusFailure(u"Anthropic API error: "_s + QString::number(response.status), response);
}

qsizetype countOccurrences(const QString &text, const QString &marker)
{
    qsizetype count = 0;
    for (qsizetype at = text.indexOf(marker); at >= 0; at = text.indexOf(marker, at + marker.size()))
        ++count;
    return count;
}

// The stored configuration with its key, and whether the key stored was saved for another
// address (then the configuration has none, and no request may go out with it).
struct StoredConfig {
    LLMConfig config;
    bool keySavedForAnotherAddress = false;
};

QCoro::Task<StoredConfig> readStoredConfig()
{
    // From the settings read to the key read in one turn: a save in between would pair this
    // address with the key saved for another.
    const AsyncMutex::Lock turn = co_await configPair().turn();
    const std::optional<QString> stored = SettingsStore::getString(LLMService::configSettingKey());
    if (!stored)
        co_return StoredConfig{LLMConfig::deepseekDefault()};
    RecordMap json;
    LLMConfig config;
    try {
        json = decodeObject(*stored, u"the stored configuration"_s);
        config = LLMConfig::fromJson(json);
    } catch (const std::exception &error) {
        Console::print(u"Error loading LLM config: "_s + errorText(error));
        co_return StoredConfig{LLMConfig::deepseekDefault()};
    }

    const KeyedAddress::Found found = co_await configPair().keyFor(config.apiUrl);
    const std::optional<QString> &key = found.key;
    const QString clearKey = config.apiKey;
    if (key)
        config.apiKey = *key;
    if (!clearKey.isEmpty()) {
        // Written in clear by an earlier version: move it now rather than at the next save. A
        // clear key beside a stored one is stale, but still a secret in the settings.
        json.insert(u"apiKey"_s, QString());
        const QString blanked = QString::fromUtf8(JsonCodec::write(Value(json)));
        try {
            if (key)
                SettingsStore::setString(LLMService::configSettingKey(), blanked);
            else
                co_await configPair().store(config.apiUrl, clearKey,
                                            [&blanked] { SettingsStore::setString(LLMService::configSettingKey(), blanked); });
        } catch (const std::exception &error) {
            log(u"Could not move the stored key to the credential storage: "_s + errorText(error));
        }
    }
    // A key in clear beside the configuration is its own, wherever the entry's key belongs.
    const bool foreign = found.savedForAnotherAddress && config.apiKey.isEmpty();
    co_return StoredConfig{std::move(config), foreign};
}

} // namespace

QString LLMService::configSettingKey() { return u"llm_config"_s; }
QString LLMService::savedModelsSettingKey() { return u"llm_saved_models"_s; }
QString LLMService::configKeyEntry() { return u"llm_config.apiKey"_s; }
QString LLMService::savedModelKeyEntry(const QString &savedAt) { return u"llm_saved_models."_s + savedAt + u".apiKey"_s; }

QString LLMService::keySavedForAnotherAddressNotice()
{
    return KeyedAddress::savedForAnotherAddressMessage(u"Ключ API"_s, u"«Настройки LLM»"_s);
}

QString LLMService::structureFallbackNotice()
{
    return u"Структура шаблона была нарушена нейросетью, возвращён исходный шаблон"_s;
}

QCoro::Task<LLMConfig> LLMService::loadConfig()
{
    try {
        LLMConfig config = co_await loadConfigChecked();
        co_return config;
    } catch (const std::exception &error) {
        Console::print(u"Error loading LLM config: "_s + errorText(error));
    }
    // The credential storage could not be read (the only failure loadConfigChecked reports).
    // The stored provider, address and model still hold: falling back to a preset here would
    // send the firm's data to a host the user never chose.
    co_return storedConfigWithoutKey();
}

QCoro::Task<LLMConfig> LLMService::loadConfigChecked()
{
    const StoredConfig stored = co_await readStoredConfig();
    co_return stored.config;
}

QCoro::Task<void> LLMService::saveConfig(LLMConfig config)
{
    config = checkedForSending(std::move(config));
    const QString key = config.apiKey;
    config.apiKey.clear();
    const QString text = configText(config);
    // Whole or nothing, and in one turn: a generation starting meanwhile reads either the
    // configuration stored before or this one, each with its own key.
    const AsyncMutex::Lock turn = co_await configPair().turn();
    co_await configPair().store(config.apiUrl, key, [&text] { SettingsStore::setString(configSettingKey(), text); });
}

QCoro::Task<QList<RecordMap>> LLMService::loadSavedModels()
{
    const QString stored = SettingsStore::getString(savedModelsSettingKey()).value_or(QString());
    if (stored.isEmpty())
        co_return {};
    QList<RecordMap> models;
    try {
        const Value value = JsonCodec::parse(stored.toUtf8());
        if (!value.isList())
            co_return {};
        for (const Value &entry : value.toList()) {
            if (!entry.isMap())
                co_return {};
            models.append(entry.toMap());
        }
    } catch (const std::exception &) {
        co_return {};
    }
    try {
        QList<RecordMap> moved = models;
        if (co_await moveSavedKeys(moved, true)) {
            writeSavedList(moved);
            models = std::move(moved);
        }
    } catch (const std::exception &error) {
        log(u"Could not move saved keys to the credential storage: "_s + errorText(error));
    }
    co_return models;
}

QCoro::Task<void> LLMService::saveSavedModels(QList<RecordMap> models)
{
    co_await moveSavedKeys(models, false);
    writeSavedList(models);
}

QCoro::Task<void> LLMService::addCurrentConfigToSaved(QString name)
{
    const LLMConfig config = co_await loadConfigChecked();
    QList<RecordMap> models = co_await loadSavedModels();
    RecordMap entry = config.toJson();
    const QString savedAt = Clock::timestamp();
    entry.insert(u"_savedName"_s, name);
    entry.insert(u"_savedAt"_s, savedAt);
    co_await storeKey(savedModelKeyEntry(savedAt), config.apiKey);
    entry.insert(u"apiKey"_s, QString());
    models.append(std::move(entry));
    std::exception_ptr failed;
    try {
        writeSavedList(models);
    } catch (...) {
        failed = std::current_exception();
    }
    if (!failed)
        co_return;
    // No preset names this entry: its key must not stay behind.
    try {
        co_await CredentialStore::removeSecret(savedModelKeyEntry(savedAt));
    } catch (const std::exception &error) {
        log(u"Could not remove the key of the preset not saved: "_s + errorText(error));
    }
    std::rethrow_exception(failed);
}

QCoro::Task<void> LLMService::applySavedModel(RecordMap entry)
{
    if (const Value *name = entry.find(u"_savedName"_s); name && !name->isNull() && !name->isString())
        throw AppError(u"saved model: \"_savedName\" must be text, found "_s + Value::typeName(name->type()));
    LLMConfig config = LLMConfig::fromJson(entry);
    if (const QString savedAt = savedAtOf(entry); !savedAt.isEmpty()) {
        if (std::optional<QString> key = co_await CredentialStore::readSecret(savedModelKeyEntry(savedAt)))
            config.apiKey = *key;
    }
    co_await saveConfig(std::move(config));
}

QCoro::Task<void> LLMService::renameSavedModel(qsizetype index, QString name)
{
    QList<RecordMap> models = co_await loadSavedModels();
    if (index < 0 || index >= models.size())
        co_return;
    models[index].insert(u"_savedName"_s, name);
    co_await saveSavedModels(std::move(models));
}

QCoro::Task<void> LLMService::deleteSavedModel(qsizetype index)
{
    QList<RecordMap> models = co_await loadSavedModels();
    if (index < 0 || index >= models.size())
        co_return;
    const QString savedAt = savedAtOf(models[index]);
    models.removeAt(index);
    co_await saveSavedModels(models);
    if (savedAt.isEmpty())
        co_return;
    // Entries copied by hand can share a time stamp, and with it the key.
    for (const RecordMap &entry : models) {
        if (savedAtOf(entry) == savedAt)
            co_return;
    }
    co_await CredentialStore::removeSecret(savedModelKeyEntry(savedAt));
}

QCoro::Task<ProposalResult> LLMService::generateCommercialProposal(ProposalArguments arguments)
{
    try {
        log(u"=== Generating commercial proposal ==="_s);
        log(u"Firm: "_s + arguments.companyName + u", e-mail: "_s + arguments.email.value_or(QString())
            + u", city: "_s + arguments.city.value_or(QString()));

        const StoredConfig stored = co_await readStoredConfig();
        if (stored.keySavedForAnotherAddress) {
            // Without its key the request would only earn the provider's refusal, which tells
            // the user nothing about what to do.
            log(u"ERROR: the stored key was saved for another address; nothing sent"_s);
            co_return failure(keySavedForAnotherAddressNotice());
        }
        const LLMConfig config = checkedForSending(stored.config);
        log(u"Provider: "_s + llmProviderName(config.provider) + u", URL: "_s
            + QUrl(config.apiUrl).toDisplayString(QUrl::RemoveUserInfo) + u", model: "_s + config.model
            + u", temperature: "_s + QString::number(config.temperature) + u", max tokens: "_s
            + QString::number(config.maxTokens));

        Firm firm;
        firm.name = arguments.companyName;
        firm.email = arguments.email;
        firm.phone = arguments.phone;
        firm.website = arguments.website;
        firm.address = arguments.address;
        firm.city = arguments.city;
        firm.description = arguments.description;
        firm.rubrics = arguments.rubrics;

        const QString prompt = arguments.htmlTemplate
                                   ? TemplateProcessor::processHtmlTemplate(*arguments.htmlTemplate, firm)
                                   : buildDefaultPrompt(firm);

        // Not a conditional expression: g++ 12 miscompiles co_await inside one.
        ProposalResult result;
        if (config.provider == LLMProvider::anthropic)
            result = co_await generateWithAnthropic(config, prompt);
        else
            result = co_await generateWithOpenAICompatible(config, prompt);

        const Value *success = result.find(u"success"_s);
        if (success && success->isBool() && success->toBool() && arguments.htmlTemplate) {
            const Value *proposal = result.find(u"proposal"_s);
            const QString proposalText = proposal && proposal->isString() ? proposal->toString() : QString();
            if (structureDamaged(prompt, proposalText)) {
                log(u"WARNING: the model broke the template's structure, returning the filled template"_s);
                co_return ProposalResult{{u"success"_s, true},
                                         {u"proposal"_s, prompt},
                                         {u"fallback"_s, true},
                                         {u"error"_s, structureFallbackNotice()}};
            }
        }
        co_return result;
    } catch (const std::exception &error) {
        log(u"EXCEPTION in generateCommercialProposal: "_s + errorText(error));
        co_return failure(u"Error generating proposal: "_s + errorText(error));
    } catch (...) {
        log(u"EXCEPTION in generateCommercialProposal: unknown error"_s);
        co_return failure(u"Error generating proposal: unknown error"_s);
    }
}

QString LLMService::cleanResponse(const QString &text)
{
    // Answers from some servers come with CR LF line ends; the line rules below assume LF.
    QString cleaned = text;
    cleaned.replace(u"\r\n"_s, u"\n"_s);
    cleaned = cleaned.trimmed();

    static const QRegularExpression openingHtmlFence(u"^```html\\s*"_s, QRegularExpression::MultilineOption);
    static const QRegularExpression openingFence(u"^```\\s*"_s, QRegularExpression::MultilineOption);
    static const QRegularExpression closingFence(u"\\s*```$"_s, QRegularExpression::MultilineOption);
    static const QRegularExpression endMarker(u"\\[END\\]\\s*\\z"_s);
    static const QRegularExpression thinkTag(u"</?think>"_s);
    static const QRegularExpression afterHtml(u"</html>.*"_s, QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression blankRun(u"\n{3,}"_s);

    cleaned.remove(openingHtmlFence);
    cleaned.remove(openingFence);
    cleaned.remove(closingFence);
    cleaned = cleaned.trimmed();
    cleaned.remove(endMarker);
    cleaned = cleaned.trimmed();
    cleaned.remove(thinkTag);
    cleaned = cleaned.trimmed();

    qsizetype start = cleaned.indexOf(u"<!DOCTYPE"_s);
    if (start < 0)
        start = cleaned.indexOf(u"<html"_s);
    if (start > 0)
        cleaned = cleaned.mid(start);

    const QString closing = u"</html>"_s;
    if (const qsizetype end = cleaned.lastIndexOf(closing); end >= 0)
        cleaned.truncate(end + closing.size());
    cleaned.replace(afterHtml, closing);
    cleaned = cleaned.trimmed();
    cleaned.replace(blankRun, u"\n\n"_s);
    return cleaned;
}

QString LLMService::wrapInHTML(const QString &cleaned)
{
    return LLMPrompts::proposalDocumentHead() + cleaned + LLMPrompts::proposalDocumentTail();
}

bool LLMService::structureDamaged(const QString &filledTemplate, const QString &proposal)
{
    if (proposal.isEmpty())
        return true;
    static const QStringList markers{u"<table"_s, u"<td"_s, u"<ul"_s, u"<li"_s, u"<h1"_s, u"<a "_s};
    for (const QString &marker : markers) {
        const qsizetype inTemplate = countOccurrences(filledTemplate, marker);
        const qsizetype inProposal = countOccurrences(proposal, marker);
        if ((inTemplate > 8 && inProposal < inTemplate - 4) || (inTemplate >= 2 && inProposal == 0))
            return true;
    }
    const qsizetype linksInTemplate = countOccurrences(filledTemplate, u"href="_s);
    return linksInTemplate >= 1 && countOccurrences(proposal, u"href="_s) == 0;
}

QString LLMService::buildDefaultPrompt(const Firm &firm)
{
    QString prompt = u"Создайте коммерческое предложение для компании '"_s + firm.name + u"'"_s;
    if (firm.email)
        prompt += u" с email "_s + *firm.email;
    if (firm.city)
        prompt += u", расположенной в городе "_s + *firm.city;
    prompt += u".\n"_s;
    prompt += firm.description ? u"Описание компании: "_s + *firm.description + u"."_s
                               : u"Описание компании не предоставлено."_s;
    prompt += u"\n"_s;
    prompt += firm.rubrics ? u"Рубрики: "_s + *firm.rubrics + u"."_s : u"Рубрики не указаны."_s;
    prompt += u"\n"_s;
    if (firm.phone)
        prompt += u"Телефон: "_s + *firm.phone + u"."_s;
    prompt += u"\n"_s;
    if (firm.website)
        prompt += u"Веб-сайт: "_s + *firm.website + u"."_s;
    prompt += u"\n"_s;
    if (firm.address)
        prompt += u"Адрес: "_s + *firm.address + u"."_s;
    prompt += u"\n"_s;
    return prompt;
}

bool LLMService::isRateLimited(const ProposalResult &result)
{
    const Value *limited = result.find(u"rateLimited"_s);
    return limited && limited->isBool() && limited->toBool();
}

QString LLMService::rateLimitNotice(const ProposalResult &result)
{
    QString text = u"Генерация остановлена: провайдер ограничил частоту запросов (HTTP 429). "_s;
    const Value *seconds = result.find(u"retryAfterSeconds"_s);
    if (!seconds || !seconds->isInt())
        return text + u"Попробуйте снова позже"_s;
    const qint64 wait = seconds->toInt();
    const QDateTime at = Clock::nowLocal().addSecs(wait);
    return text + u"Попробуйте снова через "_s + QString::number(wait) + u" с (после "_s
           + at.toString(wait >= 86400 ? u"dd.MM.yyyy HH:mm:ss"_s : u"HH:mm:ss"_s) + u")"_s;
}

} // namespace quillora
