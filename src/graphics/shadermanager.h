#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "graphics/shader/paintershaderprogram.h"

// The named shader programs that scripts make from fragment shaders. Every step that
// touches OpenGL runs on the main thread, in calling order; `getShader` runs on the caller's
// thread and reads the table under the lock.
class ShaderManager
{
public:
    void createShader(const std::string& name, bool useFramebuffer = false);
    void createFragmentShader(const std::string& name, const std::string& file, bool useFramebuffer = false);
    void createFragmentShaderFromCode(const std::string& name, const std::string& code, bool useFramebuffer = false);

    void setupItemShader(const std::string& name);
    void setupOutfitShader(const std::string& name);
    void setupMountShader(const std::string& name);
    void setupMapShader(const std::string& name);

    void addMultiTexture(const std::string& name, const TexturePtr& texture);
    // Reads the image on the calling thread; a file that cannot be read adds nothing.
    void addMultiTexture(const std::string& name, const std::string& file);

    PainterShaderProgramPtr getShader(const std::string& name) const;
    // Programs are numbered from 1 in registration order; 0 and ids past the list give null.
    PainterShaderProgramPtr getShaderById(uint8_t id) const;
    // Keeps the first program registered under a name.
    void registerShader(const std::string& name, const PainterShaderProgramPtr& program);
    void clear();

    size_t size() const;

    // While held, the main-thread work of the calls above waits in a queue, in calling order,
    // instead of running: start-up holds it until its first frame is shown, so that the
    // programs the first frame does not draw with are compiled after it. A lookup meanwhile
    // sees what the work done in order would give: on the main thread it runs the queue
    // first; on another thread it waits until the main thread has run it.
    void holdMainThreadWork();
    // Main thread: runs the held work and stops holding.
    void releaseMainThreadWork();

private:
    enum class Hold
    {
        Off,
        Holding,
        Draining
    };
    // Main-thread work: queued while held, else posted to the main thread's dispatcher.
    void post(std::function<void()> task);
    // Before a lookup: the held work is run (main thread) or waited for (other threads).
    void settleHeldWork() const;
    void drainHeldWork() const;
    PainterShaderProgramPtr findShader(const std::string& name) const;

    void loadFragmentShader(const std::string& name, const std::string& file, bool useFramebuffer);
    void loadFragmentShaderFromCode(const std::string& name, const std::string& code, bool useFramebuffer);

    mutable std::mutex m_mutex;
    absl::flat_hash_map<std::string, PainterShaderProgramPtr> m_shaders;
    std::vector<PainterShaderProgramPtr> m_shaderList;
    // Under m_mutex. The queued tasks hold a non-const pointer to the manager.
    mutable Hold m_hold = Hold::Off;
    mutable std::vector<std::function<void()>> m_held;
    mutable std::condition_variable m_heldRun;
};

extern ShaderManager g_shaders;
