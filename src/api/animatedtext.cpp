#include "api/clientapibinder.h"

#include "game/animatedtext.h"

void clientapi::registerAnimatedText()
{
    // Made by the program only: scripts read the texts they are handed.
    Class<AnimatedText, LuaObject>()
        .member("getText", &AnimatedText::getText)
        .member("getOffset", &AnimatedText::getOffset)
        .member("getColor", &AnimatedText::getColor);
}
