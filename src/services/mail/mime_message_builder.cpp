#include "services/mail/mime_message_builder.h"

#include "platform/app_error.h"
#include "services/mail/smtp_client_error.h"

#include <QRandomGenerator>
#include <QUrl>

// GLib's headers use "signals" as a member name, which Qt defines as a keyword.
#undef signals
#include <gmime/gmime.h>

#include <algorithm>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

// GMime keeps process-wide tables that must be set up once before any use; the sending
// service builds messages on pool threads, so the first use may come from any of them.
void ensureGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

struct FormatOptionsFree {
    void operator()(GMimeFormatOptions *options) const { g_mime_format_options_free(options); }
};

bool isControl(QChar c) { return c.category() == QChar::Other_Control; }


// The content is put in base64: it keeps every line short and brings the bytes back exactly,
// whatever line endings or long lines the HTML or the file has.
GPtr<GMimePart> makePart(const QByteArray &type, const QByteArray &subtype, const QByteArray &content)
{
    GPtr<GMimePart> part(g_mime_part_new_with_type(type.constData(), subtype.constData()));
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(content.constData(), size_t(content.size())));
    GPtr<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part.get(), wrapper.get());
    g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
    return part;
}

// A part whose content is already base64 text: GMime writes it as it is.
GPtr<GMimePart> encodedPart(const QByteArray &type, const QByteArray &subtype, const QByteArray &encoded)
{
    GPtr<GMimePart> part(g_mime_part_new_with_type(type.constData(), subtype.constData()));
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(encoded.constData(), size_t(encoded.size())));
    GPtr<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_BASE64));
    g_mime_part_set_content(part.get(), wrapper.get());
    g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
    return part;
}

// Left to itself GMime encodes a Cyrillic name in the smallest legacy charset that fits
// (ISO-8859-5, windows-1251), which some mail programs show garbled.
void preferUtf8(GMimeParamList *parameters, const char *name)
{
    if (GMimeParam *parameter = parameters ? g_mime_param_list_get_parameter(parameters, name) : nullptr)
        g_mime_param_set_charset(parameter, "utf-8");
}

// A file name is no Content-ID: it may hold blanks and letters outside ASCII, which a header
// cannot carry without SMTPUTF8, and two files may share it.
QByteArray generatedContentId()
{
    quint64 words[2];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray::number(words[0], 16).rightJustified(16, '0') + QByteArray::number(words[1], 16).rightJustified(16, '0')
        + QByteArrayLiteral("@quillora.local");
}

std::pair<QByteArray, QByteArray> splitContentType(const QString &contentType)
{
    const QByteArray text = contentType.trimmed().toLatin1();
    const qsizetype slash = text.indexOf('/');
    if (slash <= 0 || slash == text.size() - 1)
        return {QByteArrayLiteral("application"), QByteArrayLiteral("octet-stream")};
    return {text.left(slash), text.mid(slash + 1)};
}

} // namespace

void MimeMessageBuilder::checkHeaderText(const QString &role, const QString &text)
{
    for (const QChar c : text) {
        // A tab is white space inside a header line, not a line break.
        if (c == u'\t')
            continue;
        if (isControl(c) || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            throw SmtpClientError(role + u" contains a line break or another control character"_s);
    }
}

void MimeMessageBuilder::checkSingleAddress(const QString &role, const QString &address)
{
    checkHeaderText(role, address);
    for (const QChar c : address) {
        if (c.isSpace() || c == u',' || c == u';' || c == u'<' || c == u'>')
            throw SmtpClientError(role + u" must be one address without blanks, commas, semicolons or angle brackets"_s);
    }
    const qsizetype at = address.lastIndexOf(u'@');
    if (at <= 0 || at == address.size() - 1)
        throw SmtpClientError(role + u" is not a valid e-mail address"_s);
}

void MimeMessageBuilder::setFrom(const QString &address, const QString &displayName)
{
    checkSingleAddress(u"The sender address"_s, address);
    checkHeaderText(u"The sender name"_s, displayName);
    m_fromAddress = address;
    m_fromName = displayName;
}

void MimeMessageBuilder::setTo(const QString &address)
{
    checkSingleAddress(u"The recipient address"_s, address);
    m_to = address;
}

void MimeMessageBuilder::setSubject(const QString &subject)
{
    checkHeaderText(u"The subject"_s, subject);
    m_subject = subject;
}

void MimeMessageBuilder::setHtmlBody(const QString &html) { m_html = html; }

void MimeMessageBuilder::checkAttachment(const EmailAttachment &attachment)
{
    checkHeaderText(u"The attachment's file name"_s, attachment.fileName);
    checkHeaderText(u"The attachment's content type"_s, attachment.contentType);
    if (attachment.contentId) {
        checkHeaderText(u"The attachment's content id"_s, *attachment.contentId);
        if (attachment.contentId->contains(u'<') || attachment.contentId->contains(u'>'))
            throw SmtpClientError(u"The attachment's content id must not hold angle brackets"_s);
    }
}

void MimeMessageBuilder::addAttachment(const EmailAttachment &attachment)
{
    checkAttachment(attachment);
    m_attachments.append(attachment);
}

void MimeMessageBuilder::setAttachments(std::shared_ptr<const PreparedAttachments> attachments)
{
    m_prepared = std::move(attachments);
}

QByteArray MimeMessageBuilder::build() const { return buildMessage().joined(); }

QByteArray MimeMessageBuilder::encodedWords(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // Every character in base64 encoded words of at most 75 characters, split between
    // characters, never inside one: a reader decodes them back to the text as typed, and no
    // part of it is left to be read as an encoded word of its own.
    QByteArray words;
    const QByteArray prefix = QByteArrayLiteral("=?utf-8?b?");
    // 52 characters of base64 and 12 of frame: after "Subject: " or "From: " the line stays
    // within 78.
    constexpr qsizetype kWordBytes = 39;
    qsizetype at = 0;
    while (at < utf8.size()) {
        qsizetype end = std::min(at + kWordBytes, utf8.size());
        while (end < utf8.size() && (uchar(utf8.at(end)) & 0xC0) == 0x80)
            --end;
        if (!words.isEmpty())
            words.append("\n ", 2);
        words.append(prefix + utf8.mid(at, end - at).toBase64() + QByteArrayLiteral("?="));
        at = end;
    }
    return words;
}

MimeMessage MimeMessageBuilder::buildMessage() const
{
    if (m_fromAddress.isEmpty() || m_to.isEmpty())
        throw SmtpClientError(u"The message needs a sender and a recipient"_s);
    ensureGMime();

    GPtr<GMimeMessage> message(g_mime_message_new(FALSE));
    GMimeObject *messageObject = GMIME_OBJECT(message.get());
    const QByteArray fromName = m_fromName.toUtf8();
    GPtr<InternetAddress> from(internet_address_mailbox_new(m_fromName.isEmpty() ? nullptr : fromName.constData(),
                                                            m_fromAddress.toUtf8().constData()));
    internet_address_set_charset(from.get(), "utf-8");
    internet_address_list_add(g_mime_message_get_from(message.get()), from.get());
    g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_TO, nullptr, m_to.toUtf8().constData());
    g_mime_message_set_subject(message.get(), m_subject.toUtf8().constData(), "utf-8");
    if (m_subject.contains(u"=?"_s)) {
        // GMime leaves an ASCII word alone even when it reads like an encoded word, which a
        // reader would then decode into text nobody typed: such a subject goes in as words of
        // our own encoding, as the header's raw value.
        if (GMimeHeader *subject = g_mime_header_list_get_header(g_mime_object_get_header_list(messageObject), "Subject")) {
            const QByteArray raw = QByteArrayLiteral(" ") + encodedWords(m_subject) + QByteArrayLiteral("\n");
            g_mime_header_set_raw_value(subject, raw.constData());
        }
    }

    if (m_fromName.contains(u"=?"_s)) {
        // The same for the sender's name: as typed, never decoded into another name or an
        // address of its own.
        if (GMimeHeader *sender = g_mime_header_list_get_header(g_mime_object_get_header_list(messageObject), "From")) {
            const QByteArray raw = QByteArrayLiteral(" ") + encodedWords(m_fromName) + QByteArrayLiteral("\n <")
                                   + m_fromAddress.toUtf8() + QByteArrayLiteral(">\n");
            g_mime_header_set_raw_value(sender, raw.constData());
        }
    }

    GDateTime *now = g_date_time_new_now_local();
    g_mime_message_set_date(message.get(), now);
    g_date_time_unref(now);

    QByteArray domain = QUrl::toAce(m_fromAddress.mid(m_fromAddress.lastIndexOf(u'@') + 1));
    if (domain.isEmpty())
        domain = QByteArrayLiteral("localhost");
    char *messageId = g_mime_utils_generate_message_id(domain.constData());
    g_mime_message_set_message_id(message.get(), messageId);
    g_free(messageId);
    g_mime_object_set_header(messageObject, "MIME-Version", "1.0", nullptr);

    std::shared_ptr<const PreparedAttachments> prepared = m_prepared;
    if (!prepared && !m_attachments.isEmpty())
        prepared = PreparedAttachments::prepare(m_attachments);
    const QList<PreparedAttachments::Item> items = prepared ? prepared->items() : QList<PreparedAttachments::Item>();

    // Each inline reference to an attachment's own id follows it to the generated one.
    QString html = m_html;
    QList<QByteArray> contentIds;
    for (const PreparedAttachments::Item &item : items) {
        const EmailAttachment &attachment = item.attachment;
        if (!attachment.contentId || attachment.contentId->isEmpty()) {
            contentIds.append(QByteArray());
            continue;
        }
        const QByteArray id = generatedContentId();
        contentIds.append(id);
        const QString newReference = u"cid:"_s + QString::fromLatin1(id);
        html.replace(u"cid:"_s + *attachment.contentId, newReference);
        html.replace(u"cid:"_s + QString::fromLatin1(QUrl::toPercentEncoding(*attachment.contentId)), newReference);
    }
    GPtr<GMimePart> body = makePart(QByteArrayLiteral("text"), QByteArrayLiteral("html"), html.toUtf8());
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(body.get()), "charset", "utf-8");

    // Each attachment's body is written as a token, then the token's place is given to the
    // shared encoded bytes: GMime never holds, copies or encodes a file's content.
    QList<QByteArray> tokens;
    if (items.isEmpty()) {
        g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(body.get()));
    } else {
        GPtr<GMimeMultipart> multipart(g_mime_multipart_new_with_subtype("mixed"));
        g_mime_multipart_add(multipart.get(), GMIME_OBJECT(body.get()));
        for (qsizetype i = 0; i < items.size(); ++i) {
            const EmailAttachment &attachment = items.at(i).attachment;
            const auto [type, subtype] = splitContentType(attachment.contentType);
            tokens.append(QByteArrayLiteral("QuilloraAttachment") + generatedContentId().left(32) + QByteArray::number(i));
            GPtr<GMimePart> part = encodedPart(type, subtype, tokens.last());
            g_mime_object_set_disposition(GMIME_OBJECT(part.get()),
                                          attachment.disposition == EmailAttachment::Disposition::Inline
                                              ? GMIME_DISPOSITION_INLINE
                                              : GMIME_DISPOSITION_ATTACHMENT);
            g_mime_part_set_filename(part.get(), attachment.fileName.toUtf8().constData());
            preferUtf8(g_mime_content_disposition_get_parameters(
                           g_mime_object_get_content_disposition(GMIME_OBJECT(part.get()))),
                       "filename");
            preferUtf8(g_mime_content_type_get_parameters(g_mime_object_get_content_type(GMIME_OBJECT(part.get()))),
                       "name");
            if (!contentIds.at(i).isEmpty())
                g_mime_part_set_content_id(part.get(), contentIds.at(i).constData());
            g_mime_multipart_add(multipart.get(), GMIME_OBJECT(part.get()));
        }
        g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(multipart.get()));
    }

    std::unique_ptr<GMimeFormatOptions, FormatOptionsFree> options(g_mime_format_options_new());
    g_mime_format_options_set_newline_format(options.get(), GMIME_NEWLINE_FORMAT_DOS);
    g_mime_format_options_set_param_encoding_method(options.get(), GMIME_PARAM_ENCODING_METHOD_RFC2231);
    GPtr<GMimeStream> out(g_mime_stream_mem_new());
    if (g_mime_object_write_to_stream(messageObject, options.get(), out.get()) < 0)
        throw AppError(u"Could not build the message"_s);
    GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    const QByteArray written(reinterpret_cast<const char *>(bytes->data), qsizetype(bytes->len));

    MimeMessage result;
    qsizetype done = 0;
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        const qsizetype at = written.indexOf(tokens.at(i), done);
        if (at < 0)
            throw AppError(u"Could not build the message"_s);
        result.append(written.mid(done, at - done));
        result.append(items.at(i).encoded);
        done = at + tokens.at(i).size();
    }
    result.append(written.mid(done));
    return result;
}

} // namespace quillora
