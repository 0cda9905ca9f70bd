#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "graphics/shader/shader.h"
#include "script/luaobject.h"

// An OpenGL program with its attached shaders and a table of uniform locations.
// A program that fails to link is never selected.
class ShaderProgram : public LuaObject
{
public:
    static constexpr int MAX_UNIFORM_LOCATIONS = 30;

    ShaderProgram();
    ~ShaderProgram() override;
    ShaderProgram(const ShaderProgram&) = delete;
    ShaderProgram& operator=(const ShaderProgram&) = delete;

    bool addShader(const ShaderPtr& shader);
    bool addShaderFromSourceCode(ShaderType type, std::string_view source);
    bool addShaderFromSourceFile(ShaderType type, const std::string& fileName);
    // Keeps the two sources and compiles them at the first link (the first bind, on the thread
    // that draws), so a program nothing draws with costs no compiler memory. Once linked, the
    // shader objects are freed, and the program takes no further shaders. Call before any other
    // thread sees the program: the hash is fixed here.
    void setSourcesForFirstLink(std::string vertex, std::string fragment);
    virtual bool link();
    bool bind();
    static void release();

    std::string log() const;

    int getAttributeLocation(const char* name) const;
    void bindAttributeLocation(int location, const char* name);
    // Looks `name` up and keeps the location under `index`; -1 when the program lacks it.
    int bindUniformLocation(int index, const char* name);
    int getUniformLocation(int index) const { return m_uniformLocations[index]; }

    bool isLinked() const { return m_linked; }
    uint32_t getProgramId() const { return m_programId; }
    uint64_t hash() const { return m_hash; }
    const std::vector<ShaderPtr>& getShaders() const { return m_shaders; }

protected:
    bool m_linked = false;
    uint32_t m_programId = 0;
    uint64_t m_hash = 0;
    std::vector<ShaderPtr> m_shaders;
    std::array<int32_t, MAX_UNIFORM_LOCATIONS> m_uniformLocations;

private:
    struct PendingSources
    {
        std::string vertex;
        std::string fragment;
    };
    // Compiles and attaches the kept sources; false (and logged) when one does not compile.
    bool compilePendingSources();

    std::unique_ptr<PendingSources> m_pendingSources;
    bool m_freeShadersOnLink = false;
    bool m_sourcesFailed = false;
};

using ShaderProgramPtr = std::shared_ptr<ShaderProgram>;
