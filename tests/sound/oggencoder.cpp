/*
 * Makes Ogg Vorbis test data in memory: sinePcm builds interleaved 16-bit sine samples, and
 * encodeOgg passes them through libvorbis analysis and libogg paging into one byte string.
 * encodeOgg keeps a fixed order. The three header packets are flushed onto pages of their own
 * first. The audio is then written in chunks, with every finished page drained after each chunk. A
 * zero-length write marks the end, and a last flush emits the partial page. A failure to set up
 * the encoder aborts the process.
 */
#include "oggencoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <vorbis/vorbisenc.h>

std::vector<int16_t> sinePcm(int channels, int rate, int64_t frames, double frequency)
{
    // Sample c of frame i sits at index i * channels + c.
    std::vector<int16_t> pcm(static_cast<size_t>(frames * channels));
    // An amplitude of 12000 stays inside the int16 range; channel c runs at frequency * (1 +
    // 0.25c), so 440 Hz gives 550 Hz on channel 1.
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            pcm[static_cast<size_t>(i * channels + c)] = static_cast<int16_t>(
                12000 * std::sin(2 * M_PI * frequency * (1 + 0.25 * c) * static_cast<double>(i) / rate));
    return pcm;
}

std::string encodeOgg(int channels, int rate, const std::vector<int16_t>& interleaved, float quality)
{
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0)
        std::abort();
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // The stream uses serial number 1; the whole output is this one logical stream.
    ogg_stream_init(&stream, 1);

    std::string out;
    ogg_page page;
    const auto appendPage = [&out, &page] {
        out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
        out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
    };

    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    // Flushing here forces the headers onto their own pages, ahead of any audio page.
    while (ogg_stream_flush(&stream, &page) != 0)
        appendPage();

    // Takes every block the analyser has ready, passes it through the bitrate manager and appends
    // only full pages; partial pages wait for the next call or the final flush.
    const auto drain = [&] {
        ogg_packet packet;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0)
                    appendPage();
            }
        }
    };

    // Integer division drops a trailing partial frame if the sample count is not a multiple of the
    // channel count.
    const size_t frames = interleaved.size() / static_cast<size_t>(channels);
    constexpr size_t CHUNK = 4096;
    for (size_t start = 0; start < frames; start += CHUNK) {
        const size_t count = std::min(CHUNK, frames - start);
        float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
        // The analysis buffer is planar, one array per channel; dividing by 32768 maps int16 into
        // [-1, 1).
        for (size_t i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c)
                buffer[c][i] =
                    interleaved[(start + i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] / 32768.0f;
        vorbis_analysis_wrote(&dsp, static_cast<int>(count));
        drain();
    }
    // A zero count signals end of input, so the remaining blocks and the last packet come out in
    // the following drain.
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    while (ogg_stream_flush(&stream, &page) != 0)
        appendPage();

    // Releases the libogg and libvorbis state in the reverse order of its setup.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}
