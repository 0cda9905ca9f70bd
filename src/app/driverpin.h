#pragma once

// Keeps the graphics drivers that are loaded now in memory until the process ends. The
// windowing layer unloads them when the window closes; the leak checker of sanitizer builds runs
// later and could then no longer name the driver behind a leak of the driver's own, which its
// suppressions match by library name. Does nothing in other builds.
void pinLoadedGraphicsDrivers();
