/*
 * Creates a uniquely named folder with mkdtemp, which fills in the X's of the pattern in place,
 * and removes it with everything below it on destruction. write() maps a path into that folder and
 * creates its parents. readRealFile reads a whole file in binary, so a stream that could not open
 * yields an empty string.
 */
#include "support/tempdir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

std::string readRealFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "quillon-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_path = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload of remove_all reports a failed removal there instead of throwing out
    // of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::filesystem::path TempDir::write(std::string_view relativePath, std::string_view contents) const
{
    // A leading "/" names the folder's root, as virtual paths do, never the file system's.
    while (relativePath.starts_with('/'))
        relativePath.remove_prefix(1);
    const auto full = m_path / relativePath;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    return full;
}
