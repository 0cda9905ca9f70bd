#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// A fresh folder under the system's temporary directory, removed with its contents when
// the object goes away.
// The whole contents of a real file (empty when it cannot be read).
std::string readRealFile(const std::filesystem::path& file);

class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }

    // Writes a file below the folder (creating parent folders) and returns its full path.
    std::filesystem::path write(std::string_view relativePath, std::string_view contents) const;

private:
    std::filesystem::path m_path;
};
