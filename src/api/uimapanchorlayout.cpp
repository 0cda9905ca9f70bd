#include "api/clientapibinder.h"

#include "gameui/uimapanchorlayout.h"

void clientapi::registerUIMapAnchorLayout()
{
    // No names of its own: its objects answer through the base chain.
    bareClass<UIMapAnchorLayout, UIAnchorLayout>();
}
