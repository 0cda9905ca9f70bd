/*
 * Opens a sound by name. It caches the file's bytes, checks that they start with the Ogg capture
 * pattern, and hands the stream to the Ogg opener.
 */
#include "sound/soundfile.h"

#include <cstring>

#include "core/resourcemanager.h"
#include "core/stdext/exception.h"
#include "sound/oggsoundfile.h"

SoundFilePtr SoundFile::loadSoundFile(const std::string& name)
{
    const FileStreamPtr file = g_resources.openFile(name);
    if (!file)
        throw stdext::exception("unable to open {}", name);
    file->cache();

    // A file under 4 bytes leaves the magic zero.
    char magic[4] = {};
    file->read(magic, 1, sizeof(magic));
    // Rewinds so the Ogg opener reads the stream from its first byte, not from after the four
    // header bytes just read.
    file->seek(0);
    if (std::memcmp(magic, "OggS", sizeof(magic)) != 0)
        throw stdext::exception("unknown sound file format {}", name);
    return openOggSoundFile(file);
}

std::string SoundFile::getName() const { return m_file ? m_file->name() : std::string(); }
