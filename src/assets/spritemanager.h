#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class Image;
using ImagePtr = std::shared_ptr<Image>;

// The sprite file of the older assets (g_sprites): an "spr" file of run-length encoded
// records, or a "cwm" file of PNG images for sprite sizes above 32. With the protobuf assets
// every request goes to the sprite sheets instead.
//
// Texture builds on worker threads read sprites at once: each thread has its own slot, an open
// stream with a lock word, and a thread that meets a slot in use reports busy instead of
// waiting. The slots and the index are published whole, so a reload or a reset never pulls a
// stream from under a reader.
class SpriteManager
{
public:
    SpriteManager();
    ~SpriteManager();

    // Loads "<file>.cwm" when it exists, else "<file>.spr" (the extension is appended unless
    // the name has it). Raises onLoadSpr or onLoadCWMSpr on g_sprites; logs and returns false
    // on failure.
    bool loadSpr(std::string file);
    // Closes the file: no sprites, signature 0. isLoaded stays as it was.
    void unload();
    // Opens the slots again for the application's texture-loading mode: without asynchronous
    // loading the whole file is read into memory once, for slot 0; with it, one stream per
    // worker thread. Logs and leaves no slots when the file cannot be opened.
    void reset();

    bool isLoaded() const { return m_loaded; }
    uint32_t getSprSignature() const { return m_signature; }
    int getSpritesCount() const { return static_cast<int>(m_spritesCount); }
    const std::string& getFileName() const { return m_fileName; }
    // Slots holding an open stream.
    int getOpenSlots() const;

    // The sprite's pixels as a new image, or none: id 0, an id past the sprite count, an empty
    // record, an unreadable record (logged), or a slot in use by another thread (busy is set).
    ImagePtr getSpriteImage(uint32_t id, bool& busy);

    // Holds the slot the calling thread's requests use until it goes; requests that meet it
    // report busy. Empty when the slot is in use already or there is none.
    class SlotHold
    {
    public:
        SlotHold() = default;
        SlotHold(SlotHold&& other) noexcept : m_lock(other.m_lock), m_owner(std::move(other.m_owner))
        {
            other.m_lock = nullptr;
        }
        SlotHold& operator=(SlotHold&&) = delete;
        ~SlotHold();
        explicit operator bool() const { return m_lock != nullptr; }

    private:
        friend class SpriteManager;
        std::atomic<int32_t>* m_lock = nullptr;
        std::shared_ptr<const void> m_owner;
    };
    SlotHold holdSlot();

private:
    struct Source;
    struct Slot;
    std::shared_ptr<const Source> source() const;
    // A copy of the source with freshly opened slots; throws when the file cannot be opened.
    std::shared_ptr<Source> openSlots(const Source& from) const;
    bool loadSprFile(const std::string& file);
    bool loadCwmFile(const std::string& file);

    std::string m_fileName;
    bool m_isCwm = false;
    bool m_loaded = false;
    uint32_t m_signature = 0;
    uint32_t m_spritesCount = 0;
    std::atomic<std::shared_ptr<const Source>> m_source;
};

extern SpriteManager g_sprites;
