/*
 * Drives the llm_stand_in.py peer for model tests. The constructor fixes per-name log and answer
 * paths under the test root, and start hands both to the script. setAnswer writes the JSON the
 * script replies with, and the log readers parse the JSONL the script writes. whenRequested polls
 * that log on a timer so a test can act once enough requests have arrived, and reset deletes both
 * files.
 */
#include "model_stand_in.h"

#include "models/json_codec.h"
#include "models/llm_config.h"
#include "services/model/llm_service.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace quillora;

ModelStandIn::ModelStandIn(const QString &name)
    : m_logPath(QDir(TestSupport::testRoot()).filePath(name + u"-log.jsonl"_s)),
      m_answerPath(QDir(TestSupport::testRoot()).filePath(name + u"-answer.json"_s))
{
}

bool ModelStandIn::start()
{
    return m_peer.start(u"llm_stand_in.py"_s, {u"--log"_s, m_logPath, u"--answer"_s, m_answerPath});
}

// Both URLs use the port from the peer's READY line, so they only point somewhere after start
// succeeds.
QString ModelStandIn::chatUrl() const { return u"http://127.0.0.1:%1/v1/chat/completions"_s.arg(port()); }

QString ModelStandIn::messagesUrl() const { return u"http://127.0.0.1:%1/v1/messages"_s.arg(port()); }

void ModelStandIn::saveOpenAiConfig(const QString &apiKey, const QString &model) const
{
    // Starts from the OpenAI defaults and replaces only the URL, the key and, if one is given, the
    // model before saving through LLMService.
    LLMConfig config = LLMConfig::openaiDefault();
    config.apiUrl = chatUrl();
    config.apiKey = apiKey;
    if (!model.isEmpty())
        config.model = model;
    TestSupport::await(LLMService::saveConfig(config));
}

void ModelStandIn::setAnswer(int status, const QString &body, const RecordMap &extra) const
{
    // Status and body are always present; each extra entry is inserted into the same map before it
    // is written as JSON.
    RecordMap answer{{u"status"_s, status}, {u"body"_s, body}};
    for (const auto &[key, value] : extra)
        answer.insert(key, value);
    TestSupport::writeFile(m_answerPath, JsonCodec::write(Value(answer)));
}

QString ModelStandIn::chatCompletion(const QString &content)
{
    RecordMap message{{u"role"_s, u"assistant"_s}, {u"content"_s, content}};
    ValueList choices;
    choices.emplace_back(RecordMap{{u"index"_s, 0}, {u"message"_s, std::move(message)}});
    // Produces {"choices":[{"index":0,"message":{"role":"assistant","content":...}}]}.
    return QString::fromUtf8(JsonCodec::write(Value(RecordMap{{u"choices"_s, std::move(choices)}})));
}

QList<RecordMap> ModelStandIn::loggedLines() const
{
    QList<RecordMap> lines;
    QFile file(m_logPath);
    // A log that does not exist yet gives no lines, not an error.
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    QList<QByteArray> parts = file.readAll().split('\n');
    // Tests poll the log while the stand-in writes it; what follows the last newline may be
    // a line still being written.
    parts.removeLast();
    for (const QByteArray &line : parts) {
        // Blank lines are skipped, and every other complete line is parsed as a JSON object.
        if (!line.trimmed().isEmpty())
            lines << JsonCodec::parse(line).toMap();
    }
    return lines;
}

QList<RecordMap> ModelStandIn::requests() const
{
    QList<RecordMap> result;
    for (const RecordMap &line : loggedLines()) {
        // Only lines with a method field count as requests; the rest are events, such as the sent
        // records that sentBytes reads.
        if (line.contains(u"method"_s))
            result << line;
    }
    return result;
}

qint64 ModelStandIn::sentBytes() const
{
    qint64 sent = -1;
    for (const RecordMap &line : loggedLines()) {
        // The last sent event wins, so after several chunked answers this is the latest byte
        // count; with none it stays -1.
        if (line.value(u"event"_s) == Value(u"sent"_s))
            sent = line.value(u"bytes"_s).toInt();
    }
    return sent;
}

void ModelStandIn::whenRequested(int count, QObject *context, std::function<void()> action) const
{
    // The timer is parented to context, so it goes away with context if the count is never
    // reached. Each 5 ms tick re-reads the whole log.
    auto *poll = new QTimer(context);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, context, [this, poll, count, action = std::move(action)] {
        if (requests().size() < count)
            return;
        // Stopping before the action makes it run once, even though later ticks would also see
        // enough requests.
        poll->stop();
        poll->deleteLater();
        action();
    });
    poll->start();
}

void ModelStandIn::reset() const
{
    QFile::remove(m_logPath);
    QFile::remove(m_answerPath);
}
