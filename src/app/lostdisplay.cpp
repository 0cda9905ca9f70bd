#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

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
    const int16_t self = stdext::currentThreadId();
    std::unique_lock lock(m_lostDisplay.mutex);
    if (!m_lostDisplay.met) {
        m_lostDisplay.met = true;
        m_lostDisplay.reason = reason;
        setExitCode(EXIT_FAILURE);
        // Whatever the stop meets (a logic pass that does not end, a script that never
        // returns, a thread stuck in the window system), the process ends in time.
        std::thread([] {
            std::this_thread::sleep_for(LOST_DISPLAY_STOP_LIMIT);
            static constexpr char message[] = "ERROR: the display was lost and the program did not stop in time: "
                                              "stopping at once\n";
            endNow(message, sizeof(message) - 1);
        }).detach();
    }
    const bool logicLoopRuns = m_lostDisplay.logicThread != -1;
    const int16_t holder = logicLoopRuns ? m_lostDisplay.logicThread : g_mainThreadId;
    if (!m_lostDisplay.stopClaimed && self == holder)
        stopInOrderAfterLostDisplay(std::move(lock));
    // The first to meet it off the logic task: the loop ends after its pass, and the task
    // stops the program then, unless it meets the loss itself first.
    const bool handOver = !m_lostDisplay.stopClaimed && logicLoopRuns;
    lock.unlock();
    if (handOver) {
        m_stopping = true;
        wakeLogic();
    }
    waitForLostDisplayStop();
}

void GraphicalApplication::endLogicLoop()
{
    std::unique_lock lock(m_lostDisplay.mutex);
    m_lostDisplay.logicThread = -1;
    if (m_lostDisplay.met && !m_lostDisplay.stopClaimed)
        stopInOrderAfterLostDisplay(std::move(lock));
}

void GraphicalApplication::stopInOrderAfterLostDisplay(std::unique_lock<std::mutex> claim)
{
    const int16_t self = stdext::currentThreadId();
    m_lostDisplay.stopClaimed = true;
    const std::string reason = m_lostDisplay.reason;
    claim.unlock();
    const bool onLogicTask = self != g_mainThreadId;
    // The logic task holds the scripts and stops with them where it is, in its loop or just
    // after it. The main loop stops drawing, but nothing here waits for the main thread: it
    // may be stuck in the window system for good.
    // On the main thread in the loop, the logic task's loop has ended, or never begins: the
    // task hands scripts and the log back, as at the end of the loop. Before the loop (or
    // after it) scripts are on the main thread already, perhaps in the middle of a call: then
    // only the settings are saved.
    const bool inLoop = !onLogicTask && m_logicTask.valid();
    const bool withScripts = onLogicTask || inLoop;
    m_stopping = true;
    if (inLoop) {
        wakeLogic();
        m_logicTask.wait();
        g_logThreadId = -1;
        g_scriptThreadId = -1;
    }
    g_logger.error("The display was lost ({}): the program stops", reason);
    // A normal close without the window's work, which would reach for the display (hiding the
    // window, the tasks queued for the main thread, which this may even be running): scripts
    // are told, modules unload (saving their state into the settings), then the settings are
    // saved.
    if (withScripts)
        deinitScripts(false);
    if (m_services.terminateSettings)
        m_services.terminateSettings();
    std::fflush(nullptr);
    // Static destructors would tear down what the worker pool's threads still use.
    ::_exit(EXIT_FAILURE);
}

void GraphicalApplication::waitForLostDisplayStop()
{
    if (m_lostDisplay.wait)
        m_lostDisplay.wait();
    for (;;)
        ::pause();
}
