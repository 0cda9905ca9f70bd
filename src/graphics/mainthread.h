#pragma once

#include <functional>

// The one route by which graphics code hands OpenGL work to the main thread: run at once
// when already there, otherwise queued until the main thread polls. To be served by the
// window dispatcher once that exists.
namespace gfx {

void runOnMainThread(std::function<void()> task);
// Runs the queued tasks in posting order; main thread only.
void pollMainThreadTasks();
bool isMainThread();

} // namespace gfx
