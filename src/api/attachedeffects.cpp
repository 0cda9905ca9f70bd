#include "api/clientapibinder.h"

void clientapi::registerAttachedEffects()
{
    // Its rows come with the attached effects' script API.
    Singleton("g_attachedEffects");
}
