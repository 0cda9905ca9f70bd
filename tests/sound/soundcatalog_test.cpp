/*
 * Tests how g_sounds loads a client sound catalogue. A catalog-sound.json index names files, and
 * each "sounds" entry is parsed as a protobuf Sounds bank. The checks cover how banks merge: file
 * names take the latest bank's value, while other records keep the first one loaded. They also
 * check how missing, broken and unparsable files are logged, and how the client version decides
 * whether a missing index warns. Every test uses its own id range because the tables are never
 * emptied.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/sounds.pb.h"
#include "sound/clientversion.h"
#include "soundfixture.h"
#include "support/logcheck.h"

namespace {

namespace pb = quillon::protobuf::sounds;

// The catalogue's tables live as long as the process (the first record of an id wins across
// loads): every test uses ids of its own.
class SoundCatalogTest : public SoundTest
{
protected:
    void TearDown() override
    {
        // Puts the client version back to 0 so the 1300 warning threshold set in a test does not
        // carry into the next one.
        sound::setClientVersion(0);
        SoundTest::TearDown();
    }

    // Serializes the bank to protobuf bytes and writes it through the fixture, under the path
    // later given to loadClientFiles.
    void writeSounds(const std::string& name, const pb::Sounds& sounds) { write(name, sounds.SerializeAsString()); }
    static void addSound(pb::Sounds& sounds, uint32_t id, const std::string& file)
    {
        auto* sound = sounds.add_sound();
        sound->set_id(id);
        sound->set_filename(file);
    }
    // Read-only view of the merged tables, used for the records that have no lookup call of their
    // own.
    static const SoundCatalog& catalog() { return g_sounds.getCatalog(); }
};

TEST_F(SoundCatalogTest, LaterFilesRenameSoundsWhileFirstRecordsStay)
{
    pb::Sounds first;
    addSound(first, 101, "first-101.ogg");
    addSound(first, 102, "first-102.ogg");
    auto* effect = first.add_numeric_sound_effect();
    effect->set_id(110);
    effect->set_numeric_sound_type(pb::NUMERIC_SOUND_TYPE_SPELL_ATTACK);
    effect->mutable_random_pitch()->set_min_value(0.9f);
    effect->mutable_random_pitch()->set_max_value(1.1f);
    effect->mutable_random_volume()->set_min_value(0.5f);
    effect->mutable_random_volume()->set_max_value(1.0f);
    effect->mutable_simple_sound_effect()->set_sound_id(101);
    auto* ambience = first.add_ambience_stream();
    ambience->set_id(120);
    ambience->set_looping_sound_id(101);
    // Two delayed effects on one ambience stream, 110 after 5 and 111 after 7; the check below
    // expects them in this same order.
    for (const auto& [id, delay] : {std::pair{110u, 5u}, std::pair{111u, 7u}}) {
        auto* delayed = ambience->add_delayed_effects();
        delayed->set_numeric_sound_effect_id(id);
        delayed->set_delay_seconds(delay);
    }
    auto* object = first.add_ambience_object_stream();
    object->set_id(130);
    object->add_counted_appearance_types(1000);
    object->add_counted_appearance_types(1001);
    auto* counted = object->add_sound_effects();
    counted->set_count(3);
    counted->set_looping_sound_id(102);
    object->set_max_sound_distance(9);
    auto* music = first.add_music_template();
    music->set_id(140);
    music->set_sound_id(102);
    music->set_music_type(pb::MUSIC_TYPE_MUSIC_TITLE);

    // The second bank redefines 102, adds 103, and repeats ids 110, 120, 130 and 140 as empty
    // records; apart from 111, which is new, those repeats must leave the first bank's data in
    // place.
    pb::Sounds second;
    addSound(second, 102, "second-102.ogg");
    addSound(second, 103, "second-103.ogg");
    second.add_numeric_sound_effect()->set_id(110);
    auto* random = second.add_numeric_sound_effect();
    random->set_id(111);
    random->mutable_random_sound_effect()->add_random_sound_id(101);
    random->mutable_random_sound_effect()->add_random_sound_id(103);
    second.add_ambience_stream()->set_id(120);
    second.add_ambience_object_stream()->set_id(130);
    second.add_music_template()->set_id(140);

    writeSounds("things/first.dat", first);
    writeSounds("things/second.dat", second);
    // The index also holds an appearances entry and one with no type; these two are skipped
    // without a log line, as the empty history check below shows.
    write("things/catalog-sound.json", R"([
        {"type": "appearances", "file": "appearances.dat"},
        {"file": "untyped.dat"},
        {"type": "sounds", "file": "first.dat"},
        {"type": "sounds", "file": "second.dat"}
    ])");
    EXPECT_TRUE(g_sounds.loadClientFiles("/things/"));
    EXPECT_TRUE(g_logger.history().empty());

    EXPECT_EQ(g_sounds.getAudioFileNameById(101), "first-101.ogg");
    // 102 shows the rename: the second bank's name replaces the first bank's.
    EXPECT_EQ(g_sounds.getAudioFileNameById(102), "second-102.ogg");
    EXPECT_EQ(g_sounds.getAudioFileNameById(103), "second-103.ogg");

    const auto& numeric = catalog().numericSoundEffects.at(110);
    EXPECT_EQ(numeric.type, pb::NUMERIC_SOUND_TYPE_SPELL_ATTACK);
    EXPECT_EQ(numeric.pitch, std::make_pair(0.9f, 1.1f));
    EXPECT_EQ(numeric.volume, std::make_pair(0.5f, 1.0f));
    EXPECT_EQ(numeric.simpleSoundId, 101u);
    EXPECT_TRUE(numeric.randomSoundIds.empty());

    const auto& randomOnly = catalog().numericSoundEffects.at(111);
    // A random-only effect has no simple sound, so its id is 0, and with no random_pitch set its
    // pitch range is (0, 0).
    EXPECT_EQ(randomOnly.simpleSoundId, 0u);
    EXPECT_EQ(randomOnly.randomSoundIds, (std::vector<uint32_t>{101, 103}));
    EXPECT_EQ(randomOnly.pitch, std::make_pair(0.0f, 0.0f));

    const auto& stream = catalog().ambienceStreams.at(120);
    EXPECT_EQ(stream.loopingSoundId, 101u);
    EXPECT_EQ(stream.delayedEffects, (std::vector<std::pair<uint32_t, uint32_t>>{{110, 5}, {111, 7}}));

    const auto& objects = catalog().ambienceObjectStreams.at(130);
    EXPECT_EQ(objects.countedAppearanceTypes, (std::vector<uint32_t>{1000, 1001}));
    EXPECT_EQ(objects.soundEffects, (std::vector<std::pair<uint32_t, uint32_t>>{{102, 3}}));

    const auto& template_ = catalog().musicTemplates.at(140);
    EXPECT_EQ(template_.soundId, 102u);
    EXPECT_EQ(template_.musicType, pb::MUSIC_TYPE_MUSIC_TITLE);

    // Loading again changes nothing but the names.
    EXPECT_TRUE(g_sounds.loadClientFiles("/things/"));
    // After the reload, effect 110 still holds the first bank's simple sound 101, not the empty
    // record from the second bank.
    EXPECT_EQ(catalog().numericSoundEffects.at(110).simpleSoundId, 101u);
}

TEST_F(SoundCatalogTest, AFailedSoundbankIsReportedAndTheOthersLoad)
{
    pb::Sounds good;
    addSound(good, 201, "good.ogg");
    writeSounds("banks/good.dat", good);
    // Bytes that do not parse as a Sounds message, for the "not a valid sound catalogue" error.
    write("banks/broken.dat", std::string("\xff\xff\xff\xff\x0f", 5));
    write("banks/catalog-sound.json", R"([
        {"type": "sounds", "file": "missing.dat"},
        {"type": "sounds", "file": "broken.dat"},
        {"type": "sounds", "file": "good.dat"}
    ])");
    // The result is false because of the two failures, yet the good bank listed after them still
    // loads; one bad entry does not stop the rest.
    EXPECT_FALSE(g_sounds.loadClientFiles("/banks/"));
    EXPECT_EQ(g_sounds.getAudioFileNameById(201), "good.ogg");
    const auto errors = loggedAt(Fw::LogError);
    ASSERT_EQ(errors.size(), 2u);
    // A prefix match, since the message may go on past the path.
    EXPECT_TRUE(errors[0].starts_with(
        "ERROR: Failed to load soundbank 'missing.dat': unable to open file '/banks/missing.dat'"))
        << errors[0];
    EXPECT_EQ(errors[1], "ERROR: Failed to load soundbank 'broken.dat': not a valid sound catalogue");
}

TEST_F(SoundCatalogTest, AMissingIndexWarnsFromClientVersion1300)
{
    const struct
    {
        uint16_t version;
        bool warns;
    } cases[] = {{0, false}, {1299, false}, {1300, true}, {1412, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        LogExpectation expectation;
        if (c.warns)
            expectation.expect(Fw::LogWarning, "Failed to load '/nowhere/' (Sounds): unable to open file");
        sound::setClientVersion(c.version);
        // The load fails in every case; only whether a warning is logged depends on the version.
        EXPECT_FALSE(g_sounds.loadClientFiles("/nowhere/"));
        const auto lines = g_logger.history();
        ASSERT_EQ(lines.size(), c.warns ? 1u : 0u);
        if (c.warns) {
            EXPECT_TRUE(
                lines[0].message.starts_with("WARNING: Failed to load '/nowhere/' (Sounds): unable to open file "
                                             "'/nowhere/catalog-sound.json'"))
                << lines[0].message;
        }
    }
}

TEST_F(SoundCatalogTest, ABrokenIndexEndsTheLoadButKeepsWhatLoaded)
{
    pb::Sounds bank;
    addSound(bank, 301, "kept.ogg");
    writeSounds("broken/bank.dat", bank);
    // Version 1300 is set so index problems are reported as warnings.
    sound::setClientVersion(1300);
    const struct
    {
        const char* index;
        const char* reason;
    } cases[] = {
        {"[{\"type\": \"sounds\", \"file\": \"bank.dat\"}, {\"type\": \"sounds\", \"file\": 7}]", "type_error"},
        {"[{\"type\": \"sounds\", \"file\": \"bank.dat\"}, {\"type\": \"sounds\"}]", "out_of_range"},
        {"[{\"type\": \"sounds\", \"file\": \"bank.dat\"}", "parse_error"},
        {"{\"type\": \"sounds\", \"file\": \"bank.dat\"}", "not a list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        // Cleared per case so each case counts only its own warning.
        g_logger.clearHistory();
        write("broken/catalog-sound.json", c.index);
        EXPECT_FALSE(g_sounds.loadClientFiles("/broken/"));
        const auto warnings = loggedAt(Fw::LogWarning);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(c.reason), std::string::npos) << warnings[0];
    }
    // bank.dat comes first in the three list indexes, so its name survives the failed loads.
    EXPECT_EQ(g_sounds.getAudioFileNameById(301), "kept.ogg");
}

TEST_F(SoundCatalogTest, UnknownIdsHaveNoFileName)
{
    // Zero, a large id and a negative id all give an empty name.
    for (const int id : {0, 999999, -1})
        EXPECT_EQ(g_sounds.getAudioFileNameById(id), "") << id;
}

} // namespace
