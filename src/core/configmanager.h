#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <string_view>

#include "core/config.h"

// Owns the settings config and every config opened by file name, and the three texture-atlas
// sizes read from config.ini at start-up.
class ConfigManager
{
public:
    static constexpr uint16_t DEFAULT_MAX_ATLAS_SIZE = 8192;
    static constexpr uint16_t MIN_MAX_ATLAS_SIZE = 2048;
    static constexpr int16_t DEFAULT_MAP_ATLAS_SIZE = 0; // 0: the card's maximum texture size
    static constexpr int16_t DEFAULT_FOREGROUND_ATLAS_SIZE = 2048;

    // Called by the application's init before any script runs.
    void createSettings();
    const ConfigPtr& getSettings() const { return m_settings; }
    ConfigPtr loadSettings(const std::string& file);

    ConfigPtr get(const std::string& file);
    // An open config of that name is returned as it is, not read again.
    ConfigPtr load(const std::string& file);
    // As load; a missing file is created empty at once. A file that exists but cannot be read
    // is kept untouched.
    ConfigPtr create(const std::string& file);
    bool unload(const std::string& file);
    const std::list<ConfigPtr>& getConfigs() const { return m_configs; }

    // Saves the settings, then drops every config without saving.
    void terminate();

    // Reads the graphics section of an INI file through the virtual file system; every
    // problem is logged and leaves the sizes as they were.
    void readConfigIni(const std::string& file);
    // The same on text already read.
    void readConfigIniText(std::string_view text, const std::string& file);

    // The most bytes the frames of one animated image may decode to ("[graphics]
    // maxAnimationSize"); "[resources] maxFileSize" sets the resource manager's file size limit.
    static constexpr uint64_t DEFAULT_MAX_ANIMATION_SIZE = uint64_t(256) << 20;
    uint64_t getMaxAnimationSize() const { return m_maxAnimationSize; }

    // A value of the last INI file read, by section and key (both without case); "" when it
    // had none. Every key is kept, so each subsystem reads its own settings.
    std::string getIniValue(std::string_view section, std::string_view key) const;

    // How deep the elements of an HTML page or fragment may nest ("[html] maxDepth"): a positive
    // whole number, else the default. A value above the ceiling is cut to it, with a warning: the
    // passes over a page's nodes and widgets that call themselves once per level (the widget
    // build, the cascade, the layout and state passes, destruction) are known to survive the
    // ceiling with room to spare on the smallest stack a thread that builds pages may have.
    static constexpr uint32_t DEFAULT_HTML_MAX_DEPTH = 512;
    static constexpr uint32_t HTML_MAX_DEPTH_CEILING = 1024;
    uint32_t getHtmlMaxDepth() const { return m_htmlMaxDepth; }

    uint16_t getMaxAtlasSize() const { return m_maxAtlasSize; }
    int16_t getMapAtlasSize() const { return m_mapAtlasSize; }
    int16_t getForegroundAtlasSize() const { return m_foregroundAtlasSize; }
    // Back to the built-in sizes and limits (tests).
    void resetAtlasSizes();

private:
    ConfigPtr m_settings;
    std::map<std::string, std::string> m_iniValues; // "section=key" in lower case -> value
    std::list<ConfigPtr> m_configs;
    uint16_t m_maxAtlasSize = DEFAULT_MAX_ATLAS_SIZE;
    int16_t m_mapAtlasSize = DEFAULT_MAP_ATLAS_SIZE;
    int16_t m_foregroundAtlasSize = DEFAULT_FOREGROUND_ATLAS_SIZE;
    uint64_t m_maxAnimationSize = DEFAULT_MAX_ANIMATION_SIZE;
    uint32_t m_htmlMaxDepth = DEFAULT_HTML_MAX_DEPTH;
};

extern ConfigManager g_configs;
