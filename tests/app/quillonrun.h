#pragma once

#include <cstdlib>
#include <string>
#include <vector>

// The client these tests run as a process, and the environment of its runs: its log on stderr,
// no sound device, Mesa's software renderer.
inline const std::string kBinary = QLN_BINARY_DIR "/quillon";
inline const std::vector<std::string> kEnv = {"QUILLON_LOG_STDERR=1", "ALSOFT_DRIVERS=null", "LIBGL_ALWAYS_SOFTWARE=1"};

// The X server the tests that need a display of their own start.
inline const std::string kXvfb = "/usr/bin/Xvfb";

inline bool hasDisplay() { return std::getenv("DISPLAY") != nullptr; }
