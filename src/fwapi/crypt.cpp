/*
 * Binds g_crypt to the g_crypt object. sha256Hex is bound through a lambda that calls
 * Crypt::sha256Hex without an object and takes only the text.
 */
#include "net/crypt.h"
#include "fwapi/apibinder.h"

void fwapi::registerCrypt()
{
    Singleton("g_crypt")
        .fn("genUUID", &Crypt::genUUID, &g_crypt)
        .fn("setMachineUUID", &Crypt::setMachineUUID, &g_crypt)
        .fn("getMachineUUID", &Crypt::getMachineUUID, &g_crypt)
        .fn("encrypt", &Crypt::encrypt, &g_crypt)
        .fn("decrypt", &Crypt::decrypt, &g_crypt)
        .fn("rsaSetPublicKey", &Crypt::rsaSetPublicKey, &g_crypt)
        .fn("rsaSetPrivateKey", &Crypt::rsaSetPrivateKey, &g_crypt)
        .fn("rsaGetSize", &Crypt::rsaGetSize, &g_crypt)
        .fn("sha256Hex", [](const std::string& text) { return Crypt::sha256Hex(text); });
}
