#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace startup {

// The text printed for "--help", "-h" or "/?", beginning with "Usage: " and the program path.
std::string usageText(std::string_view programPath);

// True when one argument is exactly a help request (compared whole and case-sensitively).
bool isHelpRequest(const std::vector<std::string>& args);

// The command line as UTF-8 strings, element 0 being the program path.
std::vector<std::string> arguments(int argc, char* argv[]);

} // namespace startup
