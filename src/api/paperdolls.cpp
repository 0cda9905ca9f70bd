#include "api/clientapibinder.h"

void clientapi::registerPaperdolls()
{
    // Its rows come with the paperdolls' script API.
    Singleton("g_paperdolls");
}
