/*
 * Loads the game's sound catalogue into m_catalog. loadClientFiles reads a JSON index in the given
 * directory and passes each entry of type "sounds" to loadSoundsCatalog. That function parses the
 * protobuf soundbank and merges its records into the id-keyed tables. Banks load in index order,
 * and that order decides which record wins when two banks share an id. getAudioFileNameById then
 * looks up sound file names by id.
 */
#include "sound/soundmanager.h"

#include <nlohmann/json.hpp>

#include "assets/sounds.pb.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/stdext/exception.h"
#include "sound/clientversion.h"

namespace pb = quillon::protobuf::sounds;

namespace {

// A (min, max) pair; an unset message yields protobuf's defaults, (0, 0).
std::pair<float, float> range(const pb::MinMaxFloat& value) { return {value.min_value(), value.max_value()}; }

} // namespace

bool SoundManager::loadClientFiles(const std::string& directory)
{
    // Returns false without touching the catalogue when onLogicTask refuses the call.
    if (!onLogicTask("loadClientFiles"))
        return false;
    try {
        // The directory ends with its separator: nothing is put between.
        std::string index = directory + "catalog-sound";
        // .json is appended unless isFileType already reports the name as a json file.
        if (!ResourceManager::isFileType(index, "json"))
            index += ".json";
        const nlohmann::json entries =
            nlohmann::json::parse(g_resources.readFileContents(g_resources.resolvePath(index)));
        if (!entries.is_array())
            throw stdext::exception("the catalogue index is not a list");

        // A soundbank that fails is reported and skipped; the others still load.
        bool complete = true;
        for (const nlohmann::json& entry : entries) {
            // Entries that are not objects, or whose type is missing (null) or anything but
            // "sounds", are skipped silently.
            if (!entry.is_object() || entry.value("type", nlohmann::json()) != "sounds")
                continue;
            // The load comes first so a failed bank does not short-circuit the ones after it. A
            // missing or non-string "file" throws instead, ending the loop in the catch below
            // while the banks already merged stay.
            complete = loadSoundsCatalog(directory, entry.at("file").get<std::string>()) && complete;
        }
        return complete;
    } catch (const std::exception& e) {
        // Older clients have no sound catalogue: its absence is only news from then on.
        if (sound::clientVersion() >= sound::CATALOG_VERSION)
            g_logger.warning("Failed to load '{}' (Sounds): {}", directory, e.what());
        // A bad index or entry always returns false; only the warning depends on the client
        // version.
        return false;
    }
}

bool SoundManager::loadSoundsCatalog(const std::string& directory, const std::string& file)
{
    pb::Sounds sounds;
    try {
        const std::string contents = g_resources.readFileContents(g_resources.resolvePath(directory + file));
        if (!sounds.ParseFromString(contents))
            throw stdext::exception("not a valid sound catalogue");
    } catch (const std::exception& e) {
        // A bank that cannot be read or parsed leaves every table as it was.
        g_logger.error("Failed to load soundbank '{}': {}", file, e.what());
        return false;
    }

    // A later file renames a sound; for the other tables the first record of an id stays.
    for (const pb::Sound& sound : sounds.sound())
        m_catalog.audioFileNames[sound.id()] = sound.filename();

    for (const pb::NumericSoundEffect& effect : sounds.numeric_sound_effect()) {
        if (m_catalog.numericSoundEffects.contains(effect.id()))
            continue;
        SoundCatalog::NumericSoundEffect record;
        record.id = effect.id();
        record.type = effect.numeric_sound_type();
        record.pitch = range(effect.random_pitch());
        record.volume = range(effect.random_volume());
        // Both ids fall back to protobuf defaults (0, an empty list) when the effect has no simple
        // or random part.
        record.simpleSoundId = effect.simple_sound_effect().sound_id();
        record.randomSoundIds.assign(effect.random_sound_effect().random_sound_id().begin(),
                                     effect.random_sound_effect().random_sound_id().end());
        m_catalog.numericSoundEffects.emplace(record.id, std::move(record));
    }

    for (const pb::AmbienceStream& stream : sounds.ambience_stream()) {
        if (m_catalog.ambienceStreams.contains(stream.id()))
            continue;
        SoundCatalog::AmbienceStream record;
        record.id = stream.id();
        record.loopingSoundId = stream.looping_sound_id();
        for (const pb::DelayedSoundEffect& delayed : stream.delayed_effects())
            record.delayedEffects.emplace_back(delayed.numeric_sound_effect_id(), delayed.delay_seconds());
        m_catalog.ambienceStreams.emplace(record.id, std::move(record));
    }

    for (const pb::AmbienceObjectStream& stream : sounds.ambience_object_stream()) {
        if (m_catalog.ambienceObjectStreams.contains(stream.id()))
            continue;
        SoundCatalog::AmbienceObjectStream record;
        record.id = stream.id();
        record.countedAppearanceTypes.assign(stream.counted_appearance_types().begin(),
                                             stream.counted_appearance_types().end());
        for (const pb::AppearanceTypesCountSoundEffect& effect : stream.sound_effects())
            record.soundEffects.emplace_back(effect.looping_sound_id(), effect.count());
        m_catalog.ambienceObjectStreams.emplace(record.id, std::move(record));
    }

    for (const pb::MusicTemplate& music : sounds.music_template()) {
        if (m_catalog.musicTemplates.contains(music.id()))
            continue;
        // MusicTemplate is built in field order: id, soundId, musicType.
        m_catalog.musicTemplates.emplace(music.id(),
                                         SoundCatalog::MusicTemplate{music.id(), music.sound_id(), music.music_type()});
    }
    // Returns true once parsed, whether or not any record was new.
    return true;
}

std::string SoundManager::getAudioFileNameById(int id) const
{
    // A negative id wraps in the cast, e.g. -1 becomes 4294967295, so it finds only a sound stored
    // under that value.
    const auto it = m_catalog.audioFileNames.find(static_cast<uint32_t>(id));
    // An unknown id yields an empty string rather than an error.
    return it == m_catalog.audioFileNames.end() ? std::string() : it->second;
}
