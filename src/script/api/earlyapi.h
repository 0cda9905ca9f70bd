#pragma once

// The few framework script names the program needs to start and stop: parts of g_app,
// g_dispatcher and g_logger. A stop-gap until the full framework script API registers them;
// g_application must be set.
void registerEarlyLuaFunctions();
