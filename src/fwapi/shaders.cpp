#include <string>

#include "fwapi/apibinder.h"
#include "graphics/shader/paintershaderprogram.h"
#include "graphics/shadermanager.h"

// Every g_shaders operation that touches OpenGL posts itself to the window dispatcher, the
// main thread's; getShader reads the table as it stands, so a program made in this script step
// is not there yet and a cleared one is still there.
void fwapi::registerShaders()
{
    using AddFile = void (ShaderManager::*)(const std::string&, const std::string&);
    Singleton("g_shaders")
        .fn("createShader", &ShaderManager::createShader, &g_shaders)
        .fn("createFragmentShader", &ShaderManager::createFragmentShader, &g_shaders)
        .fn("createFragmentShaderFromCode", &ShaderManager::createFragmentShaderFromCode, &g_shaders)
        .fn("setupMapShader", &ShaderManager::setupMapShader, &g_shaders)
        .fn("setupItemShader", &ShaderManager::setupItemShader, &g_shaders)
        .fn("setupOutfitShader", &ShaderManager::setupOutfitShader, &g_shaders)
        .fn("setupMountShader", &ShaderManager::setupMountShader, &g_shaders)
        .fn("addMultiTexture", static_cast<AddFile>(&ShaderManager::addMultiTexture), &g_shaders)
        .fn("getShader", &ShaderManager::getShader, &g_shaders)
        // ShaderManager::clear hands the clearing to the window dispatcher itself.
        .fn("clear", [] { g_shaders.clear(); });
}

// PainterShaderProgram chains straight to LuaObject: ShaderProgram has no script names.
void fwapi::registerShaderClasses()
{
    using AddFile = void (PainterShaderProgram::*)(const std::string&);
    bareClass<ShaderProgram>();
    Class<PainterShaderProgram>().member("addMultiTexture",
                                         static_cast<AddFile>(&PainterShaderProgram::addMultiTexture));
}
