// Random item, outfit, creature and map-reference records through the record readers of the
// game protocol under any version and feature preset. A reader that throws ends the input;
// any other failure is a fault.
//
// Input: the preset, then records, each after a selector byte choosing its reader
// (fuzzworld::readRecords in gameserver/fuzzworld.h). qln_make_fixtures writes the seeds.
#include <cstdint>

#include "core/stdext/exception.h"
#include "protocolfuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::shared_ptr<ProtocolGame> protocol;
    if (!protocolfuzz::begin(data, size, protocol))
        return 0;
    if (const InputMessagePtr msg = protocolfuzz::message(data, size)) {
        try {
            fuzzworld::readRecords(*protocol, msg);
        } catch (const stdext::exception&) {
            // A record that does not read: the parse loop's business, not a fault.
        }
    }
    protocolfuzz::end();
    return 0;
}
