// JSON from outside (store files, service answers) through the codec and every record
// reader, both ways the store reads: whole and item by item.
#include "fuzz_input.h"
#include "models/campaign.h"
#include "models/campaign_email.h"
#include "models/email_address.h"
#include "models/email_group.h"
#include "models/email_template.h"
#include "models/firm.h"
#include "models/firm_group.h"
#include "models/json_codec.h"
#include "models/llm_config.h"
#include "models/smtp_server.h"
#include "models/unsubscribe.h"

#include <exception>

using namespace quillora;

namespace {

template <typename Record>
void readAs(const RecordMap &map)
{
    try {
        JsonCodec::write(Record::fromMap(map).toMap());
    } catch (const std::exception &) {
    }
}

void readRecords(const Value &value)
{
    if (!value.isMap())
        return;
    const RecordMap &map = value.toMap();
    readAs<Firm>(map);
    readAs<FirmGroup>(map);
    readAs<EmailTemplate>(map);
    readAs<SmtpServer>(map);
    readAs<Campaign>(map);
    readAs<EmailGroup>(map);
    readAs<EmailAddress>(map);
    readAs<CampaignEmail>(map);
    readAs<Unsubscribe>(map);
    try {
        LLMConfig::fromJson(map);
    } catch (const std::exception &) {
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray json = fuzz::bytes(data, size);
    try {
        const Value value = JsonCodec::parse(json);
        // What was read must write back, and read back to the same text.
        const QByteArray written = JsonCodec::write(value);
        if (JsonCodec::write(JsonCodec::parse(written)) != written)
            abort();
        readRecords(value);
        if (value.isList()) {
            for (const Value &item : value.toList())
                readRecords(item);
        }
    } catch (const std::exception &) {
    }
    try {
        JsonCodec::parseArray(json, [](Value &&item) { readRecords(item); });
    } catch (const std::exception &) {
    }
    return 0;
}
