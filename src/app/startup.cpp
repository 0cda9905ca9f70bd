/*
 * Builds the usage text from a fixed table of lines, finds a help flag anywhere among the
 * arguments, and copies argv into a vector of strings.
 */
#include "app/startup.h"

#include <algorithm>
#include <array>

namespace startup {

std::string usageText(std::string_view programPath)
{
    static constexpr std::array<std::string_view, 10> lines = {
        " [options]",
        "",
        "General options:",
        "  --help, -h, /?              Show this help message and exit",
        "  --encrypt <password>        Encrypt assets (requires ENABLE_ENCRYPTION == 1 && ENABLE_ENCRYPTION_BUILDER == "
        "1 build)",
        "",
        "DAT debugging:",
        "  --dump-dat-to-json=<path|ver> Dump the specified Corvale DAT file or version as JSON (requires "
        "FRAMEWORK_EDITOR build)",
        "    --dump-dat-output=<path>    Write JSON to file instead of stdout",
        "    --dump-dat-compact          Emit compact (single-line) JSON",
    };
    // Each table line is appended followed by a newline, so the first one, " [options]", continues
    // the opening line: for a path of ./app the text begins "Usage: ./app [options]".
    std::string text = "Usage: ";
    text += programPath;
    for (const auto line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

bool isHelpRequest(const std::vector<std::string>& args)
{
    // Any position counts, even one meant as an option's value: "app --encrypt -h" is a help
    // request.
    return std::any_of(args.begin(), args.end(),
                       [](const std::string& a) { return a == "--help" || a == "-h" || a == "/?"; });
}

std::vector<std::string> arguments(int argc, char* argv[])
{
    // The Linux command line is already UTF-8.
    return {argv, argv + argc};
}

} // namespace startup
