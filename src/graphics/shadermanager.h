#pragma once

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

private:
    void loadFragmentShader(const std::string& name, const std::string& file, bool useFramebuffer);
    void loadFragmentShaderFromCode(const std::string& name, const std::string& code, bool useFramebuffer);

    mutable std::mutex m_mutex;
    absl::flat_hash_map<std::string, PainterShaderProgramPtr> m_shaders;
    std::vector<PainterShaderProgramPtr> m_shaderList;
};

extern ShaderManager g_shaders;
