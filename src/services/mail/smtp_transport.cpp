#include "services/mail/smtp_transport.h"

#include "platform/app_error.h"
#include "services/mail/smtp_client_error.h"
#include "services/mail/smtp_transport_error.h"

#include <QList>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

QString &caFileOverride()
{
    static QString path;
    return path;
}

// curl_global_init is not safe to run from two threads at once.
void ensureCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using SteadyClock = std::chrono::steady_clock;

// How long the answer to QUIT may take once the server has answered the message: the message
// is decided by then, and a server that never answers QUIT must not hold the call.
constexpr std::chrono::milliseconds kQuitGrace{1000};

// The step of the exchange a reply of the server answers. What a reply means for the address
// depends on it alone:
//   greeting, EHLO, STARTTLS, AUTH, MAIL FROM: the server or this account. 4xx: not now
//     (Deferred); 5xx: the server cannot be used (ServerUnavailable; LoginRefused for the
//     login), every address would fail alike.
//   RCPT TO, DATA: this recipient. 4xx Deferred, 5xx refused for good (Refused).
//   the end of the message (the reply to the final dot): the one verdict on the message.
//     2xx taken (Delivered), 4xx Deferred, 5xx Refused.
//   QUIT and anything after it: never decides.
// A connection closed, reset or silent past the bound before the final dot went out leaves
// the message not sent (Deferred, ServerUnavailable for no connection or TLS at all). After
// the final dot went out and before its reply, a reset still means not taken (Deferred),
// while a close or a silent server may have kept it (Unconfirmed: never sent again).
enum class Step { Greeting, Ehlo, StartTls, Auth, MailFrom, RcptTo, Data, EndOfMessage, Quit };

struct Reply {
    int code = 0;
    QStringList lines;
    Step step = Step::Greeting;

    QString text() const { return lines.join(u' '); }
    int kind() const { return code / 100; }
};

// The SMTP escaping libcurl applies to the message as it writes it: a line that starts with
// a dot gets a second one. What goes out on the connection is this much longer.
qsizetype dotsStuffed(const MimeMessage &message)
{
    qsizetype count = 0;
    int matched = 0; // how much of "\r\n." ends the bytes seen so far
    for (const QByteArray &piece : message.pieces()) {
        for (const char byte : piece) {
            if (matched == 0)
                matched = byte == '\r' ? 1 : 0;
            else if (matched == 1)
                matched = byte == '\n' ? 2 : (byte == '\r' ? 1 : 0);
            else {
                if (byte == '.')
                    ++count;
                matched = byte == '\r' ? 1 : 0;
            }
        }
    }
    return count;
}

bool endsReply(QByteArrayView line)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return line.size() >= 3 && digit(line[0]) && digit(line[1]) && digit(line[2]) && (line.size() == 3 || line[3] == ' ');
}

struct Exchange {
    const MimeMessage *message = nullptr;
    qsizetype size = 0;
    qsizetype piece = 0;
    qsizetype offset = 0;
    qsizetype sent = 0;
    // Bytes of the message libcurl wrote to the connection (after its escaping), and how many
    // it has to write in all.
    qsizetype bytesOut = 0;
    qsizetype bytesToGo = 0;
    Step awaiting = Step::Greeting;
    bool inMessage = false; // the server answered DATA with 354
    bool loggedIn = false;
    bool refusedWithoutLogin = false;
    bool authAnnounced = false;
    // The largest message the server announced (EHLO "SIZE n"); 0 when it named no limit.
    qint64 sizeLimit = 0;
    bool tooLarge = false;
    std::optional<qsizetype> verdict; // index in replies of the reply to the final dot
    std::optional<SteadyClock::time_point> decidedAt;
    SteadyClock::time_point deadline;
    QByteArray partial;
    QStringList pendingLines;
    QList<Reply> replies;

    // False when the exchange is to be cut off here.
    bool takeLine(QByteArray line)
    {
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        const QString text = QString::fromUtf8(line);
        pendingLines.append(text);
        if (line.size() > 4 && line.startsWith("250") && (line.mid(4).startsWith("AUTH ") || line.mid(4).startsWith("AUTH=")))
            authAnnounced = true;
        if (line.size() > 4 && line.startsWith("250") && line.mid(4).startsWith("SIZE"))
            sizeLimit = line.mid(8).trimmed().toLongLong();
        // Only "250 …" or a bare code ends a reply, as libcurl reads them: a "250-…" line
        // continues it, and a line that is no reply line at all ("2500 …", text) ends nothing.
        // Taking such a line as the end would make the next reply answer the wrong step, and
        // a message the server took could be tried again.
        if (!endsReply(line))
            return true;
        Reply reply;
        reply.code = line.left(3).toInt();
        reply.lines = std::exchange(pendingLines, {});
        reply.step = awaiting;
        replies.append(reply);
        switch (awaiting) {
        case Step::Auth:
            if (reply.code == 235)
                loggedIn = true;
            break;
        case Step::Data:
            // libcurl reads nothing while it writes the message, so the next reply is the one
            // to the final dot.
            if (reply.code == 354) {
                inMessage = true;
                awaiting = Step::EndOfMessage;
            }
            break;
        case Step::EndOfMessage:
            verdict = replies.size() - 1;
            decidedAt = SteadyClock::now();
            awaiting = Step::Quit;
            break;
        default:
            break;
        }
        // The limit is known once the EHLO reply is complete: a message over it is not offered
        // at all, so none of it travels to be refused.
        if (reply.step == Step::Ehlo && reply.code == 250 && sizeLimit > 0 && qint64(size) > sizeLimit) {
            tooLarge = true;
            return false;
        }
        return true;
    }

    // A command line libcurl wrote. Only its first word is looked at: the AUTH lines carry the
    // credentials, and nothing of them is kept.
    void commandSent(QByteArrayView line)
    {
        // After a 334 the client's line is the next part of the login, not a command.
        if (awaiting == Step::Auth && !replies.isEmpty() && replies.last().code == 334)
            return;
        const auto startsWith = [line](QByteArrayView word) {
            return line.size() >= word.size() && line.first(word.size()).compare(word, Qt::CaseInsensitive) == 0;
        };
        if (startsWith("EHLO") || startsWith("HELO"))
            awaiting = Step::Ehlo;
        else if (startsWith("STARTTLS"))
            awaiting = Step::StartTls;
        else if (startsWith("AUTH"))
            awaiting = Step::Auth;
        else if (startsWith("MAIL"))
            awaiting = Step::MailFrom;
        else if (startsWith("RCPT"))
            awaiting = Step::RcptTo;
        else if (startsWith("DATA"))
            awaiting = Step::Data;
        else if (startsWith("QUIT"))
            awaiting = Step::Quit;
    }

    // Whether the final dot went out to the server. libcurl 7.88 writes the message through
    // its upload loop, reporting each write that reached the connection as CURLINFO_DATA_OUT
    // (the read callback only tells what libcurl copied into its buffer, which for a small
    // message is everything before one byte was sent). Right after the last of those bytes
    // it writes the end-of-data line itself: a failed write of it ends the call with
    // CURLE_SEND_ERROR, and libcurl reads no reply before that line is out whole. So: every
    // byte of the message out, and no write failed after.
    bool finalDotOut(CURLcode code) const
    {
        return inMessage && bytesOut >= bytesToGo && code != CURLE_SEND_ERROR;
    }

    const Reply *verdictReply() const { return verdict ? &replies.at(*verdict) : nullptr; }
    const Reply *lastReply() const { return replies.isEmpty() ? nullptr : &replies.last(); }
    // The last 4xx or 5xx reply before QUIT; a QUIT answered after it must not hide it.
    const Reply *refusal() const
    {
        for (auto it = replies.crbegin(); it != replies.crend(); ++it) {
            if (it->code >= 400 && it->step != Step::Quit)
                return &*it;
        }
        return nullptr;
    }
};

// libcurl hands the server's reply lines of SMTP to the header callback; the lines the
// client sends never pass through it, so this sees nothing of the login.
size_t onServerLine(char *data, size_t size, size_t count, void *user)
{
    auto *exchange = static_cast<Exchange *>(user);
    const size_t length = size * count;
    exchange->partial.append(data, qsizetype(length));
    qsizetype newline;
    while ((newline = exchange->partial.indexOf('\n')) >= 0) {
        const bool goOn = exchange->takeLine(exchange->partial.left(newline + 1));
        exchange->partial.remove(0, newline + 1);
        if (!goOn)
            return 0;
    }
    return length;
}

// What libcurl wrote: the commands (to know which step a reply answers) and how much of the
// message reached the connection. Nothing of it is stored or printed.
int onDebug(CURL *, curl_infotype type, char *data, size_t size, void *user)
{
    auto *exchange = static_cast<Exchange *>(user);
    if (type == CURLINFO_HEADER_OUT)
        exchange->commandSent(QByteArrayView(data, qsizetype(size)));
    else if (type == CURLINFO_DATA_OUT && exchange->inMessage)
        exchange->bytesOut += qsizetype(size);
    return 0;
}

// Called by libcurl about once a second while it waits, also for the answer to QUIT, which
// its own whole-transfer time-out does not cover.
int onProgress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *exchange = static_cast<const Exchange *>(user);
    const SteadyClock::time_point now = SteadyClock::now();
    if (now >= exchange->deadline)
        return 1;
    if (exchange->decidedAt && now - *exchange->decidedAt >= kQuitGrace)
        return 1;
    return 0;
}

size_t onReadMessage(char *buffer, size_t size, size_t count, void *user)
{
    auto *exchange = static_cast<Exchange *>(user);
    // libcurl silently skips the login when the server announces no AUTH at all; the message
    // must not go out unauthenticated. Aborting here, before the first byte of the message,
    // leaves the server with an empty DATA that it discards.
    if (!exchange->loggedIn) {
        exchange->refusedWithoutLogin = true;
        return CURL_READFUNC_ABORT;
    }
    const QList<QByteArray> &pieces = exchange->message->pieces();
    const qsizetype room = qsizetype(size * count);
    qsizetype written = 0;
    while (written < room && exchange->piece < pieces.size()) {
        const QByteArray &piece = pieces.at(exchange->piece);
        const qsizetype chunk = std::min<qsizetype>(piece.size() - exchange->offset, room - written);
        std::memcpy(buffer + written, piece.constData() + exchange->offset, size_t(chunk));
        written += chunk;
        exchange->offset += chunk;
        if (exchange->offset == piece.size()) {
            ++exchange->piece;
            exchange->offset = 0;
        }
    }
    exchange->sent += written;
    return size_t(written);
}

struct CurlEasyCleanup {
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
};
struct CurlListFree {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

QString serverSaid(const Exchange &exchange)
{
    if (const Reply *refusal = exchange.refusal())
        return u" (server reply: "_s + refusal->text() + u")"_s;
    return {};
}

bool isConnectionFailure(CURLcode code)
{
    return code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY || code == CURLE_COULDNT_CONNECT;
}

bool isTlsFailure(CURLcode code)
{
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
        return true;
    default:
        return false;
    }
}

// Failures below the SMTP dialogue: they stay failures of their own kind even when the
// server had refused something earlier in the exchange.
bool isTransportFailure(CURLcode code)
{
    return isConnectionFailure(code) || isTlsFailure(code) || code == CURLE_OPERATION_TIMEDOUT
           || code == CURLE_GOT_NOTHING || code == CURLE_OUT_OF_MEMORY;
}

// What a 4xx or 5xx reply means, by the step it answers (the rule atop Step).
SendResult::Disposition refusalDisposition(const Reply &reply)
{
    if (reply.kind() == 4)
        return SendResult::Disposition::Deferred;
    switch (reply.step) {
    case Step::Greeting:
    case Step::Ehlo:
    case Step::StartTls:
    case Step::Auth:
    case Step::MailFrom:
        return SendResult::Disposition::ServerUnavailable;
    case Step::RcptTo:
    case Step::Data:
    case Step::EndOfMessage:
    case Step::Quit:
        break;
    }
    return SendResult::Disposition::Refused;
}

} // namespace

SmtpTransport::SmtpTransport(QString host, qint64 port, Security security, QString username,
                             QString password, std::chrono::milliseconds timeout)
    : m_host(std::move(host))
    , m_port(port)
    , m_security(security)
    , m_username(std::move(username))
    , m_password(std::move(password))
    , m_timeout(timeout)
{
}

void SmtpTransport::setCaFileForTesting(const QString &path) { caFileOverride() = path; }

QString SmtpTransport::send(const QString &mailFrom, const QString &recipient, const QByteArray &message) const
{
    return send(mailFrom, recipient, MimeMessage(message));
}

QString SmtpTransport::send(const QString &mailFrom, const QString &recipient, const MimeMessage &message) const
{
    using Disposition = SendResult::Disposition;
    if (m_port < 1 || m_port > 65535)
        throw SmtpTransportError(u"Invalid SMTP port "_s + QString::number(m_port), Disposition::ServerUnavailable);
    // The host goes through QUrl so that a host text holding "/", "@" or "?" cannot turn into
    // another URL than the one server it names.
    QUrl url;
    url.setScheme(m_security == Security::ImplicitTls ? u"smtps"_s : u"smtp"_s);
    url.setHost(m_host.trimmed(), QUrl::StrictMode);
    url.setPort(int(m_port));
    if (!url.isValid() || url.host().isEmpty())
        throw SmtpTransportError(u"Invalid SMTP host \""_s + m_host + u"\""_s, Disposition::ServerUnavailable);

    ensureCurl();
    std::unique_ptr<CURL, CurlEasyCleanup> curl(curl_easy_init());
    if (!curl)
        throw AppError(u"Could not start the SMTP client"_s);
    CURL *handle = curl.get();

    Exchange exchange;
    exchange.message = &message;
    exchange.size = message.size();
    exchange.bytesToGo = exchange.size + dotsStuffed(message);
    exchange.deadline = SteadyClock::now() + m_timeout;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    const QByteArray urlText = url.toEncoded();
    const QByteArray username = m_username.toUtf8();
    const QByteArray password = m_password.toUtf8();
    const QByteArray from = '<' + mailFrom.toUtf8() + '>';
    std::unique_ptr<curl_slist, CurlListFree> recipients(
        curl_slist_append(nullptr, QByteArray('<' + recipient.toUtf8() + '>').constData()));
    const QByteArray caFile = caFileOverride().toLocal8Bit();
    const long responseSeconds = long(std::max<qint64>(1, (m_timeout.count() + 999) / 1000));

    curl_easy_setopt(handle, CURLOPT_URL, urlText.constData());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(handle, CURLOPT_USE_SSL,
                     m_security == Security::StartTlsIfOffered ? long(CURLUSESSL_TRY) : long(CURLUSESSL_ALL));
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
#ifdef Q_OS_WIN
    // Windows has no CA bundle file; the system's certificate store is the trust anchor.
    curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, long(CURLSSLOPT_NATIVE_CA));
#endif
    if (!caFile.isEmpty())
        curl_easy_setopt(handle, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, long(m_timeout.count()));
    // The bound of the whole exchange, the per-wait bounds below notwithstanding; the wait for
    // the answer to QUIT, which this does not cover, is cut short by onProgress.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, long(m_timeout.count()));
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, responseSeconds);
    // A server that stalls inside a TLS handshake or while taking the message sends no reply
    // line either; this bounds those waits too.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, responseSeconds);

    curl_easy_setopt(handle, CURLOPT_USERNAME, username.constData());
    curl_easy_setopt(handle, CURLOPT_PASSWORD, password.constData());
    // Only these two mechanisms, and a refusal when the server announces neither. libcurl
    // (7.88) takes PLAIN when the server announces both.
    curl_easy_setopt(handle, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN;AUTH=PLAIN");

    curl_easy_setopt(handle, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, curl_off_t(exchange.size));
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, onReadMessage);
    curl_easy_setopt(handle, CURLOPT_READDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onServerLine);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &exchange);
    // The debug callback is libcurl's only report of what it wrote; it runs only in verbose
    // mode, and then takes the place of libcurl's own printing.
    curl_easy_setopt(handle, CURLOPT_DEBUGFUNCTION, onDebug);
    curl_easy_setopt(handle, CURLOPT_DEBUGDATA, &exchange);
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 1L);

    const CURLcode code = curl_easy_perform(handle);
    // The reply to the final dot decides, whatever went wrong after it (QUIT unanswered or
    // refused, the connection dropped).
    if (const Reply *verdict = exchange.verdictReply()) {
        if (verdict->kind() == 2)
            return verdict->text();
        if (verdict->kind() == 5)
            throw SmtpClientError(u"The server refused the message (server reply: "_s + verdict->text() + u")"_s,
                                  Disposition::Refused);
        throw SmtpClientError(u"The server did not take the message for now (server reply: "_s + verdict->text() + u")"_s,
                              Disposition::Deferred);
    }
    const QString detail = errorBuffer[0] ? QString::fromUtf8(errorBuffer) : QString::fromUtf8(curl_easy_strerror(code));
    if (exchange.tooLarge)
        throw SmtpClientError(u"The message is %1 bytes; the server accepts at most %2 bytes"_s.arg(exchange.size).arg(exchange.sizeLimit),
                              Disposition::TooLarge);
    if (exchange.refusedWithoutLogin)
        throw SmtpClientError(u"The server offers neither AUTH LOGIN nor AUTH PLAIN; nothing was sent"_s,
                              Disposition::ServerUnavailable);
    if (exchange.inMessage) {
        // The message was on its way and no reply to it came.
        if (!exchange.finalDotOut(code))
            throw SmtpTransportError(u"The connection was lost before the whole message was handed over: "_s + detail,
                                     Disposition::Deferred);
        // A server whose process ends after reading the final dot closes the connection
        // (FIN), and it may have kept the message. A reset means the server closed with what
        // it had not read still waiting (our message and its dot among it) or abandoned the
        // session outright, and a connection that timed out below SMTP never had the bytes
        // acknowledged: it did not take the message. libcurl (7.88) tells the two apart only
        // in its error text, which keeps the first failure: "Recv failure: <the system's
        // error>" for an error of the connection, "response reading failed" for a close.
        if (code == CURLE_RECV_ERROR && QByteArrayView(errorBuffer).startsWith("Recv failure"))
            throw SmtpTransportError(u"The connection broke before the server took the message: "_s + detail,
                                     Disposition::Deferred);
        throw SmtpTransportError(u"The message was handed over whole, but the server's answer was lost: "_s + detail,
                                 Disposition::Unconfirmed);
    }
    if (code == CURLE_OK) {
        // libcurl ended well without the message's reply: nothing of ours was taken.
        const Reply *last = exchange.lastReply();
        throw SmtpClientError(u"The server did not take the message"_s + (last ? u" (server reply: "_s + last->text() + u")"_s : QString()),
                              Disposition::Deferred);
    }

    if (code == CURLE_USE_SSL_FAILED) {
        const Reply *refusal = exchange.refusal();
        const bool notNow = refusal && refusal->step == Step::StartTls && refusal->kind() == 4;
        throw SmtpClientError(u"The connection is not secure: "_s + detail + serverSaid(exchange),
                              notNow ? Disposition::Deferred : Disposition::ServerUnavailable);
    }
    if (code == CURLE_OPERATION_TIMEDOUT && exchange.replies.isEmpty() && exchange.pendingLines.isEmpty()) {
        curl_off_t connected = 0;
        curl_off_t tlsReady = 0;
        curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connected);
        curl_easy_getinfo(handle, CURLINFO_APPCONNECT_TIME_T, &tlsReady);
        const bool transportUp = m_security == Security::ImplicitTls ? tlsReady > 0 : connected > 0;
        if (transportUp)
            throw SmtpClientError(u"The server sent no greeting within "_s + QString::number(responseSeconds) + u" s"_s,
                                  Disposition::Deferred);
    }
    if (code == CURLE_LOGIN_DENIED && !exchange.refusal())
        throw SmtpClientError(exchange.authAnnounced
                                  ? u"The server offers neither AUTH LOGIN nor AUTH PLAIN"_s
                                  : u"Login failed: "_s + detail,
                              Disposition::ServerUnavailable);
    if (code == CURLE_LOGIN_DENIED) {
        const Reply &refusal = *exchange.refusal();
        throw SmtpClientError(u"The server refused the login: "_s + refusal.text(),
                              refusal.step == Step::Auth && refusal.kind() == 5 ? Disposition::LoginRefused
                                                                                : refusalDisposition(refusal));
    }
    const Reply *refusal = exchange.refusal();
    if (code == CURLE_WEIRD_SERVER_REPLY || (refusal && !isTransportFailure(code)))
        throw SmtpClientError(detail + serverSaid(exchange),
                              refusal ? refusalDisposition(*refusal) : Disposition::Deferred);

    if (code == CURLE_ABORTED_BY_CALLBACK)
        throw SmtpTransportError(u"The exchange took longer than "_s + QString::number(responseSeconds) + u" s"_s,
                                 Disposition::Deferred);
    const QString text = QString::fromUtf8(curl_easy_strerror(code)) + (errorBuffer[0] ? u": "_s + detail : QString());
    const bool noServer = isConnectionFailure(code) || isTlsFailure(code);
    throw SmtpTransportError(text, noServer ? Disposition::ServerUnavailable : Disposition::Deferred);
}

} // namespace quillora
