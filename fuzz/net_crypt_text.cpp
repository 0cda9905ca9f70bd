// Random text into the decryption, the machine-UUID setter and the base64 decoder. Nothing may
// crash; what decrypts must encrypt back to a text that decrypts the same; a refused machine
// UUID changes nothing; decoded base64 encodes back to the canonical text.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/stdext/string.h"
#include "net/crypt.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static Crypt crypt;
    FuzzedDataProvider data(bytes, size);
    const int op = data.ConsumeIntegralInRange(0, 2);
    const std::string text = data.ConsumeRemainingBytesAsString();
    switch (op) {
    case 0: {
        for (const bool machineBound : {true, false}) {
            const std::string plain = crypt.decryptWithKey(text, machineBound);
            if (!plain.empty())
                check(crypt.decryptWithKey(crypt.encryptWithKey(plain, machineBound), machineBound) == plain);
        }
        break;
    }
    case 1: {
        const std::string before = crypt.getMachineUUID();
        if (crypt.setMachineUUID(text)) {
            const std::string uuid = crypt.decryptWithKey(crypt.getMachineUUID(), false);
            check(uuid.size() == 36 && Crypt::parseUuid(uuid).has_value());
        } else {
            check(crypt.getMachineUUID() == before);
        }
        break;
    }
    case 2: {
        const std::string decoded = Crypt::base64Decode(text);
        if (!decoded.empty())
            check(Crypt::base64Decode(stdext::base64_encode(decoded)) == decoded);
        break;
    }
    }
    return 0;
}
