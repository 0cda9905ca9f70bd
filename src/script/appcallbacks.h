#pragma once

#include <cstdint>

// The script events of the application, raised on the global table g_app. Each runs only on
// the script thread (any thread while none is recorded: onRun comes before the logic task
// exists, onTerminate after it ended); a missing handler is no error.
namespace appcallbacks {

// Once, when the frame loop starts.
void onRun();
// About once a second: the frames drawn in the last second.
void onFps(uint16_t fps);
// Once at shut-down, after the frame loop.
void onTerminate();
// These answer whether a handler returned true (false without a handler); a handler that
// returns true from onClose keeps the application running.
bool onExit();
bool onClose();
bool onRestart();

} // namespace appcallbacks
