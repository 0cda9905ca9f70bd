/*
 * Owns one GL shader object. It creates the object, compiles source with the precision defines put
 * first, and reads back the info log. On destruction it queues the delete onto the window
 * dispatcher while graphics is initialized. Compile failures are reported as false, and the caller
 * fetches the log.
 */
#include "graphics/shader/shader.h"

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/stdext/exception.h"
#include "graphics/gl/gl.h"
#include "graphics/graphics.h"

namespace {
constexpr std::string_view s_precisionDefines = "#define lowp\n#define mediump\n#define highp\n";
} // namespace

Shader::Shader(ShaderType type) : m_shaderType(type)
{
    m_shaderId = glCreateShader(static_cast<GLenum>(type));
    if (m_shaderId == 0)
        g_logger.fatal("Unable to create GL shader");
}

Shader::~Shader()
{
    // Nothing is queued when graphics is not initialized or no shader object was created.
    if (!g_graphics.isInitialized() || m_shaderId == 0)
        return;
    // The id is captured by value, because this Shader no longer exists when the event runs.
    g_windowDispatcher.addEvent([id = m_shaderId] { QLN_GL(glDeleteShader(id)); });
}

bool Shader::compileSourceCode(std::string_view source)
{
    std::string text;
    text.reserve(s_precisionDefines.size() + source.size());
    // The defines go first so that they are in force before any precision word in the source.
    text.append(s_precisionDefines).append(source);
    const char* c_source = text.c_str();
    QLN_GL(glShaderSource(m_shaderId, 1, &c_source, nullptr));
    QLN_GL(glCompileShader(m_shaderId));
    GLint status = GL_FALSE;
    QLN_GL(glGetShaderiv(m_shaderId, GL_COMPILE_STATUS, &status));
    return status == GL_TRUE;
}

bool Shader::compileSourceFile(const std::string& fileName)
{
    try {
        return compileSourceCode(g_resources.readFileContents(fileName));
    } catch (const std::exception& e) {
        g_logger.error("unable to load shader source form file '{}': {}", fileName, e.what());
        return false;
    }
}

std::string Shader::log() const
{
    GLint length = 0;
    QLN_GL(glGetShaderiv(m_shaderId, GL_INFO_LOG_LENGTH, &length));
    // The reported length counts the terminating null, so 0 or 1 means an empty log. A length of
    // 12 gives an 11-character string after the resize.
    if (length <= 1)
        return {};
    std::string text(static_cast<size_t>(length), '\0');
    QLN_GL(glGetShaderInfoLog(m_shaderId, length, nullptr, text.data()));
    text.resize(static_cast<size_t>(length - 1));
    return text;
}
