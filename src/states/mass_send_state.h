#pragma once

#include "data/email_group_dao.h"
#include "models/email_attachment.h"
#include "models/email_group.h"
#include "states/send_screen_state.h"

#include <QCoro/QCoroTask>

namespace quillora {

// The mass send without its window: one template, unchanged but for the unsubscribe link, to
// the addresses of one e-mail group that the do-not-write lists allow, through a randomly
// chosen ticked server per message, optionally with one attached file, one message a second.
class MassSendState : public SendScreenState {
    Q_OBJECT
public:
    struct AttachedFile {
        QString name;
        QString path;
    };

    static constexpr std::chrono::milliseconds kPause{1000};

    explicit MassSendState(QObject *parent = nullptr);

    QCoro::Task<void> startSending() override;

    const QList<EmailGroup> &groups() const { return m_groups; }
    const std::optional<EmailGroup> &selectedGroup() const { return m_selectedGroup; }
    void selectGroup(std::optional<qsizetype> index);

    const std::optional<AttachedFile> &attachedFile() const { return m_attachedFile; }
    const QList<EmailAttachment> &attachments() const { return m_attachments; }
    // A second choice replaces the first.
    void attachFile(const QString &path);
    void clearFile();
    void reportFileError(const QString &error);

    bool ignoreBad() const { return m_ignoreBad; }
    void setIgnoreBad(bool ignore);

    int sentCount() const { return m_sent; }
    int errorCount() const { return m_errors; }
    int blacklistSkips() const { return m_blacklistSkips; }
    int badAddressSkips() const { return m_badSkips; }
    int unsubscribeSkips() const { return m_unsubscribeSkips; }
    int skippedTotal() const { return m_blacklistSkips + m_badSkips + m_unsubscribeSkips; }

    // Pause after each message; tests shorten it.
    void setPauseForTesting(std::chrono::milliseconds pause) { m_pause = pause; }

protected:
    QCoro::Task<void> loadGroups() override;

private:
    EmailGroupDao m_groupDao;

    QList<EmailGroup> m_groups;
    std::optional<EmailGroup> m_selectedGroup;
    std::optional<AttachedFile> m_attachedFile;
    QList<EmailAttachment> m_attachments;
    bool m_ignoreBad = false;
    int m_sent = 0;
    int m_errors = 0;
    int m_blacklistSkips = 0;
    int m_badSkips = 0;
    int m_unsubscribeSkips = 0;
    std::chrono::milliseconds m_pause = kPause;
};

} // namespace quillora
