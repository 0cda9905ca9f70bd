#include "api/clientapibinder.h"

#include "game/animatedtext.h"

void clientapi::registerAnimatedText()
{
    // The animated text's own names follow here as its script API is built.
    Class<AnimatedText, LuaObject>();
}
