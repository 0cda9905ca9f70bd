/*
 * Loads PNG and APNG bytes into textures, keeps one cached texture per resolved path under a
 * shared mutex, and holds weak pointers to animated textures so the main thread can step them.
 * getTexture resolves the name and checks the cache. A downloads path is decoded afresh from the
 * download store; any other miss is read from disk, with ".png" added when needed, decoded, and
 * cached. decode builds a plain Texture, or an AnimatedTexture for two or more frames. clearCache,
 * purgeUnused and terminate take entries out under the lock, release them after unlocking, then
 * prune the dead animation pointers. liveReload schedules reloadChangedFiles, which re-uploads
 * changed still images; poll limits how often animations step.
 */
#include "graphics/texturemanager.h"

#include <algorithm>
#include <chrono>
#include <istream>
#include <iterator>
#include <limits>
#include <mutex>
#include <span>

#include "core/clock.h"
#include "core/downloadstore.h"
#include "core/event.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/platform.h"
#include "core/resourcemanager.h"
#include "core/stdext/exception.h"
#include "graphics/apngcodec.h"
#include "graphics/image.h"
#include "graphics/texturematrices.h"

TextureManager g_textures;

namespace {

constexpr std::string_view DOWNLOADS_PREFIX = "/downloads/";

// Wall-clock seconds, because the load time is compared with file modification times, not with
// g_clock.millis() as the last-use time is.
int64_t epochSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Adds ".png" when isFileType does not report a png path, so "ui/button" is read as
// "ui/button.png" and "ui/button.png" stays as it is.
std::string withPngType(const std::string& path)
{
    return ResourceManager::isFileType(path, "png") ? path : path + ".png";
}

} // namespace

TextureManager::TextureManager() = default;
TextureManager::~TextureManager()
{
    // The live-reload event points at this manager.
    if (m_liveReloadEvent)
        m_liveReloadEvent->cancel();
}

// getEmptyTexture returns a reference to this pointer, so it is null until init runs and again
// after terminate.
void TextureManager::init() { m_emptyTexture = std::make_shared<Texture>(); }

void TextureManager::terminate()
{
    std::shared_ptr<ScheduledEvent> liveReload;
    absl::flat_hash_map<std::string, TexturePtr> cache;
    {
        std::unique_lock lock(m_mutex);
        // Moving the event out leaves the member null, so the destructor does not cancel it a
        // second time and a later liveReload can schedule a new one.
        liveReload = std::move(m_liveReloadEvent);
        cache.swap(m_cache);
        m_animatedTextures.clear();
    }
    if (liveReload)
        liveReload->cancel();
    // Released outside the lock: a texture's destructor may post work that runs at once.
    cache.clear();
    // Runs only after the cached textures are gone, so none of them is still in use when the
    // matrix registry is emptied.
    g_textureMatrices.clear();
    m_emptyTexture.reset();
}

// error may be null; on any decode failure the result is null and nothing is registered or cached.
TexturePtr TextureManager::decode(std::string_view bytes, std::string* error)
{
    ApngData apng;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (loadApng(std::span<const uint8_t>(data, bytes.size()), apng, error) != 0)
        return nullptr;
    const Size size(apng.width, apng.height);
    // Pixels are moved in only when their byte count matches the new image's buffer, e.g. 4x2 at 4
    // bytes per pixel needs 32 bytes; otherwise the image keeps the buffer it was made with.
    const auto image = [&](std::vector<uint8_t>& pixels) {
        auto result = std::make_shared<Image>(size, apng.bpp);
        if (pixels.size() == result->getPixels().size())
            result->getPixels() = std::move(pixels);
        return result;
    };
    if (apng.frames.size() < 2)
        return std::make_shared<Texture>(image(apng.defaultImage), false, false);

    std::vector<ImagePtr> frames;
    frames.reserve(apng.frames.size());
    for (auto& frame : apng.frames)
        frames.push_back(image(frame));
    // The APNG play count is 32-bit but the texture takes 16 bits, so 70000 plays clamps to 65535.
    const auto playCount =
        static_cast<uint16_t>(std::min<uint32_t>(apng.numPlays, std::numeric_limits<uint16_t>::max()));
    return std::make_shared<AnimatedTexture>(size, frames, std::move(apng.delays), playCount);
}

// Expired entries are pruned on every insert, so the list grows with the number of live animations
// and not with the total ever loaded.
void TextureManager::addAnimated(const AnimatedTexturePtr& texture)
{
    std::unique_lock lock(m_mutex);
    std::erase_if(m_animatedTextures, [](const auto& weak) { return weak.expired(); });
    m_animatedTextures.push_back(texture);
}

// Loaded bytes are never cached, but an animation is still registered so that poll steps it for as
// long as the caller keeps it.
TexturePtr TextureManager::loadTexture(std::string_view bytes)
{
    TexturePtr texture = decode(bytes, nullptr);
    if (texture && texture->isAnimatedTexture())
        addAnimated(std::static_pointer_cast<AnimatedTexture>(texture));
    return texture;
}

TexturePtr TextureManager::loadTexture(std::istream& in)
{
    // Reads the stream to its end; a stream that fails early yields whatever bytes were read, and
    // decode then decides.
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return loadTexture(std::string_view(bytes));
}

TexturePtr TextureManager::getTexture(const std::string& fileName, bool smooth)
{
    const std::string path = g_resources.resolvePath(fileName);

    TexturePtr texture;
    {
        std::shared_lock lock(m_mutex);
        // The texture is copied out and the shared lock is dropped before any decoding, so slow
        // loads do not block other readers or writers.
        if (const auto it = m_cache.find(path); it != m_cache.end())
            texture = it->second;
    }

    // Downloads change under the same name, so they are decoded afresh and never cached.
    if (path.starts_with(DOWNLOADS_PREFIX)) {
        if (const auto& store = g_resources.getDownloadStore()) {
            if (const auto bytes = store->getFile(std::string_view(path).substr(DOWNLOADS_PREFIX.size())))
                texture = loadTexture(std::string_view(*bytes));
        }
    }

    // Two threads missing the same path can both decode it; the later assignment replaces the
    // earlier entry in the cache.
    if (!texture) {
        try {
            const std::string bytes = g_resources.readFileContents(withPngType(path));
            std::string error;
            texture = decode(bytes, &error);
            // A decode failure is turned into an exception so the same handler logs it along with
            // read errors, under the caller's original file name.
            if (!texture)
                throw stdext::exception("{}", error);
            if (texture->isAnimatedTexture())
                addAnimated(std::static_pointer_cast<AnimatedTexture>(texture));
        } catch (const std::exception& e) {
            g_logger.error("Unable to load texture '{}': {}", fileName, e.what());
        }
        if (texture) {
            // The load time lets reloadChangedFiles compare it against the file's modification
            // time.
            texture->setLoadTime(epochSeconds());
            texture->allowAtlasCache();
            std::unique_lock lock(m_mutex);
            m_cache[path] = texture;
        }
    }

    if (texture) {
        // The last-use time feeds purgeUnused. Smoothing is shared by everyone holding the
        // texture, so the latest caller's flag wins.
        texture->setLastUse(g_clock.millis());
        if (texture->isSmooth() != smooth)
            texture->setSmooth(smooth);
    }
    return texture;
}

void TextureManager::clearCache()
{
    absl::flat_hash_map<std::string, TexturePtr> cache;
    {
        std::unique_lock lock(m_mutex);
        cache.swap(m_cache);
    }
    // Animations still held elsewhere keep playing; the others go with the cache.
    cache.clear();
    std::unique_lock lock(m_mutex);
    // Pruned after the old entries are destroyed, so animations whose only owner was the cache are
    // now expired and removed.
    std::erase_if(m_animatedTextures, [](const auto& weak) { return weak.expired(); });
}

void TextureManager::purgeUnused()
{
    std::vector<TexturePtr> dropped;
    {
        std::unique_lock lock(m_mutex);
        const int64_t now = g_clock.millis();
        for (auto it = m_cache.begin(); it != m_cache.end();) {
            const TexturePtr& texture = it->second;
            // A use count of 1 means only this map holds the texture. With last use at 0 and now
            // at 1,600,000, the gap exceeds 1,500,000 and the texture is dropped.
            if (texture.use_count() == 1 && now - texture->getLastUse() > UNUSED_PURGE_MILLIS) {
                dropped.push_back(std::move(it->second));
                // The iterator is advanced before the erased slot is released, so the loop can
                // continue.
                m_cache.erase(it++);
            } else {
                ++it;
            }
        }
    }
    // Destroyed outside the lock; then the animations that died with them leave the list.
    dropped.clear();
    std::unique_lock lock(m_mutex);
    std::erase_if(m_animatedTextures, [](const auto& weak) { return weak.expired(); });
}

void TextureManager::liveReload()
{
    // Checking and setting the event under the exclusive lock keeps two concurrent calls from
    // scheduling two reload cycles. The callback captures this, which is why the destructor
    // cancels it.
    std::unique_lock lock(m_mutex);
    if (m_liveReloadEvent)
        return;
    m_liveReloadEvent = g_windowDispatcher.cycleEvent([this] { reloadChangedFiles(); }, LIVE_RELOAD_PERIOD_MILLIS);
}

void TextureManager::reloadChangedFiles()
{
    // Only the shared lock is held, so other readers can proceed during the re-upload, but nothing
    // can add to or remove from the cache until it ends.
    std::shared_lock lock(m_mutex);
    for (const auto& [path, texture] : m_cache) {
        // An animation's OpenGL id is one of its frames'; a still image must not overwrite it.
        if (texture->isAnimatedTexture())
            continue;
        const std::string file = withPngType(path);
        // File times are in the platform's unit; the load time in whole seconds since the epoch.
        if (platform_text::unixSecondsFromFileTime(g_resources.getFileTime(file)) <= texture->getLoadTime())
            continue;
        const ImagePtr image = Image::load(file);
        // A failed read leaves the texture untouched and the load time unchanged, so the next
        // check tries again.
        if (!image)
            continue;
        // Pixels still waiting for their first upload would otherwise replace the new ones.
        texture->create();
        texture->uploadPixels(image, texture->hasMipmaps(), false);
        // Restamping keeps an unchanged file from being uploaded again on every one-second check.
        texture->setLoadTime(epochSeconds());
    }
}

void TextureManager::poll()
{
    const int64_t now = g_clock.millis();
    // With the last step at 100 ms, a poll at 110 returns and one at 116 steps. Since the field
    // starts at 0, the first step comes once the clock reaches 16.
    if (now - m_lastAnimationStep < ANIMATION_STEP_MILLIS)
        return;
    m_lastAnimationStep = now;
    updateAnimatedTextures();
}

void TextureManager::updateAnimatedTextures()
{
    std::shared_lock lock(m_mutex);
    // Only a shared lock is held here, so expired entries are skipped but not removed; pruning
    // happens where the exclusive lock is taken.
    for (const auto& weak : m_animatedTextures)
        if (const AnimatedTexturePtr texture = weak.lock())
            texture->update();
}

bool TextureManager::isCached(const std::string& resolvedPath) const
{
    std::shared_lock lock(m_mutex);
    return m_cache.contains(resolvedPath);
}

// Unlike getTexture, this resolves no path, loads nothing, and leaves the texture's use time and
// smoothing untouched.
TexturePtr TextureManager::findCached(const std::string& resolvedPath) const
{
    std::shared_lock lock(m_mutex);
    const auto it = m_cache.find(resolvedPath);
    return it == m_cache.end() ? nullptr : it->second;
}

size_t TextureManager::cacheSize() const
{
    std::shared_lock lock(m_mutex);
    return m_cache.size();
}

size_t TextureManager::animatedTexturesCount() const
{
    std::shared_lock lock(m_mutex);
    // The list can still hold expired pointers until the next prune, so this count can be smaller
    // than the list's size.
    return static_cast<size_t>(std::count_if(m_animatedTextures.begin(), m_animatedTextures.end(),
                                             [](const auto& weak) { return !weak.expired(); }));
}
