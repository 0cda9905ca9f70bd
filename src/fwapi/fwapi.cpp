/*
 * Runs the framework's registration steps in a fixed order and keeps the names they record. record
 * appends to whichever list g_recordTarget points at, which is g_registered unless recordInto has
 * redirected it.
 */
#include "fwapi/fwapi.h"

#include "fwapi/fwapisteps.h"

namespace {
std::vector<std::string> g_registered;
std::vector<std::string>* g_recordTarget = &g_registered;
} // namespace

// Clears only the framework list, never a list set through recordInto.
void fwapi::resetRecord() { g_registered.clear(); }

void fwapi::record(std::string line) { g_recordTarget->push_back(std::move(line)); }

// Null restores the framework list. While the target is redirected, registeredFrameworkNames does
// not see the names being recorded.
void fwapi::recordInto(std::vector<std::string>* list) { g_recordTarget = list ? list : &g_registered; }

const std::vector<std::string>& registeredFrameworkNames() { return g_registered; }

// Scripts may rely on the order (a later table may replace an earlier name), so every step has
// its fixed place; the steps of subsystems not built yet are marked where they belong.
void registerFrameworkLuaFunctions()
{
    // Cleared first so the list holds only this registration's names.
    fwapi::resetRecord();
    fwapi::registerGlobalFunctions();
    fwapi::registerPlatform();
    fwapi::registerApplication();
    fwapi::registerCrypt();
    fwapi::registerClock();
    fwapi::registerConfigs();
    fwapi::registerLogger();
    fwapi::registerLoginHttp();
    fwapi::registerHttp();
    fwapi::registerModules();
    fwapi::registerDispatcher();
    fwapi::registerResources();
    fwapi::registerStats();
    fwapi::registerProxy();
    fwapi::registerConfigClass();
    fwapi::registerModuleClass();
    fwapi::registerEventClasses();
    // Extends the g_app table that registerApplication created, so this step must stay after that
    // one.
    fwapi::registerGraphicalApplication();
    fwapi::registerWindow();
    fwapi::registerMouse();
    fwapi::registerGraphics();
    fwapi::registerAtlas();
    fwapi::registerTextures();
    fwapi::registerUI();
    fwapi::registerHtml();
    fwapi::registerFonts();
    fwapi::registerParticles();
    fwapi::registerShaders();
    fwapi::registerWidgetClasses();
    fwapi::registerLayoutClasses();
    fwapi::registerTextEditClass();
    fwapi::registerQrCodeClass();
    fwapi::registerShaderClasses();
    fwapi::registerParticleClasses();
    fwapi::registerParticleWidgetClass();
    fwapi::registerNetworkClasses();
    fwapi::registerMessageClasses();
    fwapi::registerSounds();
}
