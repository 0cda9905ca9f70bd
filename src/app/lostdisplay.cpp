#include <cstdio>
#include <cstdlib>
#include <thread>

#include <unistd.h>

#include "app/graphicalapplication.h"
#include "core/clock.h"
#include "core/logger.h"

namespace {

[[noreturn]] void endNow(const char* message, size_t length)
{
    std::fflush(nullptr);
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, length);
    ::_exit(EXIT_FAILURE);
}

} // namespace

void GraphicalApplication::stopAfterLostDisplay(std::string_view reason)
{
    // Whatever the stop below meets (a logic pass that does not end, a script that never
    // returns), the process ends in time.
    std::thread([] {
        std::this_thread::sleep_for(LOST_DISPLAY_STOP_LIMIT);
        static constexpr char message[] = "ERROR: the display was lost and the program did not stop in time: "
                                          "stopping at once\n";
        endNow(message, sizeof(message) - 1);
    }).detach();
    setExitCode(EXIT_FAILURE);

    if (stdext::currentThreadId() != g_mainThreadId) {
        static constexpr char message[] = "ERROR: the display was lost: stopping at once\n";
        endNow(message, sizeof(message) - 1);
    }

    // The logic task hands scripts and the log back, as at the end of the loop. Before the loop
    // (or after it) scripts are on this thread already, perhaps in the middle of a call: then
    // only the settings are saved.
    const bool inLoop = m_running;
    if (inLoop) {
        m_stopping = true;
        wakeLogic();
        m_logicTask.wait();
        g_logThreadId = -1;
        g_scriptThreadId = -1;
    }
    g_logger.error("The display was lost ({}): the program stops", reason);
    // A normal close without hiding the window, which would reach for the display: scripts are
    // told, modules unload (saving their state into the settings), then the settings are saved.
    if (inLoop)
        Application::deinit();
    if (m_services.terminateSettings)
        m_services.terminateSettings();
    std::fflush(nullptr);
    // Static destructors would tear down what the worker pool's threads still use.
    ::_exit(EXIT_FAILURE);
}
