#pragma once

#include <cstddef>
#include <cstdint>

#include "sound/soundfile.h"

// Ogg Vorbis decoding through libvorbisfile, private to the sound layer.

// Opens the decoder on a cached stream that begins with "OggS". Null when libvorbisfile finds
// no usable Vorbis stream or the stream declares an impossible length.
SoundFilePtr openOggSoundFile(const FileStreamPtr& file);

// The data-source callbacks libvorbisfile reads through; the source is a FileStream. Stream
// errors never cross libvorbisfile's C frames: they come back as its failure values.
namespace oggio {
size_t read(void* buffer, size_t size, size_t count, void* source);
// origin 0: from the start, 1: from the current position, 2: from the end; 0 on success,
// -1 for another origin or a position outside the stream's 32-bit range.
int seek(void* source, int64_t offset, int origin);
int close(void* source);
long tell(void* source);
} // namespace oggio
