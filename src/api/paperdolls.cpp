#include "api/clientapibinder.h"

#include "game/paperdoll.h"

void clientapi::registerPaperdolls()
{
    // getById hands out the registered paperdoll itself: a change through it is the template's.
    Singleton("g_paperdolls")
        .fn("getById", &PaperdollManager::getById, &g_paperdolls)
        .fn("register", &PaperdollManager::registerPaperdoll, &g_paperdolls)
        .fn("remove", &PaperdollManager::remove, &g_paperdolls)
        .fn("clear", &PaperdollManager::clear, &g_paperdolls);
}
