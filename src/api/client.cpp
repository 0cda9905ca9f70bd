/*
 * Exposes g_client to scripts with only two setters: effect alpha and missile alpha.
 */
#include "api/clientapibinder.h"

#include "game/client.h"

void clientapi::registerClient()
{
    Singleton("g_client")
        .fn("setEffectAlpha", &Client::setEffectAlpha, &g_client)
        .fn("setMissileAlpha", &Client::setMissileAlpha, &g_client);
}
