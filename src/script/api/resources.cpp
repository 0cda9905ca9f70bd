/*
 * Exposes the global ResourceManager to scripts as the g_resources table through one chained
 * registration.
 */
#include "core/resourcemanager.h"
#include "script/api/apibinder.h"

// The update operations (fileChecksum, filesChecksums, selfChecksum, updateFiles,
// updateExecutable) come with the client updater, between resolvePath and createArchive.
void fwapi::registerResources()
{
    // Most entries bind &g_resources as the object each call runs on. guessFilePath, isFileType
    // and getFileName are bound without an object. Each name is the script name of the member it
    // forwards to, and a script calls it with the member's own arguments, converted by the binder.
    Singleton("g_resources")
        .fn("addSearchPath", &ResourceManager::addSearchPath, &g_resources)
        .fn("setupUserWriteDir", &ResourceManager::setupUserWriteDir, &g_resources)
        .fn("setWriteDir", &ResourceManager::setWriteDir, &g_resources)
        .fn("searchAndAddPackages", &ResourceManager::searchAndAddPackages, &g_resources)
        .fn("removeSearchPath", &ResourceManager::removeSearchPath, &g_resources)
        .fn("fileExists", &ResourceManager::fileExists, &g_resources)
        .fn("directoryExists", &ResourceManager::directoryExists, &g_resources)
        .fn("getRealDir", &ResourceManager::getRealDir, &g_resources)
        .fn("getWorkDir", &ResourceManager::getWorkDir, &g_resources)
        .fn("getUserDir", &ResourceManager::getUserDir, &g_resources)
        .fn("getWriteDir", &ResourceManager::getWriteDir, &g_resources)
        .fn("getSearchPaths", &ResourceManager::getSearchPaths, &g_resources)
        .fn("getRealPath", &ResourceManager::getRealPath, &g_resources)
        .fn("listDirectoryFiles", &ResourceManager::listDirectoryFiles, &g_resources)
        .fn("getDirectoryFiles", &ResourceManager::getDirectoryFiles, &g_resources)
        .fn("readFileContents", &ResourceManager::readFileContents, &g_resources)
        .fn("writeFileContents", &ResourceManager::writeFileContents, &g_resources)
        .fn("guessFilePath", &ResourceManager::guessFilePath)
        .fn("isFileType", &ResourceManager::isFileType)
        .fn("getFileName", &ResourceManager::getFileName)
        .fn("getFileTime", &ResourceManager::getFileTime, &g_resources)
        .fn("makeDir", &ResourceManager::makeDir, &g_resources)
        .fn("deleteFile", &ResourceManager::deleteFile, &g_resources)
        .fn("resolvePath", &ResourceManager::resolvePath, &g_resources)
        .fn("createArchive", &ResourceManager::createArchive, &g_resources)
        .fn("decompressArchive", &ResourceManager::decompressArchive, &g_resources);
}
