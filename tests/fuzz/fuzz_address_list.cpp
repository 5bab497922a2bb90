// Address list files as the e-mail groups page reads them.
#include "fuzz_input.h"
#include "services/imports/address_list_reader.h"

#include <exception>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Drops every Qt message except fatal ones, which are printed and then abort, so the reader's
    // logging stays off the fuzzer's output.
    quillora::fuzz::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    try {
        const QString text = quillora::AddressListReader::decode(quillora::fuzz::bytes(data, size));
        for (const QString &candidate : quillora::AddressListReader::candidates(text)) {
            // A candidate without an '@' aborts, which the fuzzer records as a crash.
            if (!candidate.contains(u'@'))
                abort();
        }
    } catch (const std::exception &) {
    }
    return 0;
}
