/*
 * Tests SoundEffect reverb through the OpenAL EFX extension. The fixture looks up the EFX getters
 * at runtime so each test can read back the effect type and its parameters. The tests cover the
 * preset table, refusal of unknown names, EAX reverb values, the fallback to standard reverb when
 * EAX reverb is hidden, and effects made after the device is terminated. TearDown clears the
 * hidden-EAX flag so it cannot reach other tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <AL/al.h>
#include <AL/efx.h>

#include "sound/soundeffect.h"
#include "soundfixture.h"
#include "support/logcheck.h"

namespace {

class SoundEffectTest : public SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        // The EFX getters are not linked directly but looked up by name; ASSERT stops the test if
        // the driver lacks them.
        getEffectf = reinterpret_cast<LPALGETEFFECTF>(alGetProcAddress("alGetEffectf"));
        getEffecti = reinterpret_cast<LPALGETEFFECTI>(alGetProcAddress("alGetEffecti"));
        ASSERT_TRUE(getEffectf && getEffecti);
    }
    void TearDown() override
    {
        SoundEffect::hideEaxReverb(false);
        SoundTest::TearDown();
    }
    float effectFloat(const SoundEffect& effect, ALenum what) const
    {
        // -1 marks a value the driver never wrote, so a failed query shows up as a mismatch.
        float value = -1;
        getEffectf(effect.getEffectId(), what, &value);
        return value;
    }
    ALint effectInt(const SoundEffect& effect, ALenum what) const
    {
        ALint value = -1;
        getEffecti(effect.getEffectId(), what, &value);
        return value;
    }

    LPALGETEFFECTF getEffectf = nullptr;
    LPALGETEFFECTI getEffecti = nullptr;
};

TEST_F(SoundEffectTest, PresetTableHasItsNinetyFiveNames)
{
    const std::vector<std::string> names = SoundEffect::presetNames();
    EXPECT_EQ(names.size(), 95u);
    // binary_search needs presetNames to be sorted, so these checks also rely on that order.
    for (const char* name : {"generic", "underWater", "domedSaintPauls", "sportsEmptyStadium", "sportsStadiumTannoy",
                             "prefabPractiseRoom", "smallWaterRoom"})
        EXPECT_TRUE(std::binary_search(names.begin(), names.end(), name)) << name;
}

TEST_F(SoundEffectTest, UnknownPresetsAreReportedAndChangeNothing)
{
    const SoundEffectPtr effect = g_sounds.createSoundEffect();
    // A name in the wrong case, a misspelling, a name not in the table and an empty name each log
    // exactly one error and print nothing.
    for (const char* name : {"Generic", "castleShortPassage", "sportEmptyStadium", "cityAbandoned", ""}) {
        SCOPED_TRACE(name);
        g_logger.clearHistory();
        testing::internal::CaptureStdout();
        effect->setPreset(name);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(loggedAt(Fw::LogError),
                  std::vector<std::string>{std::string("ERROR: Failed to find preset: ") + name});
        // No preset was ever applied, so the effect type stays null throughout.
        EXPECT_EQ(effectInt(*effect, AL_EFFECT_TYPE), AL_EFFECT_NULL);
    }
}

TEST_F(SoundEffectTest, NewEffectHasNoReverb)
{
    const SoundEffectPtr effect = g_sounds.createSoundEffect();
    // Zero would mean the OpenAL effect or its slot was never created.
    ASSERT_NE(effect->getEffectId(), 0u);
    ASSERT_NE(effect->getEffectSlotId(), 0u);
    EXPECT_EQ(effectInt(*effect, AL_EFFECT_TYPE), AL_EFFECT_NULL);
}

TEST_F(SoundEffectTest, EaxPresetsLoadTheirValues)
{
    // The test device must offer EAX reverb, or the expected output below would not apply.
    ASSERT_TRUE(g_sounds.isEaxEnabled());
    const SoundEffectPtr effect = g_sounds.createSoundEffect();
    const struct
    {
        const char* preset;
        std::vector<std::pair<ALenum, float>> values;
        // The expected high-frequency decay limit, 1 in both cases.
        ALint hfLimit;
    } cases[] = {
        {"generic",
         {{AL_EAXREVERB_DENSITY, 1.0f},
          {AL_EAXREVERB_DIFFUSION, 1.0f},
          {AL_EAXREVERB_GAIN, 0.3162f},
          {AL_EAXREVERB_GAINHF, 0.8913f},
          {AL_EAXREVERB_DECAY_TIME, 1.49f},
          {AL_EAXREVERB_DECAY_HFRATIO, 0.83f},
          {AL_EAXREVERB_REFLECTIONS_GAIN, 0.05f},
          {AL_EAXREVERB_REFLECTIONS_DELAY, 0.007f},
          {AL_EAXREVERB_LATE_REVERB_GAIN, 1.2589f},
          {AL_EAXREVERB_LATE_REVERB_DELAY, 0.011f},
          {AL_EAXREVERB_ECHO_TIME, 0.25f},
          {AL_EAXREVERB_MODULATION_TIME, 0.25f},
          {AL_EAXREVERB_AIR_ABSORPTION_GAINHF, 0.9943f},
          {AL_EAXREVERB_HFREFERENCE, 5000.0f},
          {AL_EAXREVERB_LFREFERENCE, 250.0f}},
         1},
        {"spaceStationCupboard",
         {{AL_EAXREVERB_DENSITY, 0.1715f},
          {AL_EAXREVERB_DIFFUSION, 0.56f},
          {AL_EAXREVERB_GAINHF, 0.7079f},
          {AL_EAXREVERB_GAINLF, 0.8913f},
          {AL_EAXREVERB_DECAY_TIME, 0.79f},
          {AL_EAXREVERB_HFREFERENCE, 3316.1f},
          {AL_EAXREVERB_LFREFERENCE, 458.2f}},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        // stdout is captured because setPreset prints which reverb path it took, once per call.
        testing::internal::CaptureStdout();
        effect->setPreset(c.preset);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Using EAX Reverb!\n");
        EXPECT_EQ(effectInt(*effect, AL_EFFECT_TYPE), AL_EFFECT_EAXREVERB);
        for (const auto& [parameter, value] : c.values)
            EXPECT_FLOAT_EQ(effectFloat(*effect, parameter), value) << std::hex << parameter;
        EXPECT_EQ(effectInt(*effect, AL_EAXREVERB_DECAY_HFLIMIT), c.hfLimit);
    }
    EXPECT_TRUE(loggedAt(Fw::LogError).empty());
}

TEST_F(SoundEffectTest, StandardReverbWhenTheEaxReverbIsMissing)
{
    // Makes EAX reverb appear unavailable, so isEaxEnabled turns false and presets fall back to
    // standard reverb.
    SoundEffect::hideEaxReverb(true);
    EXPECT_FALSE(g_sounds.isEaxEnabled());
    const SoundEffectPtr effect = g_sounds.createSoundEffect();
    testing::internal::CaptureStdout();
    effect->setPreset("spaceStationCupboard");
    // The last preset applied wins: generic's values, mapped to the standard reverb parameters,
    // are what remain.
    effect->setPreset("generic");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Using Standard Reverb!\nUsing Standard Reverb!\n");
    EXPECT_EQ(effectInt(*effect, AL_EFFECT_TYPE), AL_EFFECT_REVERB);
    EXPECT_FLOAT_EQ(effectFloat(*effect, AL_REVERB_DENSITY), 1.0f);
    EXPECT_FLOAT_EQ(effectFloat(*effect, AL_REVERB_GAIN), 0.3162f);
    EXPECT_FLOAT_EQ(effectFloat(*effect, AL_REVERB_DECAY_TIME), 1.49f);
    EXPECT_FLOAT_EQ(effectFloat(*effect, AL_REVERB_LATE_REVERB_GAIN), 1.2589f);
    EXPECT_EQ(effectInt(*effect, AL_REVERB_DECAY_HFLIMIT), 1);
}

TEST_F(SoundEffectTest, WithoutADeviceEffectsAreEmptyAndPresetsRefused)
{
    // With the device terminated, createSoundEffect still returns an object, but it logs the
    // missing EFX error and its ids are 0.
    g_sounds.terminate();
    const SoundEffectPtr effect = g_sounds.createSoundEffect();
    EXPECT_TRUE(logged(Fw::LogError, "unable to locate OpenAl EFX extension"));
    EXPECT_EQ(effect->getEffectId(), 0u);
    EXPECT_EQ(effect->getEffectSlotId(), 0u);

    g_logger.clearHistory();
    testing::internal::CaptureStdout();
    // Applying a preset now prints no reverb line and logs one error instead.
    effect->setPreset("generic");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(loggedAt(Fw::LogError).size(), 1u);
}

} // namespace
