#pragma once

#include "models/record_map.h"
#include "models/value.h"
#include "peer_process.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// The language-model stand-in (llm_stand_in.py) for a test case: started once, it logs every
// request it receives to a JSONL file and answers each one from an answer file that the test
// rewrites between calls. Both files live under the test's own root, named after the
// stand-in, so that a test can run several hosts side by side.
class ModelStandIn {
public:
    explicit ModelStandIn(const QString &name = QStringLiteral("provider"));

    // Returns false, with the reason in errorText(), when the stand-in does not come up.
    bool start();
    QString errorText() const { return m_peer.errorText(); }
    int port() const { return m_peer.port(); }
    QString chatUrl() const;
    // Where an Anthropic-style provider would take its messages.
    QString messagesUrl() const;

    // Saves an OpenAI-style model configuration aimed at chatUrl() with that key; an empty
    // model keeps the default one.
    void saveOpenAiConfig(const QString &apiKey, const QString &model = {}) const;

    // The answer to every request from now on: status, raw body and any further fields the
    // stand-in reads ("delaySeconds", "hang", "drop", "location", "headers", "encoding",
    // "contentType", "padBytes", "noLength", "chunked").
    void setAnswer(int status, const QString &body, const quillora::RecordMap &extra = {}) const;
    // A chat-completions answer body whose one message holds content.
    static QString chatCompletion(const QString &content);

    // Every complete line of the log, requests and events alike.
    QList<quillora::RecordMap> loggedLines() const;
    // How much of the last chunked answer's body went out before it ended or the client cut
    // it off; -1 while none has ended.
    qint64 sentBytes() const;
    // The logged lines that are requests.
    QList<quillora::RecordMap> requests() const;

    // Runs the action on context's thread once that many requests have come in: a test's
    // stand-in for what a user does while the model is writing.
    void whenRequested(int count, QObject *context, std::function<void()> action) const;

    // Removes the answer and the log, so the next request gets the default answer and the
    // log shows only what came after.
    void reset() const;

private:
    PeerProcess m_peer;
    QString m_logPath;
    QString m_answerPath;
};
