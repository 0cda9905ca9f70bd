#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The tables of the game's sound catalogue, by id: the audio file of each sound and the
// effect, ambience and music records that refer to sounds by id.
struct SoundCatalog
{
    struct NumericSoundEffect
    {
        uint32_t id = 0;
        int type = 0;                   // the numeric sound type
        std::pair<float, float> pitch;  // (min, max); (0, 0) when the file gives none
        std::pair<float, float> volume; // (min, max); (0, 0) when the file gives none
        uint32_t simpleSoundId = 0;     // 0 without a simple sound effect
        std::vector<uint32_t> randomSoundIds;
    };
    struct AmbienceStream
    {
        uint32_t id = 0;
        uint32_t loopingSoundId = 0;
        // (numeric sound effect id, delay in seconds), in file order.
        std::vector<std::pair<uint32_t, uint32_t>> delayedEffects;
    };
    struct AmbienceObjectStream
    {
        uint32_t id = 0;
        std::vector<uint32_t> countedAppearanceTypes;
        // (looping sound id, count), in file order.
        std::vector<std::pair<uint32_t, uint32_t>> soundEffects;
    };
    struct MusicTemplate
    {
        uint32_t id = 0;
        uint32_t soundId = 0;
        int musicType = 0;
    };

    std::map<uint32_t, std::string> audioFileNames;
    std::map<uint32_t, NumericSoundEffect> numericSoundEffects;
    std::map<uint32_t, AmbienceStream> ambienceStreams;
    std::map<uint32_t, AmbienceObjectStream> ambienceObjectStreams;
    std::map<uint32_t, MusicTemplate> musicTemplates;
};
