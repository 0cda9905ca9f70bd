/*
 * Keeps the named shader programs that scripts make from fragment shaders. Each step that touches
 * OpenGL goes through post as a task for the main thread's window dispatcher, so steps run in
 * calling order. registerShader enters a program both in a name map and in an id list, and its
 * place in the list plus one becomes its id. While a hold is on, post queues the tasks in m_held
 * instead. Lookups first call settleHeldWork, which drains that queue on the main thread or waits
 * for the drain elsewhere. One mutex guards the tables, the hold state and the queue.
 */
#include "graphics/shadermanager.h"

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "graphics/shader/shadersources.h"
#include "graphics/texturemanager.h"

ShaderManager g_shaders;

namespace {

// setupMapShader binds these in order to consecutive slots from FIRST_MAP_UNIFORM: the eleven
// names take FIRST_MAP_UNIFORM through FIRST_MAP_UNIFORM + 10, so inserting or reordering one
// shifts every later slot.
constexpr const char* s_mapUniforms[] = {"u_MapZoom",  "u_WalkOffset",   "u_MapCenterCoord", "u_MapGlobalCoord",
                                         "u_OsvMist",  "u_OsvDark",      "u_OsvLuzDesvio",   "u_OsvLuzEscala",
                                         "u_OsvChuva", "u_OsvChuvaTipo", "u_OsvChuvaTiles"};

bool endsWith(const std::string& text, std::string_view suffix)
{
    // The size test comes first so the offset cannot wrap: "a.frag" against ".frag" compares from
    // offset 1 and matches, while "ag" fails before any compare.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Each program gets its own copy of the vertex source, texturedVertexMain followed by
// positionVertex.
std::string texturedVertexShader() { return std::string(shaders::texturedVertexMain).append(shaders::positionVertex); }

} // namespace

void ShaderManager::registerShader(const std::string& name, const PainterShaderProgramPtr& program)
{
    std::lock_guard lock(m_mutex);
    // A duplicate name fails the emplace: the new program is dropped without an id, and the first
    // one stays.
    if (!m_shaders.emplace(name, program).second)
        return;
    m_shaderList.push_back(program);
    // The id is the list size after the push, so the first program gets 1, which matches the id -
    // 1 indexing of getShaderById.
    program->setId(static_cast<uint8_t>(m_shaderList.size()));
}

PainterShaderProgramPtr ShaderManager::getShaderById(uint8_t id) const
{
    // Settled before taking the lock: settleHeldWork locks the mutex itself and may run tasks that
    // call registerShader, which locks it again.
    settleHeldWork();
    std::lock_guard lock(m_mutex);
    // With three programs, id 3 reads index 2 and id 4 gives null.
    if (id == 0 || id > m_shaderList.size())
        return nullptr;
    return m_shaderList[id - 1];
}

void ShaderManager::createShader(const std::string& name, bool useFramebuffer)
{
    // The new program gets no shader sources and is not linked; it is made and registered inside
    // the task, after any earlier posted work.
    post(
        [this, name, useFramebuffer] { registerShader(name, std::make_shared<PainterShaderProgram>(useFramebuffer)); });
}

void ShaderManager::createFragmentShader(const std::string& name, const std::string& file, bool useFramebuffer)
{
    // A name relative to the calling script only means something on the calling thread.
    post([this, name, file = g_resources.resolvePath(file), useFramebuffer] {
        loadFragmentShader(name, file, useFramebuffer);
    });
}

void ShaderManager::createFragmentShaderFromCode(const std::string& name, const std::string& code, bool useFramebuffer)
{
    // The source is copied into the task, so the caller's string need not outlive this call.
    post([this, name, code, useFramebuffer] { loadFragmentShaderFromCode(name, code, useFramebuffer); });
}

void ShaderManager::loadFragmentShader(const std::string& name, const std::string& file, bool useFramebuffer)
{
    auto program = std::make_shared<PainterShaderProgram>(useFramebuffer);
    // "water" becomes "water.frag"; "water.frag" is kept as given.
    const std::string shaderFile = endsWith(file, ".frag") ? file : file + ".frag";
    program->addShaderFromSourceCode(ShaderType::Vertex, texturedVertexShader());
    // On a failed load or link nothing is registered. Later setup or texture calls for that name
    // then find no program and do nothing.
    if (!program->addShaderFromSourceFile(ShaderType::Fragment, shaderFile)) {
        g_logger.error("unable to load fragment shader '{}' from source file '{}'", name, shaderFile);
        return;
    }
    if (!program->link()) {
        g_logger.error("unable to link shader '{}' from file '{}'", name, shaderFile);
        return;
    }
    registerShader(name, program);
}

void ShaderManager::loadFragmentShaderFromCode(const std::string& name, const std::string& code, bool useFramebuffer)
{
    auto program = std::make_shared<PainterShaderProgram>(useFramebuffer);
    program->addShaderFromSourceCode(ShaderType::Vertex, texturedVertexShader());
    if (!program->addShaderFromSourceCode(ShaderType::Fragment, code)) {
        g_logger.error("unable to load fragment shader '{}'", name);
        return;
    }
    if (!program->link()) {
        g_logger.error("unable to link shader '{}'", name);
        return;
    }
    registerShader(name, program);
}

void ShaderManager::setupItemShader(const std::string& name)
{
    post([this, name] {
        // findShader rather than getShader: the lookup runs inside a posted or drained task, after
        // the create task posted before it.
        if (auto program = findShader(name))
            program->bindUniformLocation(PainterShaderProgram::ITEM_ID_UNIFORM, "u_ItemId");
    });
}

void ShaderManager::setupOutfitShader(const std::string& name)
{
    post([this, name] {
        if (auto program = findShader(name))
            program->bindUniformLocation(PainterShaderProgram::OUTFIT_ID_UNIFORM, "u_OutfitId");
    });
}

void ShaderManager::setupMountShader(const std::string& name)
{
    post([this, name] {
        if (auto program = findShader(name))
            program->bindUniformLocation(PainterShaderProgram::MOUNT_ID_UNIFORM, "u_MountId");
    });
}

void ShaderManager::setupMapShader(const std::string& name)
{
    post([this, name] {
        auto program = findShader(name);
        if (!program)
            return;
        // Each name takes the next slot number, in array order.
        int index = PainterShaderProgram::FIRST_MAP_UNIFORM;
        for (const char* uniform : s_mapUniforms)
            program->bindUniformLocation(index++, uniform);
    });
}

void ShaderManager::addMultiTexture(const std::string& name, const TexturePtr& texture)
{
    post([this, name, texture] {
        if (auto program = findShader(name))
            program->addMultiTexture(texture);
    });
}

void ShaderManager::addMultiTexture(const std::string& name, const std::string& file)
{
    if (TexturePtr texture = g_textures.getTexture(file))
        addMultiTexture(name, texture);
}

PainterShaderProgramPtr ShaderManager::getShader(const std::string& name) const
{
    settleHeldWork();
    // Settling first means a program whose creation is still held is found as if its work had
    // already run.
    return findShader(name);
}

PainterShaderProgramPtr ShaderManager::findShader(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_shaders.find(name);
    return it == m_shaders.end() ? nullptr : it->second;
}

void ShaderManager::clear()
{
    // Posted so the clearing follows every earlier create in order.
    post([this] {
        // Dropped outside the lock: the last reference deletes OpenGL objects.
        absl::flat_hash_map<std::string, PainterShaderProgramPtr> shaders;
        std::vector<PainterShaderProgramPtr> shaderList;
        // The lock is declared after the two locals, so it is released before they are destroyed
        // along with the old programs.
        std::lock_guard lock(m_mutex);
        shaders.swap(m_shaders);
        shaderList.swap(m_shaderList);
    });
}

size_t ShaderManager::size() const
{
    settleHeldWork();
    std::lock_guard lock(m_mutex);
    return m_shaderList.size();
}

void ShaderManager::post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        // Both Holding and Draining queue the task. A task posted during a drain joins m_held and
        // is picked up by the drain's next pass.
        if (m_hold != Hold::Off) {
            m_held.push_back(std::move(task));
            return;
        }
    }
    // Called outside the lock: on the main thread the dispatcher runs the task at once, and the
    // task may lock m_mutex itself.
    g_windowDispatcher.addEvent(std::move(task));
}

void ShaderManager::holdMainThreadWork()
{
    std::lock_guard lock(m_mutex);
    // Only Off moves to Holding; a call made during a drain leaves the state unchanged.
    if (m_hold == Hold::Off)
        m_hold = Hold::Holding;
}

// A drain starts only from Holding, so a second release, or one made without a hold, does nothing.
void ShaderManager::releaseMainThreadWork() { drainHeldWork(); }

void ShaderManager::settleHeldWork() const
{
    std::unique_lock lock(m_mutex);
    if (m_hold == Hold::Off)
        return;
    if (stdext::currentThreadId() == g_mainThreadId) {
        // A lookup made by the held work itself sees the work done before it.
        if (m_hold == Hold::Draining)
            return;
        lock.unlock();
        drainHeldWork();
        return;
    }
    // Other threads sleep until the drain sets Off and notifies; the predicate also covers
    // spurious wakeups.
    m_heldRun.wait(lock, [this] { return m_hold == Hold::Off; });
}

void ShaderManager::drainHeldWork() const
{
    std::unique_lock lock(m_mutex);
    // Returns when nothing is held (Off) or when a drain is already under way (Draining), which is
    // the case when a held task calls back in.
    if (m_hold != Hold::Holding)
        return;
    // Draining makes main-thread lookups return early and keeps post queuing.
    m_hold = Hold::Draining;
    // Work that other threads add meanwhile joins the queue, behind what was held before it.
    while (!m_held.empty()) {
        // The batch is swapped out so the lock can be dropped while it runs. Example: with A and B
        // held, if A posts C, the first pass runs A and B and the second runs C.
        std::vector<std::function<void()>> tasks;
        tasks.swap(m_held);
        lock.unlock();
        // On the main thread the dispatcher runs each at once, guarded as any posted task.
        for (auto& task : tasks)
            g_windowDispatcher.addEvent(std::move(task));
        lock.lock();
    }
    // Off is set under the lock before the notify, so every waiter's predicate sees it.
    m_hold = Hold::Off;
    lock.unlock();
    m_heldRun.notify_all();
}
