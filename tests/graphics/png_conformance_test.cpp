/*
 * Checks the APNG loader against libspng on the PNG test image tree. Every file outside a crashers
 * folder is decoded by both. Where libspng refuses a file, loadApng must refuse it too; otherwise
 * the size and the 8-bit RGBA pixels must match exactly. Files inside crashers folders must be
 * refused by loadApng, with an error message and no image, and also by Image::loadPNG. The fixture
 * skips both tests when the image tree is absent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <spng.h>

#include "graphics/apngcodec.h"
#include "graphics/image.h"

namespace fs = std::filesystem;

namespace {

// QLN_TESTDATA_DIR in the environment overrides the build's path (e.g. for a worktree).
const fs::path PNG_DIR =
    fs::path(std::getenv("QLN_TESTDATA_DIR") ? std::getenv("QLN_TESTDATA_DIR") : QLN_TESTDATA_DIR) / "png";

// Reads the whole file; a file that cannot be opened yields an empty vector.
std::vector<uint8_t> readBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Reference
{
    bool ok = false;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// Width and height are filled whenever the header reads, but ok is set only by a successful
// decode. SPNG_DECODE_TRNS applies tRNS transparency to the alpha channel. The context is freed on
// every path.
Reference decodeWithSpng(const std::vector<uint8_t>& file)
{
    Reference ref;
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, file.data(), file.size());
    spng_ihdr ihdr{};
    size_t size = 0;
    if (spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
        ref.rgba.resize(size);
        ref.ok = spng_decode_image(ctx, ref.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
        ref.width = ihdr.width;
        ref.height = ihdr.height;
    }
    spng_ctx_free(ctx);
    return ref;
}

// Selects .png files whose direct parent folder is named crashers when crashers is true, and all
// other .png files otherwise. Sorting gives the same order on every filesystem.
std::vector<fs::path> pngFiles(const fs::path& dir, bool crashers)
{
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const bool inCrashers = e.path().parent_path().filename() == "crashers";
        if (e.is_regular_file() && e.path().extension() == ".png" && inCrashers == crashers)
            files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

class PngConformance : public testing::Test
{
protected:
    void SetUp() override
    {
        if (!fs::is_directory(PNG_DIR))
            GTEST_SKIP() << "PNG test images not found at " << PNG_DIR;
    }
};

} // namespace

// Every valid image decodes to the reference decoder's 8-bit RGBA. Both reduce 16-bit samples
// to their high byte and compare tRNS keys at full depth, so no difference is allowed.
TEST_F(PngConformance, ValidImagesMatchReferenceDecoder)
{
    size_t compared = 0;
    for (const fs::path& dir : {PNG_DIR / "pngsuite", PNG_DIR / "testpngs"}) {
        for (const auto& path : pngFiles(dir, false)) {
            SCOPED_TRACE(path.string());
            const auto file = readBytes(path);
            const Reference ref = decodeWithSpng(file);
            ApngData apng;
            std::string error;
            const int rc = loadApng(std::span<const uint8_t>(file), apng, &error);
            // A file the reference refuses counts as malformed, so its pixels are not compared.
            if (!ref.ok) {
                EXPECT_EQ(rc, -1) << "the reference refuses this file";
                continue;
            }
            ASSERT_EQ(rc, 0) << error;
            EXPECT_EQ(uint32_t(apng.width), ref.width);
            EXPECT_EQ(uint32_t(apng.height), ref.height);
            EXPECT_TRUE(apng.defaultImage == ref.rgba) << "pixels differ";
            ++compared;
        }
    }
    // Guards against empty folders letting the test pass with nothing checked.
    EXPECT_GT(compared, 0u);
}

TEST_F(PngConformance, MalformedFilesAreRefused)
{
    const auto files = pngFiles(PNG_DIR / "testpngs", true);
    ASSERT_FALSE(files.empty());
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        const auto file = readBytes(path);
        ApngData apng;
        std::string error;
        EXPECT_EQ(loadApng(std::span<const uint8_t>(file), apng, &error), -1);
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(apng.defaultImage.empty());
        const std::string bytes(file.begin(), file.end());
        EXPECT_EQ(Image::loadPNG(bytes), nullptr);
    }
}
