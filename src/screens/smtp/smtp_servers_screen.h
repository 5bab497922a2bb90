#pragma once

#include "data/smtp_server_dao.h"
#include "models/smtp_server.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace quillora {

class CardListPage;
class SmtpServerDialog;

// The "SMTP" tab: the user's SMTP accounts as cards, their add/edit dialog and a setup help
// text for one common provider.
class SmtpServersScreen : public QWidget {
    Q_OBJECT

public:
    explicit SmtpServersScreen(QWidget *parent = nullptr);
    ~SmtpServersScreen() override;

    static QString helpText();

    bool isLoading() const { return m_loading; }

    QCoro::Task<void> loadSmtpServers();
    void showAddEditDialog(const std::optional<SmtpServer> &server = std::nullopt);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<void> saveSmtpServer();
    QCoro::Task<void> deleteSmtpServer(qint64 id);
    void rebuild();
    QWidget *buildServerCard(const SmtpServer &server);
    void showMessage(const QString &text);

    QList<SmtpServer> m_servers;
    bool m_loading = true;
    bool m_loadStarted = false;
    std::optional<SmtpServer> m_editingServer;
    QPointer<SmtpServerDialog> m_dialog;

    CardListPage *m_body;
};

} // namespace quillora
