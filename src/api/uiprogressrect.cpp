/*
 * Registers UIProgressRect, a UIWidget subclass: create() makes one; percent and duration can be
 * set and read, start and stop are bound, and so are showTime, showProgress and getTimeElapsed.
 */
#include "api/clientapibinder.h"

#include "gameui/uiprogressrect.h"

void clientapi::registerUIProgressRect()
{
    Class<UIProgressRect, UIWidget>()
        .staticFn("create", makeNew<UIProgressRect>())
        .member("setPercent", &UIProgressRect::setPercent)
        .member("getPercent", &UIProgressRect::getPercent)
        .member("stop", &UIProgressRect::stop)
        .member("setDuration", &UIProgressRect::setDuration)
        .member("start", &UIProgressRect::start)
        .member("showTime", &UIProgressRect::showTime)
        .member("showProgress", &UIProgressRect::showProgress)
        .member("getTimeElapsed", &UIProgressRect::getTimeElapsed)
        .member("getDuration", &UIProgressRect::getDuration);
}
