/*
 * Holds the global g_configs: the settings config, a list of configs opened by file name, and the
 * values read from one INI file at start-up. Configs are found in the list by exact file name, so
 * load and create return an already-open object instead of reading it again; the settings config
 * is not in that list. readConfigIniText blanks overlong lines, parses the text with inih into a
 * lower-case "section=key" map and keeps that whole map for getIniValue. It then derives the atlas
 * sizes, memory limits, HTML depth and data key from the map, each falling back to its current or
 * default value.
 */
#include "core/configmanager.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <map>

#include <ini.h>

#include "core/datacipher.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/stdext/string.h"

ConfigManager g_configs;

void ConfigManager::createSettings() { m_settings = std::make_shared<Config>(); }

// The settings object is reused, and created here when createSettings was not called; on failure
// null is returned, but m_settings stays with the file name that loadFile recorded.
ConfigPtr ConfigManager::loadSettings(const std::string& file)
{
    if (file.empty()) {
        g_logger.error("Must provide a configuration file to load.");
        return nullptr;
    }
    if (!m_settings)
        createSettings();
    return m_settings->load(file) ? m_settings : nullptr;
}

// Linear search by exact name; a config removed by unload is no longer found.
ConfigPtr ConfigManager::get(const std::string& file)
{
    for (const ConfigPtr& config : m_configs)
        if (config->getFileName() == file)
            return config;
    return nullptr;
}

ConfigPtr ConfigManager::load(const std::string& file)
{
    if (file.empty()) {
        g_logger.error("Must provide a configuration file to load.");
        return nullptr;
    }
    if (ConfigPtr config = get(file))
        return config;
    auto config = std::make_shared<Config>();
    // A config whose file is missing or does not parse is dropped and not listed.
    if (!config->load(file))
        return nullptr;
    m_configs.push_back(config);
    return config;
}

ConfigPtr ConfigManager::create(const std::string& file)
{
    // Getting past load means the file is missing or unreadable; loadFile reads it again to tell
    // which.
    if (ConfigPtr config = load(file))
        return config;
    auto config = std::make_shared<Config>();
    const Config::LoadResult result = config->loadFile(file);
    // An unreadable file leaves the config with an empty document and its flag set, so its first
    // save moves the bad file aside; a missing file is written at once as an empty document.
    if (result == Config::LoadResult::Unreadable)
        g_logger.error("Configuration file '{}' is kept as it is; its settings start empty", file);
    else if (!config->getFileName().empty())
        config->save();
    // Listed in either case, so later get and load calls return this object.
    m_configs.push_back(config);
    return config;
}

bool ConfigManager::unload(const std::string& file)
{
    const ConfigPtr config = get(file);
    if (!config)
        return false;
    config->unload();
    m_configs.remove(config);
    return true;
}

void ConfigManager::terminate()
{
    // Only the settings are saved; the listed configs are dropped without saving.
    if (m_settings) {
        m_settings->save();
        m_settings->unload();
        m_settings.reset();
    }
    for (const ConfigPtr& config : m_configs)
        config->unload();
    m_configs.clear();
}

void ConfigManager::readConfigIni(const std::string& file)
{
    try {
        // readFileContents may throw; the exception is logged and every value stays as it was.
        readConfigIniText(g_resources.readFileContents(file), file);
    } catch (const std::exception& e) {
        g_logger.error("Failed to parse public config '{}': {}", file, e.what());
    }
}

namespace {

std::string lower(std::string text)
{
    // Each byte goes through unsigned char so std::tolower never receives a negative value.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string iniKey(std::string_view section, std::string_view name)
{
    // Example: ("Graphics", "MaxAtlasSize") gives "graphics=maxatlassize".
    return lower(std::string(section)) + "=" + lower(std::string(name));
}

// Section and key names compare without case; the first value of a repeated key counts.
struct IniValues
{
    std::map<std::string, std::string> values;

    // inih calls this once per name/value pair; emplace keeps the first value of a repeated key,
    // and returning 1 tells inih to carry on.
    static int handler(void* user, const char* section, const char* name, const char* value)
    {
        auto* self = static_cast<IniValues*>(user);
        self->values.emplace(iniKey(section, name), value);
        return 1;
    }

    std::string getString(const std::string& section, const std::string& name) const
    {
        const auto it = values.find(iniKey(section, name));
        return it == values.end() ? std::string() : it->second;
    }

    // A leading number in decimal, hex ("0x") or octal ("0"), or the fallback without one.
    long getInteger(const std::string& section, const std::string& name, long fallback) const
    {
        const auto it = values.find(iniKey(section, name));
        if (it == values.end())
            return fallback;
        const char* text = it->second.c_str();
        char* end = nullptr;
        // Base 0 lets strtol choose the base: "0x800" gives 2048, "010" gives 8, "12px" gives 12,
        // while "abc" leaves end at text and yields the fallback.
        const long n = std::strtol(text, &end, 0);
        return end > text ? n : fallback;
    }
};

template<typename T> T narrow(long value, const char* key, const std::string& file)
{
    // The value is still cast after the warning, so it wraps: 70000 narrowed to uint16_t becomes
    // 4464.
    if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max())
        g_logger.warning("config '{}': {} = {} is out of range and is cut to {}", file, key, value,
                         static_cast<T>(value));
    return static_cast<T>(value);
}

// The text with every line that inih's line buffer would cut blanked out (its tail would be
// read as a line of its own), each with a warning; line numbers stay as they were.
std::string withoutOverlongLines(std::string_view text, const std::string& file)
{
    constexpr size_t MaxLine = INI_MAX_LINE - 2; // the buffer also holds the newline and the end
    std::string out;
    out.reserve(text.size());
    size_t number = 0;
    // Splits on '\n'; a final line without a newline gets one, and a trailing newline adds no
    // empty line because the loop stops once the text is empty.
    while (!text.empty()) {
        ++number;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.size() > MaxLine) {
            g_logger.warning("config '{}': line {} is longer than {} characters and is skipped: {}...",
                             stdext::escape_control(file), number, MaxLine, stdext::escape_control(line.substr(0, 40)));
            // A skipped line keeps its newline, so inih's line numbers still match the file; only
            // its first 40 characters are shown, escaped.
            line = {};
        }
        out.append(line);
        out.push_back('\n');
    }
    return out;
}

// "[html] maxDepth": a positive whole number, else the default; more than the ceiling is cut to
// it with a warning.
uint32_t htmlMaxDepth(const std::string& text, const std::string& file)
{
    constexpr uint32_t ceiling = ConfigManager::HTML_MAX_DEPTH_CEILING;
    // Only digits pass, so a sign, a space or "0x" gives the default; "0" also gives the default,
    // "300" gives 300, and "2000" is cut to 1024 with a warning.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return ConfigManager::DEFAULT_HTML_MAX_DEPTH;
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && value == 0)
        return ConfigManager::DEFAULT_HTML_MAX_DEPTH;
    // A number too large for uint64_t makes from_chars report an error and also ends at the
    // ceiling.
    if (error == std::errc() && value <= ceiling)
        return static_cast<uint32_t>(value);
    g_logger.warning("config '{}': [html] maxDepth = {} is more than elements may nest ({}) and is cut to {}", file,
                     text, ceiling, ceiling);
    return ceiling;
}

} // namespace

void ConfigManager::readConfigIniText(std::string_view text, const std::string& file)
{
    IniValues ini;
    const std::string buffer = withoutOverlongLines(text, file);
    // Only a negative result stops here; a positive one (the first line inih could not read) still
    // applies the values from the other lines.
    if (ini_parse_string(buffer.c_str(), &IniValues::handler, &ini) < 0) {
        g_logger.error("Failed to read config wyml '{}''", file);
        return;
    }
    // The whole map replaces the previous one, including keys that are not read below.
    m_iniValues = ini.values;
    // An absent key keeps the current size; any value below MIN_MAX_ATLAS_SIZE is raised to it, so
    // 1024 becomes 2048. The other two sizes have no floor.
    const long maxAtlas =
        std::max<long>(ini.getInteger("graphics", "maxAtlasSize", m_maxAtlasSize), MIN_MAX_ATLAS_SIZE);
    m_maxAtlasSize = narrow<uint16_t>(maxAtlas, "maxAtlasSize", file);
    m_mapAtlasSize = narrow<int16_t>(ini.getInteger("graphics", "mapAtlasSize", m_mapAtlasSize), "mapAtlasSize", file);
    m_foregroundAtlasSize = narrow<int16_t>(ini.getInteger("graphics", "foregroundAtlasSize", m_foregroundAtlasSize),
                                            "foregroundAtlasSize", file);

    // Memory limits for files read whole and for decoded animations, in bytes.
    const auto positive = [&](const char* section, const char* key, uint64_t current) -> uint64_t {
        // Zero or a negative value is ignored with a warning; an absent key returns the current
        // value unchanged.
        const long value = ini.getInteger(section, key, static_cast<long>(current));
        if (value > 0)
            return static_cast<uint64_t>(value);
        g_logger.warning("config '{}': {} = {} must be a positive number of bytes and is ignored", file, key, value);
        return current;
    };
    g_resources.setFileSizeLimit(positive("resources", "maxFileSize", g_resources.getFileSizeLimit()));
    m_maxAnimationSize = positive("graphics", "maxAnimationSize", m_maxAnimationSize);
    // Unlike the sizes above, an absent maxDepth gives "" and so resets the depth to the default
    // instead of keeping the current value.
    m_htmlMaxDepth = htmlMaxDepth(ini.getString("html", "maxDepth"), file);

    // The key of the encrypted data files, when the installation sets its own.
    const std::string key = ini.getString("data", "key");
    const std::string mask = ini.getString("data", "mask");
    // The key is changed only when the file gives a key or a mask; an empty one of the two keeps
    // its current part.
    if ((!key.empty() || !mask.empty()) && !datacipher::setKeyFromHex(key, mask))
        g_logger.error("Invalid data key in '{}': expected hexadecimal text", file);
}

std::string ConfigManager::getIniValue(std::string_view section, std::string_view key) const
{
    // Built the same way as in the handler, so lookups ignore case.
    const auto it = m_iniValues.find(iniKey(section, key));
    return it == m_iniValues.end() ? std::string() : it->second;
}

// The INI map and the data key are left as they are.
void ConfigManager::resetAtlasSizes()
{
    m_maxAnimationSize = DEFAULT_MAX_ANIMATION_SIZE;
    m_htmlMaxDepth = DEFAULT_HTML_MAX_DEPTH;
    g_resources.setFileSizeLimit(ResourceManager::DEFAULT_FILE_SIZE_LIMIT);
    m_maxAtlasSize = DEFAULT_MAX_ATLAS_SIZE;
    m_mapAtlasSize = DEFAULT_MAP_ATLAS_SIZE;
    m_foregroundAtlasSize = DEFAULT_FOREGROUND_ATLAS_SIZE;
}
