#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

enum class ShaderType : uint32_t
{
    Fragment = 0x8B30, // GL_FRAGMENT_SHADER
    Vertex = 0x8B31    // GL_VERTEX_SHADER
};

// One compiled OpenGL shader object. Created and compiled on the main thread; may be
// dropped on any thread, which hands the deletion to the main thread.
class Shader
{
public:
    explicit Shader(ShaderType type);
    ~Shader();
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    bool compileSourceCode(std::string_view source);
    bool compileSourceFile(const std::string& fileName);
    std::string log() const;

    uint32_t getShaderId() const { return m_shaderId; }
    ShaderType getShaderType() const { return m_shaderType; }

private:
    uint32_t m_shaderId = 0;
    ShaderType m_shaderType;
};

using ShaderPtr = std::shared_ptr<Shader>;

// Reads a shader file whole; throws stdext::exception when it cannot.
std::string readShaderFile(const std::string& fileName);
