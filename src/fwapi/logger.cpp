/*
 * Exposes the global logger to scripts as g_logger: writing at a chosen level, the level filter,
 * the log file and a script log callback.
 */
#include "core/logger.h"
#include "fwapi/apibinder.h"

// A script function given to setOnLog is held by reference; nil clears the callback.
void fwapi::registerLogger()
{
    // debug through fatal are overloaded on Logger, so each static_cast picks the form that takes
    // one string_view; an overloaded member cannot be bound by its bare address.
    Singleton("g_logger")
        .fn("log", &Logger::log, &g_logger)
        .fn("fireOldMessages", &Logger::fireOldMessages, &g_logger)
        .fn("setLogFile", &Logger::setLogFile, &g_logger)
        .fn("setOnLog", &Logger::setOnLog, &g_logger)
        .fn("debug", static_cast<void (Logger::*)(std::string_view)>(&Logger::debug), &g_logger)
        .fn("info", static_cast<void (Logger::*)(std::string_view)>(&Logger::info), &g_logger)
        .fn("warning", static_cast<void (Logger::*)(std::string_view)>(&Logger::warning), &g_logger)
        .fn("error", static_cast<void (Logger::*)(std::string_view)>(&Logger::error), &g_logger)
        .fn("fatal", static_cast<void (Logger::*)(std::string_view)>(&Logger::fatal), &g_logger)
        .fn("setLevel", &Logger::setLevel, &g_logger)
        .fn("getLevel", &Logger::getLevel, &g_logger);
}
