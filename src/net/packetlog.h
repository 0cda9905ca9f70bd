#pragma once

#include <cstdint>
#include <string_view>

// "packet.log" in the working directory: a text record for each server message that failed to
// parse, which players attach when they report one. The file is held to a size in bytes, the
// setting "[net] packet-log-max" of config.ini (DEFAULT_MAX when it is unset or not a number, 0
// for no record at all), counted over what the file holds, whoever wrote it: a record that
// would take the file past it is dropped whole, so a server that sends broken messages as fast
// as it can cannot fill the disk. A file found full gets one warning and nothing more for the
// rest of the process, unless it shrinks (emptied or removed) or the limit changes.
//
// Logic task only.
namespace packetlog {

inline constexpr const char* SECTION = "net";
inline constexpr const char* MAX_KEY = "packet-log-max";
inline constexpr uint64_t DEFAULT_MAX = uint64_t(4) << 20;
inline constexpr const char* FILE_NAME = "packet.log";

// The size in force, read from the settings at each call.
uint64_t maxSize();
// Appends the record unless the file would pass its size; false when nothing was written.
bool append(std::string_view record);

} // namespace packetlog
