#pragma once

#include "data/email_template_dao.h"
#include "data/smtp_server_dao.h"
#include "models/email_template.h"
#include "models/record_map.h"
#include "models/smtp_server.h"
#include "models/smtp_server_model.h"
#include "services/mail/send_pacer.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace quillora {

// What the mass and personalised send screens share without their windows: the template and
// server choice, the subject, the run flags, the progress and the time-stamped log. A run is
// a coroutine of the subclass; it keeps its SendPacer in a local so that it can see, after
// every await, whether this state (and with it its screen) is gone.
class SendScreenState : public QObject {
    Q_OBJECT
public:
    explicit SendScreenState(QObject *parent = nullptr);

    // Loading on; the screen's groups, then the templates (when it uses them) and the servers;
    // an error becomes the log line "Ошибка загрузки данных: …" and keeps what was loaded
    // before it.
    QCoro::Task<void> loadData();
    virtual QCoro::Task<void> startSending() = 0;

    const QList<EmailTemplate> &templates() const { return m_templateList; }
    const QList<SmtpServer> &smtpServers() const { return m_smtpServers; }
    const std::optional<EmailTemplate> &selectedTemplate() const { return m_selectedTemplate; }
    const QList<SmtpServer> &selectedServers() const { return m_selectedServers; }
    QString subject() const { return m_subject; }

    // Choosing a template also puts its subject in the subject field.
    void selectTemplate(std::optional<qsizetype> index);
    void setSubject(const QString &subject);
    // Ticking appends (in ticking order), unticking removes.
    void setServerTicked(qsizetype index, bool ticked);
    bool isServerTicked(qsizetype index) const;

    bool isLoading() const { return m_loading; }
    // A run is in progress and was not stopped.
    bool isSending() const { return m_running && m_pacer && !m_pacer->isStopped(); }
    // The loop has not returned yet, also after a stop: no second run may start.
    bool isRunning() const { return m_running; }
    double progress() const { return m_progress; }

    // Clears the sending flag when a run is in progress; the loop ends at its next check.
    void stopSending();

    const QStringList &logLines() const { return m_logLines; }
    // "[" + local ISO 8601 time stamp + "] " + message.
    virtual void addLog(const QString &message);

    static SmtpServerModel modelFor(const SmtpServer &server);

Q_SIGNALS:
    // The choices, the lists or the run's state (started, stopped, ended) changed.
    void changed();
    // Only a run's counters or progress moved: emitted per item, so a screen redraws what it
    // shows of them at its own rate and leaves its lists alone.
    void progressChanged();
    void logAdded(const QString &line);
    void logCleared();
    // A short message for the message bar, in its default colour.
    void notice(const QString &text);

protected:
    virtual QCoro::Task<void> loadGroups() = 0;
    // A screen that sends no template does not load them.
    virtual bool loadsTemplates() const { return true; }

    // "success" is true (and a boolean) in a send result.
    static bool succeeded(const RecordMap &result);
    // A text field of a send result; empty when absent or not text.
    static QString resultText(const RecordMap &result, const QString &key);

    // Starts a run: one pacer, the sending flag on, progress 0, the log emptied.
    std::shared_ptr<SendPacer> beginRun();
    void endRun();
    void appendLogLine(const QString &line);
    // A server picked uniformly at random among those ticked now; throws AppError when none.
    SmtpServer chooseServer(QRandomGenerator &random) const;

    EmailTemplateDao m_templateDao;
    SmtpServerDao m_smtpDao;

    QList<EmailTemplate> m_templateList;
    QList<SmtpServer> m_smtpServers;
    std::optional<EmailTemplate> m_selectedTemplate;
    QList<SmtpServer> m_selectedServers;
    QString m_subject;
    bool m_loading = true;
    bool m_running = false;
    double m_progress = 0;
    QStringList m_logLines;
    std::shared_ptr<SendPacer> m_pacer;
};

} // namespace quillora
