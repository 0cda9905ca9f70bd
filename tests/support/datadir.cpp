/*
 * Sets up the resource manager on the temporary folder as its mount and write directory, throwing
 * if any step fails, and undoes this in reverse order when destroyed.
 */
#include "support/datadir.h"

#include <stdexcept>

#include "core/resourcemanager.h"

TempDataDir::TempDataDir()
{
    if (!g_resources.init(nullptr) || !g_resources.addSearchPath(str(), true) || !g_resources.setWriteDir(str()))
        throw std::runtime_error("cannot set up a temporary data directory");
}

TempDataDir::~TempDataDir()
{
    g_resources.removeSearchPath(str());
    g_resources.terminate();
}
