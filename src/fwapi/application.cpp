/*
 * Binds the g_app table in two batches against the one g_application object. registerApplication
 * creates the table and binds the Application functions; most take the object, while the version,
 * build and OS getters are bound without one. registerGraphicalApplication runs later in
 * registerFrameworkLuaFunctions and adds the graphics functions to the same table through the
 * graphical view of that object. Both batches need g_application to be set, and the second also
 * needs it to be a GraphicalApplicationApi.
 */
#include "core/application.h"
#include "core/stdext/exception.h"
#include "fwapi/apibinder.h"
#include "fwapi/graphicalapplicationapi.h"

// The first g_app batch. The graphical application adds the second batch to the same table
// later in the order (see registerFrameworkLuaFunctions).
void fwapi::registerApplication()
{
    // The functions hold the object; binding to no object would crash on the first call.
    if (!g_application)
        throw stdext::exception("the application object must exist before the script API is registered");
    // Create mode registers the table and records 'g_app'. Each fn then records 'g_app.' followed
    // by its name, and returns the builder for the next call.
    Singleton("g_app")
        .fn("setName", &Application::setName, g_application)
        .fn("setCompactName", &Application::setCompactName, g_application)
        .fn("setOrganizationName", &Application::setOrganizationName, g_application)
        .fn("isRunning", &Application::isRunning, g_application)
        .fn("isStopping", &Application::isStopping, g_application)
        .fn("getName", &Application::getName, g_application)
        .fn("getCompactName", &Application::getCompactName, g_application)
        .fn("getVersion", &Application::getVersion)
        .fn("getBuildCompiler", &Application::getBuildCompiler)
        .fn("getBuildDate", &Application::getBuildDate)
        .fn("getBuildRevision", &Application::getBuildRevision)
        .fn("getBuildCommit", &Application::getBuildCommit)
        .fn("getBuildType", &Application::getBuildType)
        .fn("getBuildArch", &Application::getBuildArch)
        .fn("getOs", &Application::getOs)
        .fn("getStartupOptions", &Application::getStartupOptions, g_application)
        .fn("exit", &Application::exit, g_application)
        .fn("restart", &Application::restart, g_application)
        .fn("setExitCode", &Application::setExitCode, g_application)
        .fn("getExitCode", &Application::getExitCode, g_application);
}

// The second g_app batch: the same table and object, through the graphical application.
void fwapi::registerGraphicalApplication()
{
    // Fails unless the application object is a GraphicalApplicationApi. This also covers a null
    // g_application, since dynamic_cast of null gives null.
    auto* app = dynamic_cast<GraphicalApplicationApi*>(g_application);
    if (!app)
        throw stdext::exception("the application object must be a graphical application to register g_app's graphics");
    using G = GraphicalApplicationApi;
    // Extend mode neither registers the table again nor records 'g_app', so only the new function
    // names are listed. getFps is bound twice, as getFps and as getGraphicsFps.
    Singleton("g_app", Singleton::Extend)
        .fn("isOnInputEvent", &G::isOnInputEvent, app)
        .fn("optimize", &G::optimize, app)
        .fn("forceEffectOptimization", &G::forceEffectOptimization, app)
        .fn("setDrawEffectOnTop", &G::setDrawEffectOnTop, app)
        .fn("getFps", &G::getFps, app)
        .fn("getGraphicsFps", &G::getFps, app)
        .fn("getProcessingFps", &G::getProcessingFps, app)
        .fn("getMaxFps", &G::getMaxFps, app)
        .fn("setMaxFps", &G::setMaxFps, app)
        .fn("getTargetFps", &G::getTargetFps, app)
        .fn("setTargetFps", &G::setTargetFps, app)
        .fn("resetTargetFps", &G::resetTargetFps, app)
        .fn("isDrawingTexts", &G::isDrawingTexts, app)
        .fn("setDrawTexts", &G::setDrawTexts, app)
        .fn("setLoadingAsyncTexture", &G::setLoadingAsyncTexture, app)
        .fn("isEncrypted", &G::isEncrypted, app)
        .fn("isScaled", &G::isScaled, app)
        .fn("setHUDScale", &G::setHUDScale, app)
        .fn("setCreatureInformationScale", &G::setCreatureInformationScale, app)
        .fn("setAnimatedTextScale", &G::setAnimatedTextScale, app)
        .fn("setStaticTextScale", &G::setStaticTextScale, app)
        .fn("doScreenshot", &G::doScreenshot, app)
        .fn("doMapScreenshot", &G::doMapScreenshot, app)
        .fn("getPreparedMapFrame", &G::getPreparedMapFrame, app)
        .fn("getShownMapFrame", &G::getShownMapFrame, app);
}
