#pragma once

// The registration steps of the framework script API, in the order
// registerFrameworkLuaFunctions runs them. Declared apart from the registration helpers
// (apibinder.h) so that callers of single steps need not include the binder.
#include <string>

namespace fwapi {

// The list of bound names: the helpers note each binding (see registeredFrameworkNames).
void resetRecord();
void record(std::string line);

void registerGlobalFunctions();
void registerPlatform();
void registerApplication();
void registerCrypt();
void registerClock();
void registerConfigs();
void registerLogger();
void registerLoginHttp();
void registerHttp();
void registerModules();
void registerDispatcher();
void registerResources();
void registerStats();
void registerProxy();
void registerConfigClass();
void registerModuleClass();
void registerEventClasses();
void registerGraphicalApplication();
void registerWindow();
void registerMouse();
void registerGraphics();
void registerAtlas();
void registerTextures();
void registerUI();
void registerHtml();
void registerFonts();
void registerParticles();
void registerShaders();
void registerWidgetClasses();
void registerLayoutClasses();
void registerTextEditClass();
void registerQrCodeClass();
void registerShaderClasses();
void registerParticleClasses();
void registerParticleWidgetClass();
void registerNetworkClasses();
void registerMessageClasses();
void registerSounds();

} // namespace fwapi
