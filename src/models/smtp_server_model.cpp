/*
 * Defines the member-wise constructor of the per-message SMTP connection record. Each argument is
 * moved into its matching field, and the three optional ones default to absent.
 */
#include "models/smtp_server_model.h"

namespace quillora {

SmtpServerModel::SmtpServerModel(QString host, qint64 port, QString username, QString password,
                                 std::optional<QString> encryption, std::optional<QString> fromEmail,
                                 std::optional<QString> fromName)
    : host(std::move(host))
    , port(port)
    , username(std::move(username))
    , password(std::move(password))
    , encryption(std::move(encryption))
    , fromEmail(std::move(fromEmail))
    , fromName(std::move(fromName))
{
}

} // namespace quillora
