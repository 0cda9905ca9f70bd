/*
 * Manages a GL program's life. Shaders are either compiled and attached at once through
 * addShader*, or kept as source by setSourcesForFirstLink and compiled on the first link. link()
 * runs once per change, remembers a source that failed to compile, and may detach its shaders
 * afterwards. bind() links lazily and makes the program current. Uniform locations live in a table
 * indexed by caller-chosen slots. The GL delete is queued to the window dispatcher.
 */
#include "graphics/shader/shaderprogram.h"

#include <utility>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "graphics/gl/gl.h"
#include "graphics/graphics.h"
#include "graphics/hash.h"

ShaderProgram::ShaderProgram()
{
    // Every slot starts at -1, a location that glUniform calls ignore, so uploads before lookup do
    // nothing.
    m_uniformLocations.fill(-1);
    m_programId = glCreateProgram();
    if (m_programId == 0)
        g_logger.fatal("Unable to create GL shader program");
}

ShaderProgram::~ShaderProgram()
{
    if (g_graphics.isInitialized() && m_programId != 0) {
        g_windowDispatcher.addEvent([id = m_programId] {
            // When the doomed program is current, the program in use is switched to 0 first, so
            // the tracked current program does not name a deleted id.
            if (gl::usedProgram() == id)
                gl::useProgram(0);
            QLN_GL(glDeleteProgram(id));
        });
    }
}

bool ShaderProgram::addShader(const ShaderPtr& shader)
{
    // Once sources are kept for the first link, no other shader is accepted.
    if (m_freeShadersOnLink) {
        g_logger.error("a program made from kept sources takes no further shaders");
        return false;
    }
    QLN_GL(glAttachShader(m_programId, shader->getShaderId()));
    // Any new attachment marks the program unlinked, so the next link or bind relinks with it.
    m_linked = false;
    m_shaders.push_back(shader);
    m_hash = ghash::mixId(m_programId);
    return true;
}

bool ShaderProgram::addShaderFromSourceCode(ShaderType type, std::string_view source)
{
    auto shader = std::make_shared<Shader>(type);
    if (!shader->compileSourceCode(source)) {
        g_logger.error("failed to compile shader: {}", shader->log());
        return false;
    }
    return addShader(shader);
}

bool ShaderProgram::addShaderFromSourceFile(ShaderType type, const std::string& fileName)
{
    auto shader = std::make_shared<Shader>(type);
    if (!shader->compileSourceFile(fileName)) {
        g_logger.error("failed to compile shader: {}", shader->log());
        return false;
    }
    return addShader(shader);
}

void ShaderProgram::setSourcesForFirstLink(std::string vertex, std::string fragment)
{
    // A second call replaces sources that have not yet been compiled.
    m_pendingSources = std::make_unique<PendingSources>(PendingSources{std::move(vertex), std::move(fragment)});
    m_freeShadersOnLink = true;
    m_linked = false;
    m_hash = ghash::mixId(m_programId);
}

bool ShaderProgram::compilePendingSources()
{
    // The sources are moved out, so m_pendingSources is null from here on and they are freed on
    // return whatever the outcome. They can therefore never be compiled twice.
    const std::unique_ptr<PendingSources> sources = std::move(m_pendingSources);
    // The vertex source compiles before the fragment source. If the vertex source fails, the
    // fragment source is not compiled.
    for (const auto& [type, source] :
         {std::pair{ShaderType::Vertex, &sources->vertex}, std::pair{ShaderType::Fragment, &sources->fragment}}) {
        auto shader = std::make_shared<Shader>(type);
        if (!shader->compileSourceCode(*source)) {
            g_logger.error("failed to compile shader: {}", shader->log());
            return false;
        }
        // Not through addShader: the hash, which other threads read, stays as it is.
        QLN_GL(glAttachShader(m_programId, shader->getShaderId()));
        m_shaders.push_back(std::move(shader));
    }
    return true;
}

bool ShaderProgram::link()
{
    if (m_linked)
        return true;
    // The kept sources are consumed by compilePendingSources, so a failure can only be remembered,
    // not retried.
    if (m_pendingSources && !compilePendingSources())
        m_sourcesFailed = true;
    // A kept source that did not compile fails every link without asking the driver again.
    if (m_sourcesFailed)
        return false;
    QLN_GL(glLinkProgram(m_programId));
    GLint status = GL_FALSE;
    QLN_GL(glGetProgramiv(m_programId, GL_LINK_STATUS, &status));
    m_linked = status == GL_TRUE;
    if (!m_linked)
        g_logger.traceWarning(log());
    // Only programs made from kept sources drop their shaders after linking.
    if (m_linked && m_freeShadersOnLink) {
        // The linked program keeps its own compiled form; each shader object would hold its
        // source's whole intermediate form for as long as it stays attached.
        for (const ShaderPtr& shader : m_shaders)
            QLN_GL(glDetachShader(m_programId, shader->getShaderId()));
        m_shaders.clear();
    }
    return m_linked;
}

bool ShaderProgram::bind()
{
    // If the program is already current, nothing is linked or switched. If linking fails, the
    // previous program stays in use and false is returned.
    if (gl::usedProgram() != m_programId) {
        if (!m_linked && !link())
            return false;
        gl::useProgram(m_programId);
    }
    return true;
}

void ShaderProgram::release()
{
    // This is static: it clears whatever program is current, not only this one.
    if (gl::usedProgram() != 0)
        gl::useProgram(0);
}

std::string ShaderProgram::log() const
{
    GLint length = 0;
    QLN_GL(glGetProgramiv(m_programId, GL_INFO_LOG_LENGTH, &length));
    if (length <= 1)
        return {};
    std::string text(static_cast<size_t>(length), '\0');
    QLN_GL(glGetProgramInfoLog(m_programId, length, nullptr, text.data()));
    text.resize(static_cast<size_t>(length - 1));
    return text;
}

// Asks GL each time without caching. GL gives -1 for a name that is not an active attribute.
int ShaderProgram::getAttributeLocation(const char* name) const { return glGetAttribLocation(m_programId, name); }

void ShaderProgram::bindAttributeLocation(int location, const char* name)
{
    QLN_GL(glBindAttribLocation(m_programId, static_cast<GLuint>(location), name));
}

int ShaderProgram::bindUniformLocation(int index, const char* name)
{
    // An unlinked program has no uniforms; asking OpenGL would only raise an error.
    const int location = m_linked ? glGetUniformLocation(m_programId, name) : -1;
    // index must be below MAX_UNIFORM_LOCATIONS (30), because the array is written without a
    // check.
    m_uniformLocations[index] = location;
    return location;
}
