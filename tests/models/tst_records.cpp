/*
 * Checks how each record type is written to, read from and copied between JSON text, using
 * data-driven QtTest slots where each `_data` slot builds rows and its twin slot fetches and
 * checks them. Expected values are mostly whole JSON texts produced through `JsonCodec`, so a row
 * fixes key order, escaping, explicit nulls and left-out keys all at once. The helpers in the
 * anonymous namespace build fully filled sample records that share two time stamps and feed every
 * table. Reading rows go through `readAndWrite`, which turns the record kind named in a row into a
 * typed `fromMap` call and writes the result back out. Refused input is expected to throw
 * `RecordError` with an exact message.
 */
#include "models/campaign.h"
#include "models/campaign_email.h"
#include "models/email_address.h"
#include "models/email_group.h"
#include "models/email_template.h"
#include "models/excel_import_data.h"
#include "models/firm.h"
#include "models/firm_group.h"
#include "models/json_codec.h"
#include "models/record_error.h"
#include "models/smtp_server.h"
#include "models/unsubscribe.h"

#include <QtTest>

using namespace quillora;
using namespace Qt::StringLiterals;

namespace {

// Turns JSON text into the field map that every `fromMap` takes; the reading table and
// `throughJson` both start from here.
RecordMap mapOf(const QByteArray &json)
{
    return JsonCodec::parse(json).toMap();
}

// Comparisons elsewhere are byte-for-byte on this output, so any change to a record's `toMap` key
// order or null handling shows up as a text difference in the failing row.
template <typename Record>
QByteArray jsonOf(const Record &record)
{
    return JsonCodec::write(record.toMap());
}

// Reads one record of the named kind and gives its stored form back as JSON, so a table row
// can state in one text what every field was read as.
QByteArray readAndWrite(const QString &record, const RecordMap &map)
{
    // The kind names are compared as exact text and must match the `record` column strings used in
    // `reading_data`; `ExcelImportData` has no branch, so reading rows cannot target it.
    if (record == u"Firm")
        return jsonOf(Firm::fromMap(map));
    if (record == u"FirmGroup")
        return jsonOf(FirmGroup::fromMap(map));
    if (record == u"EmailTemplate")
        return jsonOf(EmailTemplate::fromMap(map));
    if (record == u"SmtpServer")
        return jsonOf(SmtpServer::fromMap(map));
    if (record == u"Campaign")
        return jsonOf(Campaign::fromMap(map));
    if (record == u"CampaignEmail")
        return jsonOf(CampaignEmail::fromMap(map));
    if (record == u"EmailGroup")
        return jsonOf(EmailGroup::fromMap(map));
    if (record == u"EmailAddress")
        return jsonOf(EmailAddress::fromMap(map));
    if (record == u"Unsubscribe")
        return jsonOf(Unsubscribe::fromMap(map));
    // `qFatal` does not return, so a misspelt kind in a row stops the whole test run instead of
    // failing one row, and no return statement is needed after it.
    qFatal("unknown record kind");
}

// Writes, parses the JSON text and reads again: what a save followed by a load does.
template <typename Record>
Record throughJson(const Record &record)
{
    // The result is compared with `operator==` by the round-trip rows, so any field the stored
    // form leaves out must already be empty on the original for a row to pass.
    return Record::fromMap(mapOf(jsonOf(record)));
}

// One stamp has milliseconds and the other microseconds; the stored-form rows show both come out
// as the same text, so time stamps are carried as text and not reparsed or rounded.
const QString stamp1 = u"2025-03-01T14:05:09.407"_s;
const QString stamp2 = u"2025-03-01T14:05:09.407215"_s;

// Every optional field is set so the stored form shows each Firm key with a value; the description
// holds double quotes to check that they are escaped in the written JSON.
Firm fullFirm()
{
    return Firm{
        .id = 12,
        .name = u"ООО «Ромашка»"_s,
        .email = u"info@romashka.ru"_s,
        .phone = u"+7 495 000-00-00"_s,
        .website = u"romashka.ru"_s,
        .address = u"ул. Ленина, 1"_s,
        .city = u"Москва"_s,
        .description = u"Оптовые поставки \"цветов\""_s,
        .rubrics = u"Цветы; Опт"_s,
        .commercialProposal = u"<p>КП</p>"_s,
        .proposalGeneratedBy = u"model-x"_s,
        .groupId = 3,
        .userId = 1,
        .createdAt = stamp1,
        .updatedAt = stamp2,
    };
}

// The count is left empty on purpose in practice: it is never written, so a set count would be
// lost in a save and load and the full round-trip row would fail.
FirmGroup fullFirmGroup()
{
    return FirmGroup{.id = 4, .name = u"Москва"_s, .description = u"опт"_s, .userId = 1,
                     .createdAt = stamp1, .updatedAt = stamp2, .firmsCount = std::nullopt};
}

// The `{{...}}` placeholders are plain text to the record and come out unchanged in the stored
// form.
EmailTemplate fullTemplate()
{
    return EmailTemplate{.id = 2, .name = u"Приветствие"_s, .subject = u"Здравствуйте, {{name}}"_s,
                         .htmlContent = u"<p>{{city}}</p>"_s, .createdAt = stamp1, .updatedAt = stamp2};
}

// This record has only a creation time, so its stored form ends with `created_at` and has no
// `updated_at` key.
SmtpServer fullSmtpServer()
{
    return SmtpServer{.id = 5, .name = u"Почта"_s, .host = u"smtp.example.com"_s, .port = 465,
                      .username = u"user@example.com"_s, .password = u""_s, .encryption = u"SSL"_s,
                      .fromEmail = u"user@example.com"_s, .fromName = u"Отдел продаж"_s,
                      .replyTo = u"reply@example.com"_s, .createdAt = stamp1};
}

// All eighteen fields are set, including `lastActivity` and `oldStatus`, so the `copyWith` rows
// can show which fields a copy keeps.
Campaign fullCampaign()
{
    return Campaign{.id = 7, .name = u"Весна"_s, .templateId = 2, .smtpServerId = 5, .emailGroupId = 9,
                    .status = u"in_progress"_s, .totalEmails = 120, .sendInterval = 15,
                    .createdAt = stamp1, .sentCount = 40, .failedCount = 2, .skippedCount = 3,
                    .updatedAt = stamp2, .lastActivity = u"sent"_s, .lastSentId = 1001,
                    .startedAt = stamp1, .completedAt = stamp2, .oldStatus = u"waiting"_s};
}

// A failed delivery with both time stamps and an error message set, so every optional key of the
// stored form carries a value.
CampaignEmail fullCampaignEmail()
{
    return CampaignEmail{.id = 1, .campaignId = 7, .emailId = 1001, .status = u"failed"_s,
                         .sentAt = stamp1, .openedAt = stamp2, .errorMessage = u"550 rejected"_s,
                         .createdAt = stamp1, .updatedAt = stamp2};
}

// As with `fullFirmGroup`, the count is left empty so the full round trip can compare equal.
EmailGroup fullEmailGroup()
{
    return EmailGroup{.id = 9, .name = u"Клиенты"_s, .description = u"постоянные"_s,
                      .createdAt = stamp1, .updatedAt = stamp2, .emailCount = std::nullopt};
}

// Both flags are true so the stored form shows them as the integer 1; the group id is set to check
// that it is written after the time stamps.
EmailAddress fullEmailAddress()
{
    return EmailAddress{.id = 1001, .groupId = 9, .email = u"a@example.com"_s, .isValid = true,
                        .isBlacklisted = true, .lastChecked = stamp2, .createdAt = stamp1,
                        .updatedAt = stamp2};
}

// A negative campaign id is an ordinary integer to the record and is written and read back as
// given.
Unsubscribe fullUnsubscribe()
{
    return Unsubscribe{.id = 3, .email = u"bad@example.com"_s, .campaignId = -1, .createdAt = stamp1};
}

// An import row has no id or time stamps and is only written and formatted here, never read
// through `fromMap`.
ExcelImportData fullImportRow()
{
    return ExcelImportData{.name = u"ООО «Ромашка»"_s, .description = u"Поставки"_s,
                           .rubrics = u"Цветы"_s, .email = u"info@romashka.ru"_s,
                           .address = u"ул. Ленина, 1"_s, .city = u"Москва"_s,
                           .phone = u"+7 495 000-00-00"_s, .website = u"romashka.ru"_s};
}

} // namespace

// QtTest runs each slot whose name ends in `_data` first and then calls its twin once per row,
// with `QFETCH` reading that row's columns.
class TestRecords : public QObject {
    Q_OBJECT

private slots:
    // The stored form: every key in its place, empty fields as explicit nulls, and the
    // exceptions of the three records that leave keys out.
    void storedForm_data()
    {
        // Both columns are byte arrays, so a mismatch is reported as two JSON texts side by side.
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QByteArray>("expected");

        // The description part uses an ordinary literal: `\\\"` in C++ yields a backslash and a
        // quote, which is how the written JSON escapes the quotes in the description.
        QTest::newRow("firm full") << jsonOf(fullFirm())
            << QByteArray(R"({"id":12,"name":"ООО «Ромашка»","email":"info@romashka.ru","phone":"+7 495 000-00-00",)"
                          R"("website":"romashka.ru","address":"ул. Ленина, 1","city":"Москва",)"
                          "\"description\":\"Оптовые поставки \\\"цветов\\\"\",\"rubrics\":\"Цветы; Опт\","
                          R"("commercial_proposal":"<p>КП</p>","proposal_generated_by":"model-x","group_id":3,)"
                          R"("user_id":1,"created_at":"2025-03-01T14:05:09.407","updated_at":"2025-03-01T14:05:09.407215"})");
        // With only a name given, every optional Firm field is written as an explicit null,
        // including `id`, while the name stays `""`, so empty text and null stay distinct.
        QTest::newRow("firm empty") << jsonOf(Firm{.name = u""_s})
            << QByteArray(R"({"id":null,"name":"","email":null,"phone":null,"website":null,"address":null,)"
                          R"("city":null,"description":null,"rubrics":null,"commercial_proposal":null,)"
                          R"("proposal_generated_by":null,"group_id":null,"user_id":null,"created_at":null,"updated_at":null})");
        // The count is set to 7 here, yet the expected text has no `firms_count` key: a FirmGroup
        // never writes it.
        FirmGroup counted = fullFirmGroup();
        counted.firmsCount = 7;
        QTest::newRow("firm group never writes its count") << jsonOf(counted)
            << QByteArray(R"({"id":4,"name":"Москва","description":"опт","user_id":1,)"
                          R"("created_at":"2025-03-01T14:05:09.407","updated_at":"2025-03-01T14:05:09.407215"})");
        QTest::newRow("firm group empty") << jsonOf(FirmGroup{.name = u"G"_s})
            << QByteArray(R"({"id":null,"name":"G","description":null,"user_id":null,"created_at":null,"updated_at":null})");
        QTest::newRow("template full") << jsonOf(fullTemplate())
            << QByteArray(R"({"id":2,"name":"Приветствие","subject":"Здравствуйте, {{name}}","html_content":"<p>{{city}}</p>",)"
                          R"("created_at":"2025-03-01T14:05:09.407","updated_at":"2025-03-01T14:05:09.407215"})");
        // A default template writes `""` for name, subject and body but null for id and times,
        // which marks those three as plain text fields rather than optional ones.
        QTest::newRow("template empty") << jsonOf(EmailTemplate{})
            << QByteArray(R"({"id":null,"name":"","subject":"","html_content":"","created_at":null,"updated_at":null})");
        QTest::newRow("smtp server full") << jsonOf(fullSmtpServer())
            << QByteArray(R"({"id":5,"name":"Почта","host":"smtp.example.com","port":465,"username":"user@example.com",)"
                          R"("password":"","encryption":"SSL","from_email":"user@example.com","from_name":"Отдел продаж",)"
                          R"("reply_to":"reply@example.com","created_at":"2025-03-01T14:05:09.407"})");
        // A default server writes port 0 and `""` for name, host, username and password, while
        // encryption, sender fields, reply address and creation time are null.
        QTest::newRow("smtp server empty") << jsonOf(SmtpServer{})
            << QByteArray(R"({"id":null,"name":"","host":"","port":0,"username":"","password":"","encryption":null,)"
                          R"("from_email":null,"from_name":null,"reply_to":null,"created_at":null})");
        QTest::newRow("campaign full") << jsonOf(fullCampaign())
            << QByteArray(R"({"id":7,"name":"Весна","template_id":2,"smtp_server_id":5,"email_group_id":9,)"
                          R"("status":"in_progress","total_emails":120,"send_interval":15,)"
                          R"("created_at":"2025-03-01T14:05:09.407","sent_count":40,"failed_count":2,"skipped_count":3,)"
                          R"("updated_at":"2025-03-01T14:05:09.407215","last_activity":"sent","last_sent_id":1001,)"
                          R"("started_at":"2025-03-01T14:05:09.407","completed_at":"2025-03-01T14:05:09.407215","old_status":"waiting"})");
        // An unset campaign writes 0 for both required ids and the counters and 10 for
        // `send_interval`, while `email_group_id` and every time stamp are null.
        QTest::newRow("campaign empty") << jsonOf(Campaign{.name = u"C"_s, .status = u"draft"_s})
            << QByteArray(R"({"id":null,"name":"C","template_id":0,"smtp_server_id":0,"email_group_id":null,)"
                          R"("status":"draft","total_emails":0,"send_interval":10,"created_at":null,"sent_count":0,)"
                          R"("failed_count":0,"skipped_count":0,"updated_at":null,"last_activity":null,"last_sent_id":null,)"
                          R"("started_at":null,"completed_at":null,"old_status":null})");
        QTest::newRow("campaign email full") << jsonOf(fullCampaignEmail())
            << QByteArray(R"({"id":1,"campaign_id":7,"email_id":1001,"status":"failed","sent_at":"2025-03-01T14:05:09.407",)"
                          R"("opened_at":"2025-03-01T14:05:09.407215","error_message":"550 rejected",)"
                          R"("created_at":"2025-03-01T14:05:09.407","updated_at":"2025-03-01T14:05:09.407215"})");
        // The two required ids of a delivery default to 0, not null.
        QTest::newRow("campaign email empty") << jsonOf(CampaignEmail{.status = u"sent"_s})
            << QByteArray(R"({"id":null,"campaign_id":0,"email_id":0,"status":"sent","sent_at":null,"opened_at":null,)"
                          R"("error_message":null,"created_at":null,"updated_at":null})");
        // As with firm groups, the email count is set here but never appears in the written text.
        EmailGroup countedGroup = fullEmailGroup();
        countedGroup.emailCount = 250;
        QTest::newRow("email group full, count left out") << jsonOf(countedGroup)
            << QByteArray(R"({"id":9,"name":"Клиенты","description":"постоянные",)"
                          R"("created_at":"2025-03-01T14:05:09.407","updated_at":"2025-03-01T14:05:09.407215"})");
        // An EmailGroup leaves out `id`, `created_at` and `updated_at` entirely when they are
        // empty instead of writing null; `description` is always written and becomes null when
        // empty.
        QTest::newRow("new email group") << jsonOf(EmailGroup{.name = u"Новая"_s, .description = u"d"_s})
            << QByteArray(R"({"name":"Новая","description":"d"})");
        QTest::newRow("new email group without description") << jsonOf(EmailGroup{.name = u"Новая"_s})
            << QByteArray(R"({"name":"Новая","description":null})");
        // With an id and only an update time, `id` and `updated_at` are written and `created_at`
        // is left out, so each of the three keys is dropped on its own.
        QTest::newRow("email group with only an update time")
            << jsonOf(EmailGroup{.id = 1, .name = u"N"_s, .updatedAt = stamp2})
            << QByteArray(R"({"id":1,"name":"N","description":null,"updated_at":"2025-03-01T14:05:09.407215"})");
        // Booleans are written as the integers 1 and 0, and `group_id` comes after `updated_at`
        // instead of after `id`.
        QTest::newRow("email address with group id last") << jsonOf(fullEmailAddress())
            << QByteArray(R"({"id":1001,"email":"a@example.com","is_valid":1,"is_blacklisted":1,)"
                          R"("last_checked":"2025-03-01T14:05:09.407215","created_at":"2025-03-01T14:05:09.407",)"
                          R"("updated_at":"2025-03-01T14:05:09.407215","group_id":9})");
        // Without a group id the key is left out, while `id` and the time stamps are still written
        // as null.
        QTest::newRow("email address without group id")
            << jsonOf(EmailAddress{.email = u"b@example.com"_s, .isValid = false, .isBlacklisted = false})
            << QByteArray(R"({"id":null,"email":"b@example.com","is_valid":0,"is_blacklisted":0,)"
                          R"("last_checked":null,"created_at":null,"updated_at":null})");
        QTest::newRow("unsubscribe full") << jsonOf(fullUnsubscribe())
            << QByteArray(R"({"id":3,"email":"bad@example.com","campaign_id":-1,"created_at":"2025-03-01T14:05:09.407"})");
        // An empty campaign id is written as null, so the negative value in the full sample is a
        // real value and not an empty mark.
        QTest::newRow("unsubscribe empty") << jsonOf(Unsubscribe{.email = u"x@example.com"_s})
            << QByteArray(R"({"id":null,"email":"x@example.com","campaign_id":null,"created_at":null})");
        // An import row's key order differs from Firm's (`rubrics` and `email` come before
        // `address`), and it has no id or time keys.
        QTest::newRow("import row full") << jsonOf(fullImportRow())
            << QByteArray(R"({"name":"ООО «Ромашка»","description":"Поставки","rubrics":"Цветы","email":"info@romashka.ru",)"
                          R"("address":"ул. Ленина, 1","city":"Москва","phone":"+7 495 000-00-00","website":"romashka.ru"})");
        // Only the name is required; each other column is written as null when not given.
        QTest::newRow("import row name only") << jsonOf(ExcelImportData{.name = u"Firm"_s})
            << QByteArray(R"({"name":"Firm","description":null,"rubrics":null,"email":null,"address":null,)"
                          R"("city":null,"phone":null,"website":null})");
    }

    // The rows hold text that was written while the table was built, so this slot only compares.
    void storedForm()
    {
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, expected);
        QCOMPARE(written, expected);
    }

    // A save followed by a load gives the same record back, for full records and for records
    // whose optional fields are all empty.
    void roundTrip_data()
    {
        // The equality is worked out while the table is built, so a failing row reports only its
        // name and not which field differed.
        QTest::addColumn<bool>("same");

        QTest::newRow("firm full") << (throughJson(fullFirm()) == fullFirm());
        QTest::newRow("firm empty") << (throughJson(Firm{.name = u"F"_s}) == Firm{.name = u"F"_s});
        QTest::newRow("firm group full") << (throughJson(fullFirmGroup()) == fullFirmGroup());
        QTest::newRow("firm group empty") << (throughJson(FirmGroup{.name = u"G"_s}) == FirmGroup{.name = u"G"_s});
        QTest::newRow("template full") << (throughJson(fullTemplate()) == fullTemplate());
        QTest::newRow("template empty") << (throughJson(EmailTemplate{}) == EmailTemplate{});
        QTest::newRow("smtp server full") << (throughJson(fullSmtpServer()) == fullSmtpServer());
        QTest::newRow("smtp server empty") << (throughJson(SmtpServer{}) == SmtpServer{});
        QTest::newRow("campaign full") << (throughJson(fullCampaign()) == fullCampaign());
        // The default interval is 10, as the empty campaign's stored form shows, so this row
        // checks that a stored 0 is read back as 0 and not replaced by the default.
        const Campaign zero{.name = u"C"_s, .status = u"draft"_s, .sendInterval = 0};
        QTest::newRow("campaign with zero interval") << (throughJson(zero) == zero);
        QTest::newRow("campaign email full") << (throughJson(fullCampaignEmail()) == fullCampaignEmail());
        QTest::newRow("campaign email empty") << (throughJson(CampaignEmail{}) == CampaignEmail{});
        QTest::newRow("email group full") << (throughJson(fullEmailGroup()) == fullEmailGroup());
        QTest::newRow("email group new") << (throughJson(EmailGroup{.name = u"N"_s}) == EmailGroup{.name = u"N"_s});
        QTest::newRow("email address full") << (throughJson(fullEmailAddress()) == fullEmailAddress());
        // No group id means no `group_id` key in the JSON, and reading that back must give an
        // empty group id again.
        const EmailAddress plain{.email = u"p@example.com"_s, .isValid = false, .isBlacklisted = false};
        QTest::newRow("email address flags off, no group") << (throughJson(plain) == plain);
        QTest::newRow("unsubscribe full") << (throughJson(fullUnsubscribe()) == fullUnsubscribe());
        QTest::newRow("unsubscribe empty") << (throughJson(Unsubscribe{}) == Unsubscribe{});
    }

    // A false value here means the record read back differs from the one written.
    void roundTrip()
    {
        QFETCH(bool, same);
        QVERIFY(same);
    }

    // Reading: what each record accepts, what it makes of it (shown as its stored form) and
    // the exact message of what it refuses.
    void reading_data()
    {
        // A row names the record kind, gives the input JSON and either the expected stored form or
        // the exact refusal message.
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QString>("error");

        // An empty error string marks a row that must read successfully; `reading` branches on
        // that.
        const auto accepts = [](const char *row, const QString &record, const char *input, const QByteArray &expected) {
            QTest::newRow(row) << record << QByteArray(input) << expected << QString();
        };
        // The expected column is left empty on refusal rows because `reading` never looks at it
        // when an error is given.
        const auto refuses = [](const char *row, const QString &record, const char *input, const QString &error) {
            QTest::newRow(row) << record << QByteArray(input) << QByteArray() << error;
        };

        const QString firm = u"Firm"_s;
        // The part of Firm's stored form that follows `email` when only the name and perhaps the
        // id are given; rows append it to their own head.
        const char *firmNulls = R"("phone":null,"website":null,"address":null,"city":null,"description":null,)"
                                R"("rubrics":null,"commercial_proposal":null,"proposal_generated_by":null,)"
                                R"("group_id":null,"user_id":null,"created_at":null,"updated_at":null})";
        accepts("firm: name only", firm, R"({"name":"A"})",
                QByteArray(R"({"id":null,"name":"A","email":null,)").append(firmNulls));
        // An optional text given as explicit null is accepted and written back as null.
        accepts("firm: null e-mail reads empty", firm, R"({"id":3,"name":"A","email":null})",
                QByteArray(R"({"id":3,"name":"A","email":null,)").append(firmNulls));
        // The rule is on the value's kind, not its content, so empty text satisfies the required
        // name.
        accepts("firm: empty name text is a name", firm, R"({"name":""})",
                QByteArray(R"({"id":null,"name":"","email":null,)").append(firmNulls));
        // Refusal messages follow one pattern, `Kind: "key" must be <kind>`, then `or null` for
        // optional fields, then either `the key is missing` or `got <kind of value>`.
        refuses("firm: name missing", firm, R"({"id":1,"email":"a@b.c"})",
                uR"(Firm: "name" must be text, the key is missing)"_s);
        refuses("firm: name null", firm, R"({"name":null})", uR"(Firm: "name" must be text, got null)"_s);
        refuses("firm: name a number", firm, R"({"name":5})", uR"(Firm: "name" must be text, got integer)"_s);
        // The message names only the kind of value found, so the list's content does not appear in
        // it.
        refuses("firm: name a list, value not echoed", firm, R"({"name":["секрет"]})",
                uR"(Firm: "name" must be text, got list)"_s);
        refuses("firm: e-mail a number", firm, R"({"name":"A","email":5})",
                uR"(Firm: "email" must be text or null, got integer)"_s);
        // `5.0` is read as a real, and integer fields refuse reals even when they are whole
        // numbers.
        refuses("firm: id a real", firm, R"({"id":5.0,"name":"A"})",
                uR"(Firm: "id" must be integer or null, got real)"_s);
        refuses("firm: group id a text", firm, R"({"name":"A","group_id":"3"})",
                uR"(Firm: "group_id" must be integer or null, got text)"_s);
        // Time stamps are read as text fields and refuse other kinds such as booleans.
        refuses("firm: time stamp a boolean", firm, R"({"name":"A","updated_at":true})",
                uR"(Firm: "updated_at" must be text or null, got boolean)"_s);

        const QString group = u"FirmGroup"_s;
        // `firms_count` is accepted on reading and then dropped from the written form.
        accepts("firm group: count read, never written", group, R"({"id":1,"name":"G","firms_count":7})",
                R"({"id":1,"name":"G","description":null,"user_id":null,"created_at":null,"updated_at":null})");
        // The count is read strictly: a whole real is refused like any other non-integer.
        refuses("firm group: count a real", group, R"({"name":"G","firms_count":7.0})",
                uR"(FirmGroup: "firms_count" must be integer or null, got real)"_s);
        refuses("firm group: user id a text", group, R"({"name":"G","user_id":"1"})",
                uR"(FirmGroup: "user_id" must be integer or null, got text)"_s);

        const QString tmpl = u"EmailTemplate"_s;
        accepts("template: all required", tmpl, R"({"name":"T","subject":"S","html_content":"<p/>"})",
                R"({"id":null,"name":"T","subject":"S","html_content":"<p/>","created_at":null,"updated_at":null})");
        // All three template texts are required; a missing body is refused even though the other
        // two are present.
        refuses("template: body missing", tmpl, R"({"name":"T","subject":"S"})",
                uR"(EmailTemplate: "html_content" must be text, the key is missing)"_s);
        refuses("template: subject null", tmpl, R"({"name":"T","subject":null,"html_content":""})",
                uR"(EmailTemplate: "subject" must be text, got null)"_s);

        // SmtpServer reading never refuses: every row here is accepted, and values of the wrong
        // kind fall back to defaults instead of throwing.
        const QString smtp = u"SmtpServer"_s;
        const char *smtpTail = R"("username":"","password":"","encryption":null,"from_email":null,"from_name":null,)"
                               R"("reply_to":null,"created_at":null})";
        // Builds the expected stored form from a row's own head and the shared tail of empty
        // fields.
        const auto smtpRead = [&](const char *head) { return QByteArray(head).append(smtpTail); };
        // Port text that parses as a whole number is taken as that number; a boolean, a whole
        // real, unparsable text, null and a missing key all give 0.
        accepts("smtp: port as text", smtp, R"({"port":"465"})",
                smtpRead(R"({"id":null,"name":"","host":"","port":465,)"));
        accepts("smtp: port a boolean", smtp, R"({"port":true})", smtpRead(R"({"id":null,"name":"","host":"","port":0,)"));
        accepts("smtp: port a whole real", smtp, R"({"port":587.0})",
                smtpRead(R"({"id":null,"name":"","host":"","port":0,)"));
        accepts("smtp: port unparsable text", smtp, R"({"port":"25a"})",
                smtpRead(R"({"id":null,"name":"","host":"","port":0,)"));
        accepts("smtp: port null", smtp, R"({"port":null})", smtpRead(R"({"id":null,"name":"","host":"","port":0,)"));
        accepts("smtp: nothing at all", smtp, R"({})", smtpRead(R"({"id":null,"name":"","host":"","port":0,)"));
        // An id given as text is parsed the same way, but here a failed parse or a real gives a
        // null id instead of 0.
        accepts("smtp: id as text", smtp, R"({"id":"12","port":25})",
                smtpRead(R"({"id":12,"name":"","host":"","port":25,)"));
        accepts("smtp: id unparsable text", smtp, R"({"id":"12x","port":25})",
                smtpRead(R"({"id":null,"name":"","host":"","port":25,)"));
        accepts("smtp: id a real", smtp, R"({"id":12.0,"port":25})",
                smtpRead(R"({"id":null,"name":"","host":"","port":25,)"));
        // A name of the wrong kind reads as empty text, not null, since name is a plain text
        // field.
        accepts("smtp: name a number", smtp, R"({"name":5,"host":"h","port":25})",
                smtpRead(R"({"id":null,"name":"","host":"h","port":25,)"));
        // Optional texts of any other kind read as null, while username and password read as `""`
        // even when given as a list or null.
        accepts("smtp: optional texts of other kinds", smtp,
                R"({"id":1,"name":"N","host":"h","port":25,"username":["u"],"password":null,)"
                R"("encryption":1,"from_email":false,"from_name":{},"reply_to":2.5,"created_at":7})",
                R"({"id":1,"name":"N","host":"h","port":25,"username":"","password":"","encryption":null,)"
                R"("from_email":null,"from_name":null,"reply_to":null,"created_at":null})");

        const QString campaign = u"Campaign"_s;
        // Head shared by every accepted campaign row: the required fields from the input and a
        // null group id.
        const char *campaignHead = R"({"id":null,"name":"C","template_id":1,"smtp_server_id":2,"email_group_id":null,"status":"waiting",)";
        const char *campaignTail = R"("updated_at":null,"last_activity":null,"last_sent_id":null,)"
                                   R"("started_at":null,"completed_at":null,"old_status":null})";
        const auto campaignRead = [&](const char *middle) {
            return QByteArray(campaignHead).append(middle).append(campaignTail);
        };
        // Missing counters become 0 and a missing interval becomes 10.
        accepts("campaign: counters and interval default", campaign,
                R"({"name":"C","template_id":1,"smtp_server_id":2,"status":"waiting"})",
                campaignRead(R"("total_emails":0,"send_interval":10,"created_at":null,"sent_count":0,"failed_count":0,"skipped_count":0,)"));
        // Explicit nulls take the same defaults as missing keys.
        accepts("campaign: nulls take the defaults", campaign,
                R"({"name":"C","template_id":1,"smtp_server_id":2,"status":"waiting","total_emails":null,)"
                R"("send_interval":null,"sent_count":null,"failed_count":null,"skipped_count":null})",
                campaignRead(R"("total_emails":0,"send_interval":10,"created_at":null,"sent_count":0,"failed_count":0,"skipped_count":0,)"));
        // Only a missing or null interval takes the default; an explicit 0 is kept.
        accepts("campaign: zero interval stays zero", campaign,
                R"({"name":"C","template_id":1,"smtp_server_id":2,"status":"waiting","send_interval":0,"total_emails":5})",
                campaignRead(R"("total_emails":5,"send_interval":0,"created_at":null,"sent_count":0,"failed_count":0,"skipped_count":0,)"));
        // Required integers use the message without `or null`.
        refuses("campaign: template id a real", campaign,
                R"({"name":"C","template_id":5.0,"smtp_server_id":2,"status":"waiting"})",
                uR"(Campaign: "template_id" must be integer, got real)"_s);
        refuses("campaign: server id missing", campaign, R"({"name":"C","template_id":1,"status":"waiting"})",
                uR"(Campaign: "smtp_server_id" must be integer, the key is missing)"_s);
        refuses("campaign: status null", campaign, R"({"name":"C","template_id":1,"smtp_server_id":2,"status":null})",
                uR"(Campaign: "status" must be text, got null)"_s);
        // Unlike the SmtpServer port, Campaign integers given as text are refused, not parsed.
        refuses("campaign: interval a text", campaign,
                R"({"name":"C","template_id":1,"smtp_server_id":2,"status":"waiting","send_interval":"10"})",
                uR"(Campaign: "send_interval" must be integer or null, got text)"_s);
        refuses("campaign: sent count a real", campaign,
                R"({"name":"C","template_id":1,"smtp_server_id":2,"status":"waiting","sent_count":2.0})",
                uR"(Campaign: "sent_count" must be integer or null, got real)"_s);
        refuses("campaign: last sent id a text", campaign,
                R"({"name":"C","template_id":1,"smtp_server_id":2,"status":"waiting","last_sent_id":"9"})",
                uR"(Campaign: "last_sent_id" must be integer or null, got text)"_s);

        const QString delivery = u"CampaignEmail"_s;
        // Only the two ids and the status are required; the rest read as null.
        accepts("campaign email: required only", delivery, R"({"campaign_id":1,"email_id":2,"status":"sent"})",
                R"({"id":null,"campaign_id":1,"email_id":2,"status":"sent","sent_at":null,"opened_at":null,)"
                R"("error_message":null,"created_at":null,"updated_at":null})");
        refuses("campaign email: campaign id a text", delivery, R"({"campaign_id":"1","email_id":2,"status":"sent"})",
                uR"(CampaignEmail: "campaign_id" must be integer, got text)"_s);
        refuses("campaign email: error message a number", delivery,
                R"({"campaign_id":1,"email_id":2,"status":"failed","error_message":550})",
                uR"(CampaignEmail: "error_message" must be text or null, got integer)"_s);

        const QString emailGroup = u"EmailGroup"_s;
        // The count is dropped, and the null `updated_at` makes that key vanish from the written
        // form while `created_at` stays; time text such as `"t"` is not checked for format.
        accepts("email group: row with a count", emailGroup,
                R"({"id":2,"name":"G","description":null,"created_at":"t","updated_at":null,"email_count":250})",
                R"({"id":2,"name":"G","description":null,"created_at":"t"})");
        refuses("email group: name missing", emailGroup, R"({"id":2})",
                uR"(EmailGroup: "name" must be text, the key is missing)"_s);
        refuses("email group: count a text", emailGroup, R"({"name":"G","email_count":"250"})",
                uR"(EmailGroup: "email_count" must be integer or null, got text)"_s);

        const QString address = u"EmailAddress"_s;
        const char *addressTail = R"("last_checked":null,"created_at":null,"updated_at":null})";
        const auto addressRead = [&](const char *head) { return QByteArray(head).append(addressTail); };
        // A flag is true only for the integer 1: rows below show 2, `true`, the text `"1"`, the
        // real 1.0, null and a missing key all read as false.
        accepts("email address: flags exactly 1", address, R"({"id":1,"email":"a@b.c","is_valid":1,"is_blacklisted":1})",
                addressRead(R"({"id":1,"email":"a@b.c","is_valid":1,"is_blacklisted":1,)"));
        accepts("email address: blacklisted 2 is not blacklisted", address,
                R"({"id":1,"email":"a@b.c","is_valid":1,"is_blacklisted":2})",
                addressRead(R"({"id":1,"email":"a@b.c","is_valid":1,"is_blacklisted":0,)"));
        accepts("email address: flags of other kinds are false", address,
                R"({"email":"a@b.c","is_valid":true,"is_blacklisted":"1"})",
                addressRead(R"({"id":null,"email":"a@b.c","is_valid":0,"is_blacklisted":0,)"));
        accepts("email address: real 1.0 is not 1", address, R"({"email":"a@b.c","is_valid":1.0,"is_blacklisted":null})",
                addressRead(R"({"id":null,"email":"a@b.c","is_valid":0,"is_blacklisted":0,)"));
        accepts("email address: flags absent", address, R"({"email":"a@b.c"})",
                addressRead(R"({"id":null,"email":"a@b.c","is_valid":0,"is_blacklisted":0,)"));
        // Key order in the input does not matter; the written form still puts `group_id` last.
        accepts("email address: group id travels last", address, R"({"group_id":4,"email":"a@b.c","is_valid":1})",
                R"({"id":null,"email":"a@b.c","is_valid":1,"is_blacklisted":0,"last_checked":null,"created_at":null,)"
                R"("updated_at":null,"group_id":4})");
        refuses("email address: e-mail missing", address, R"({"id":1,"is_valid":1})",
                uR"(EmailAddress: "email" must be text, the key is missing)"_s);
        refuses("email address: last checked a number", address, R"({"email":"a@b.c","last_checked":1})",
                uR"(EmailAddress: "last_checked" must be text or null, got integer)"_s);

        const QString unsubscribe = u"Unsubscribe"_s;
        // A campaign id of -1 is accepted as an ordinary integer.
        accepts("unsubscribe: bad-address mark", unsubscribe, R"({"id":1,"email":"a@b.c","campaign_id":-1})",
                R"({"id":1,"email":"a@b.c","campaign_id":-1,"created_at":null})");
        // The same value written as a real is refused, as for every other integer field.
        refuses("unsubscribe: campaign id a real", unsubscribe, R"({"email":"a@b.c","campaign_id":-1.0})",
                uR"(Unsubscribe: "campaign_id" must be integer or null, got real)"_s);
        refuses("unsubscribe: e-mail a number", unsubscribe, R"({"email":1})",
                uR"(Unsubscribe: "email" must be text, got integer)"_s);
    }

    void reading()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        QFETCH(QString, error);

        // The input is parsed before the branch, so both accepted and refused rows share the same
        // map.
        const RecordMap map = mapOf(input);
        // An empty error column means the read must succeed and its stored form must match
        // exactly.
        if (error.isEmpty()) {
            QCOMPARE(readAndWrite(record, map), expected);
            return;
        }
        // Reaching `QFAIL` means `fromMap` returned normally; it ends the test function, so the
        // catch block runs only when a `RecordError` was thrown.
        try {
            readAndWrite(record, map);
            QFAIL("the read did not fail");
        } catch (const RecordError &e) {
            // Only `RecordError` is caught here, and its message must match word for word.
            QCOMPARE(e.message(), error);
        }
    }

    // The counts exist only on the records read from the group queries.
    void countsAreReadButNotStored()
    {
        // The count comes only from reading, as the group list rows carry it.
        const FirmGroup firmGroup = FirmGroup::fromMap(mapOf(R"({"id":1,"name":"G","firms_count":7})"));
        QCOMPARE(firmGroup.firmsCount, std::optional<qint64>(7));
        QVERIFY(!firmGroup.toMap().contains(u"firms_count"_s));
        // `copyWith` with one integer replaces the count, and because the count is never stored
        // the two written forms stay the same.
        QCOMPARE(firmGroup.copyWith(9).firmsCount, std::optional<qint64>(9));
        QCOMPARE(firmGroup.copyWith(9).toMap(), firmGroup.toMap());

        const EmailGroup emailGroup = EmailGroup::fromMap(mapOf(R"({"id":1,"name":"G","email_count":250})"));
        QCOMPARE(emailGroup.emailCount, std::optional<qint64>(250));
        // Email groups follow the same rule: the count reaches the record on reading but not its
        // written form.
        QVERIFY(!emailGroup.toMap().contains(u"email_count"_s));
    }

    // What copyWith replaces and what it keeps; an argument given empty keeps the old value.
    void copyWith_data()
    {
        // Copies are compared through their written form, so a field that `copyWith` changed by
        // mistake shows up in the JSON diff.
        QTest::addColumn<QByteArray>("copied");
        QTest::addColumn<QByteArray>("expected");

        // `firm` and `expectedFirm` are changed between rows, so each row's expectation builds on
        // the ones before it and the order of these blocks matters.
        Firm firm = fullFirm();
        Firm expectedFirm = firm;
        expectedFirm.updatedAt = u"later"_s;
        // The first argument of Firm's `copyWith` is the update time; fields not passed keep their
        // values.
        QTest::newRow("firm: only the update time") << jsonOf(firm.copyWith(u"later"_s)) << jsonOf(expectedFirm);
        // Passing `std::nullopt` for proposal, group id and proposal author keeps the stored
        // values rather than clearing them.
        QTest::newRow("firm: empty proposal keeps the stored one")
            << jsonOf(firm.copyWith(u"later"_s, std::nullopt, std::nullopt, std::nullopt)) << jsonOf(expectedFirm);
        // From here the expected copy has all four arguments applied, in the order update time,
        // proposal, group id, proposal author.
        expectedFirm.commercialProposal = u"<p>новое</p>"_s;
        expectedFirm.groupId = 8;
        expectedFirm.proposalGeneratedBy = u"other"_s;
        QTest::newRow("firm: all replaced")
            << jsonOf(firm.copyWith(u"later"_s, u"<p>новое</p>"_s, 8, u"other"_s)) << jsonOf(expectedFirm);
        // With the update time cleared first, passing `""` sets it to empty text: an empty string
        // counts as a given value, not as missing.
        firm.updatedAt.reset();
        Firm blankStamp = firm;
        blankStamp.updatedAt = u""_s;
        QTest::newRow("firm: update time taken as any text") << jsonOf(firm.copyWith(u""_s)) << jsonOf(blankStamp);

        const EmailTemplate tmpl = fullTemplate();
        // Template `copyWith` takes name, subject, body and update time in that order; id and
        // creation time always come from the original.
        QTest::newRow("template: four replaced, id and creation kept")
            << jsonOf(tmpl.copyWith(u"N"_s, u"S"_s, u"<b/>"_s, u"later"_s))
            << QByteArray(R"({"id":2,"name":"N","subject":"S","html_content":"<b/>",)"
                          R"("created_at":"2025-03-01T14:05:09.407","updated_at":"later"})");

        const Campaign campaign = fullCampaign();
        Campaign expectedCampaign = campaign;
        expectedCampaign.status = u"paused"_s;
        // Status is the first argument, and `copyWith` leaves `lastActivity` and `oldStatus`
        // unchanged; the all-eight row below confirms they are kept.
        QTest::newRow("campaign: new status keeps last activity and old status")
            << jsonOf(campaign.copyWith(u"paused"_s)) << jsonOf(expectedCampaign);
        QTest::newRow("campaign: nothing given") << jsonOf(campaign.copyWith()) << jsonOf(campaign);
        // Arguments are status, sent, failed and skipped counts, update time, last sent id, start
        // and completion times; total emails, interval and the three ids are kept.
        QTest::newRow("campaign: all eight replaced")
            << jsonOf(campaign.copyWith(u"completed"_s, 100, 10, 10, u"u"_s, 2000, u"s"_s, u"c"_s))
            << QByteArray(R"({"id":7,"name":"Весна","template_id":2,"smtp_server_id":5,"email_group_id":9,)"
                          R"("status":"completed","total_emails":120,"send_interval":15,)"
                          R"("created_at":"2025-03-01T14:05:09.407","sent_count":100,"failed_count":10,"skipped_count":10,)"
                          R"("updated_at":"u","last_activity":"sent","last_sent_id":2000,)"
                          R"("started_at":"s","completed_at":"c","old_status":"waiting"})");
        // A counter passed as 0 is applied, so zero is a real value here and not a sign to keep
        // the old count.
        Campaign zeroed = campaign;
        zeroed.sentCount = zeroed.failedCount = zeroed.skippedCount = 0;
        QTest::newRow("campaign: counters can go to zero")
            << jsonOf(campaign.copyWith(std::nullopt, 0, 0, 0)) << jsonOf(zeroed);

        // With no id or update time set, those keys are left out; `copyWith(5)` sets the id and
        // the key appears.
        const EmailGroup group = EmailGroup{.name = u"G"_s, .description = u"d"_s, .createdAt = stamp1};
        QTest::newRow("email group: id given after insert")
            << jsonOf(group.copyWith(5))
            << QByteArray(R"({"id":5,"name":"G","description":"d","created_at":"2025-03-01T14:05:09.407"})");
        // EmailGroup `copyWith` takes id, name, description and update time; a `std::nullopt`
        // description keeps `"d"`, and giving an update time makes that key appear.
        QTest::newRow("email group: empty description keeps the old one")
            << jsonOf(group.copyWith(std::nullopt, u"H"_s, std::nullopt, u"later"_s))
            << QByteArray(R"({"name":"H","description":"d","created_at":"2025-03-01T14:05:09.407","updated_at":"later"})");

        // EmailAddress `copyWith` takes the blacklist flag, the last-checked time and an optional
        // update time; when the update time is not passed the stored one stays.
        const EmailAddress address = fullEmailAddress();
        QTest::newRow("email address: unblacklisted, update time kept")
            << jsonOf(address.copyWith(false, u"now"_s))
            << QByteArray(R"({"id":1001,"email":"a@example.com","is_valid":1,"is_blacklisted":0,"last_checked":"now",)"
                          R"("created_at":"2025-03-01T14:05:09.407","updated_at":"2025-03-01T14:05:09.407215","group_id":9})");
        QTest::newRow("email address: update time replaced")
            << jsonOf(address.copyWith(true, u"now"_s, u"now"_s))
            << QByteArray(R"({"id":1001,"email":"a@example.com","is_valid":1,"is_blacklisted":1,"last_checked":"now",)"
                          R"("created_at":"2025-03-01T14:05:09.407","updated_at":"now","group_id":9})");
    }

    void copyWith()
    {
        QFETCH(QByteArray, copied);
        QFETCH(QByteArray, expected);
        QCOMPARE(copied, expected);
    }

    // A copy keeps the count read from the list query, even though the count is never written.
    void copyWithKeepsUnstoredCounts()
    {
        const EmailGroup group = EmailGroup::fromMap(mapOf(R"({"id":1,"name":"G","email_count":3})"));
        QCOMPARE(group.copyWith(std::nullopt, u"H"_s).emailCount, std::optional<qint64>(3));
    }

    // `toString` shows only name, email, city and rubrics, in that order; fields with no value are
    // shown as `null`, while empty text is shown as nothing after the colon.
    void importRowText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("full") << fullImportRow().toString()
                              << u"ExcelImportData(name: ООО «Ромашка», email: info@romashka.ru, city: Москва, rubrics: Цветы)"_s;
        QTest::newRow("empty fields as null") << ExcelImportData{.name = u"F"_s}.toString()
                                              << u"ExcelImportData(name: F, email: null, city: null, rubrics: null)"_s;
        QTest::newRow("empty text is not null")
            << ExcelImportData{.name = u"F"_s, .rubrics = u""_s, .email = u""_s}.toString()
            << u"ExcelImportData(name: F, email: , city: null, rubrics: )"_s;
    }

    void importRowText()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }
};

// The tests need no GUI application object; the `.moc` include is required because the `Q_OBJECT`
// class is declared in this `.cpp` file.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
