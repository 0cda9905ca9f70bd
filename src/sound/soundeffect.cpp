/*
 * Drives one OpenAL EFX reverb. The constructor fetches the EFX entry points into file-wide
 * pointers and creates one effect and one auxiliary slot. setPreset looks up a named preset, and
 * initReverb writes its values into the effect and attaches the effect to the slot, so sources
 * sending to the slot hear it. Either id stays 0 when the extension, an entry point or the
 * generation fails, and setPreset and the destructor check for that.
 */
#include "sound/soundeffect.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include <AL/efx.h>

#include "core/logger.h"
#include "sound/openal.h"
#include "sound/reverbpresets.h"

// Carries the preset values that initReverb applies.
struct SoundEffect::Properties
{
    EFXEAXREVERBPROPERTIES values;
};

namespace {

// The EFX functions, fetched by name when an effect is made and shared by every effect.
LPALGENEFFECTS alGenEffects;
LPALDELETEEFFECTS alDeleteEffects;
LPALISEFFECT alIsEffect;
LPALEFFECTI alEffecti;
LPALEFFECTIV alEffectiv;
LPALEFFECTF alEffectf;
LPALEFFECTFV alEffectfv;
LPALGETEFFECTI alGetEffecti;
LPALGETEFFECTIV alGetEffectiv;
LPALGETEFFECTF alGetEffectf;
LPALGETEFFECTFV alGetEffectfv;
LPALGENAUXILIARYEFFECTSLOTS alGenAuxiliaryEffectSlots;
LPALDELETEAUXILIARYEFFECTSLOTS alDeleteAuxiliaryEffectSlots;
LPALISAUXILIARYEFFECTSLOT alIsAuxiliaryEffectSlot;
LPALAUXILIARYEFFECTSLOTI alAuxiliaryEffectSloti;
LPALAUXILIARYEFFECTSLOTIV alAuxiliaryEffectSlotiv;
LPALAUXILIARYEFFECTSLOTF alAuxiliaryEffectSlotf;
LPALAUXILIARYEFFECTSLOTFV alAuxiliaryEffectSlotfv;
LPALGETAUXILIARYEFFECTSLOTI alGetAuxiliaryEffectSloti;
LPALGETAUXILIARYEFFECTSLOTIV alGetAuxiliaryEffectSlotiv;
LPALGETAUXILIARYEFFECTSLOTF alGetAuxiliaryEffectSlotf;
LPALGETAUXILIARYEFFECTSLOTFV alGetAuxiliaryEffectSlotfv;

// Casts whatever alGetProcAddress returns to the pointer type; a null result is logged and leaves
// the pointer null.
template<typename F> bool fetch(const char* name, F& function)
{
    function = reinterpret_cast<F>(alGetProcAddress(name));
    if (!function)
        g_logger.error("Failed to Load Proc Address during SoundEffect ctor for preset : {}", name);
    return function != nullptr;
}

// Runs on every construction and overwrites each pointer, so the last effect made decides what all
// effects call.
void fetchEntryPoints()
{
    fetch("alGenEffects", alGenEffects);
    fetch("alDeleteEffects", alDeleteEffects);
    fetch("alIsEffect", alIsEffect);
    fetch("alEffecti", alEffecti);
    fetch("alEffectiv", alEffectiv);
    fetch("alEffectf", alEffectf);
    fetch("alEffectfv", alEffectfv);
    fetch("alGetEffecti", alGetEffecti);
    fetch("alGetEffectiv", alGetEffectiv);
    fetch("alGetEffectf", alGetEffectf);
    fetch("alGetEffectfv", alGetEffectfv);
    fetch("alGenAuxiliaryEffectSlots", alGenAuxiliaryEffectSlots);
    fetch("alDeleteAuxiliaryEffectSlots", alDeleteAuxiliaryEffectSlots);
    fetch("alIsAuxiliaryEffectSlot", alIsAuxiliaryEffectSlot);
    fetch("alAuxiliaryEffectSloti", alAuxiliaryEffectSloti);
    fetch("alAuxiliaryEffectSlotiv", alAuxiliaryEffectSlotiv);
    fetch("alAuxiliaryEffectSlotf", alAuxiliaryEffectSlotf);
    fetch("alAuxiliaryEffectSlotfv", alAuxiliaryEffectSlotfv);
    fetch("alGetAuxiliaryEffectSloti", alGetAuxiliaryEffectSloti);
    fetch("alGetAuxiliaryEffectSlotiv", alGetAuxiliaryEffectSlotiv);
    fetch("alGetAuxiliaryEffectSlotf", alGetAuxiliaryEffectSlotf);
    fetch("alGetAuxiliaryEffectSlotfv", alGetAuxiliaryEffectSlotfv);
}

// What loading a reverb calls; without all of it a preset cannot be applied.
bool canLoadReverb() { return alEffecti && alEffectf && alEffectfv && alAuxiliaryEffectSloti; }

// Set through hideEaxReverb; while it is true, initReverb takes the standard reverb path even
// where EAX reverb exists.
bool s_eaxHidden = false;

} // namespace

SoundEffect::SoundEffect(void* device) : m_device(device)
{
    fetchEntryPoints();
    // Without the extension no ids are generated, and the effect does nothing.
    if (!alcIsExtensionPresent(static_cast<ALCdevice*>(m_device), "ALC_EXT_EFX")) {
        g_logger.error("unable to locate OpenAl EFX extension");
        return;
    }
    // Only these four are required here; the setter functions are checked later, in canLoadReverb.
    if (!alGenEffects || !alGenAuxiliaryEffectSlots || !alDeleteEffects || !alDeleteAuxiliaryEffectSlots) {
        g_logger.error("unable to load OpenAl EFX extension");
        return;
    }

    // Clears earlier errors so the check after both generations reads only theirs.
    alGetError();
    ALuint effect = 0;
    ALuint slot = 0;
    alGenEffects(1, &effect);
    alGenAuxiliaryEffectSlots(1, &slot);
    if (alGetError() != AL_NO_ERROR) {
        g_logger.error("Failed to generate effects or slots");
        // Whichever of the two did come into being goes again.
        if (effect != 0 && alIsEffect && alIsEffect(effect))
            alDeleteEffects(1, &effect);
        if (slot != 0 && alIsAuxiliaryEffectSlot && alIsAuxiliaryEffectSlot(slot))
            alDeleteAuxiliaryEffectSlots(1, &slot);
        // Clears any error the cleanup raised so it does not reach the next caller's check.
        alGetError();
        return;
    }
    m_effectId = effect;
    m_effectSlotId = slot;
}

SoundEffect::~SoundEffect()
{
    if (m_effectId != 0) {
        // Each deletion clears errors first so its check reports only that deletion; the effect
        // goes before the slot.
        alGetError();
        const ALuint effect = m_effectId;
        alDeleteEffects(1, &effect);
        if (const ALenum error = alGetError(); error != AL_NO_ERROR)
            g_logger.error("error while deleting sound effect: {}", openal::errorText(error));
    }
    if (m_effectSlotId != 0) {
        alGetError();
        const ALuint slot = m_effectSlotId;
        alDeleteAuxiliaryEffectSlots(1, &slot);
        if (const ALenum error = alGetError(); error != AL_NO_ERROR)
            g_logger.error("error while deleting sound aux effect slot: {}", openal::errorText(error));
    }
}

void SoundEffect::setPreset(const std::string& name)
{
    const auto& presets = reverbPresets();
    const auto it = presets.find(name);
    // An unknown name, e.g. a misspelt one, logs and leaves the current reverb as it was.
    if (it == presets.end()) {
        g_logger.error("Failed to find preset: {}", name);
        return;
    }
    // A known name still fails when construction produced no effect or a setter entry point is
    // missing.
    if (m_effectId == 0 || !canLoadReverb()) {
        g_logger.error("unable to apply preset {}: no OpenAL EFX effect", name);
        return;
    }
    initReverb(Properties{it->second});
}

void SoundEffect::initReverb(const Properties& properties)
{
    const EFXEAXREVERBPROPERTIES& p = properties.values;
    const ALuint effect = m_effectId;
    // EAX reverb takes every preset field. The standard path below sets only the fields
    // AL_EFFECT_REVERB defines and drops the low-frequency, pan, echo and modulation values.
    if (isEaxReverbAvailable()) {
        std::puts("Using EAX Reverb!");
        // The type is set first because setting AL_EFFECT_TYPE resets the effect's parameters to
        // that type's defaults, and the parameter names below are valid only for that type.
        alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        alEffectf(effect, AL_EAXREVERB_DENSITY, p.flDensity);
        alEffectf(effect, AL_EAXREVERB_DIFFUSION, p.flDiffusion);
        alEffectf(effect, AL_EAXREVERB_GAIN, p.flGain);
        alEffectf(effect, AL_EAXREVERB_GAINHF, p.flGainHF);
        alEffectf(effect, AL_EAXREVERB_GAINLF, p.flGainLF);
        alEffectf(effect, AL_EAXREVERB_DECAY_TIME, p.flDecayTime);
        alEffectf(effect, AL_EAXREVERB_DECAY_HFRATIO, p.flDecayHFRatio);
        alEffectf(effect, AL_EAXREVERB_DECAY_LFRATIO, p.flDecayLFRatio);
        alEffectf(effect, AL_EAXREVERB_REFLECTIONS_GAIN, p.flReflectionsGain);
        alEffectf(effect, AL_EAXREVERB_REFLECTIONS_DELAY, p.flReflectionsDelay);
        alEffectfv(effect, AL_EAXREVERB_REFLECTIONS_PAN, p.flReflectionsPan);
        alEffectf(effect, AL_EAXREVERB_LATE_REVERB_GAIN, p.flLateReverbGain);
        alEffectf(effect, AL_EAXREVERB_LATE_REVERB_DELAY, p.flLateReverbDelay);
        alEffectfv(effect, AL_EAXREVERB_LATE_REVERB_PAN, p.flLateReverbPan);
        alEffectf(effect, AL_EAXREVERB_ECHO_TIME, p.flEchoTime);
        alEffectf(effect, AL_EAXREVERB_ECHO_DEPTH, p.flEchoDepth);
        alEffectf(effect, AL_EAXREVERB_MODULATION_TIME, p.flModulationTime);
        alEffectf(effect, AL_EAXREVERB_MODULATION_DEPTH, p.flModulationDepth);
        alEffectf(effect, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, p.flAirAbsorptionGainHF);
        alEffectf(effect, AL_EAXREVERB_HFREFERENCE, p.flHFReference);
        alEffectf(effect, AL_EAXREVERB_LFREFERENCE, p.flLFReference);
        alEffectf(effect, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, p.flRoomRolloffFactor);
        alEffecti(effect, AL_EAXREVERB_DECAY_HFLIMIT, p.iDecayHFLimit);
    } else {
        std::puts("Using Standard Reverb!");
        alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
        alEffectf(effect, AL_REVERB_DENSITY, p.flDensity);
        alEffectf(effect, AL_REVERB_DIFFUSION, p.flDiffusion);
        alEffectf(effect, AL_REVERB_GAIN, p.flGain);
        alEffectf(effect, AL_REVERB_GAINHF, p.flGainHF);
        alEffectf(effect, AL_REVERB_DECAY_TIME, p.flDecayTime);
        alEffectf(effect, AL_REVERB_DECAY_HFRATIO, p.flDecayHFRatio);
        alEffectf(effect, AL_REVERB_REFLECTIONS_GAIN, p.flReflectionsGain);
        alEffectf(effect, AL_REVERB_REFLECTIONS_DELAY, p.flReflectionsDelay);
        alEffectf(effect, AL_REVERB_LATE_REVERB_GAIN, p.flLateReverbGain);
        alEffectf(effect, AL_REVERB_LATE_REVERB_DELAY, p.flLateReverbDelay);
        alEffectf(effect, AL_REVERB_AIR_ABSORPTION_GAINHF, p.flAirAbsorptionGainHF);
        alEffectf(effect, AL_REVERB_ROOM_ROLLOFF_FACTOR, p.flRoomRolloffFactor);
        alEffecti(effect, AL_REVERB_DECAY_HFLIMIT, p.iDecayHFLimit);
    }
    // Sources already sending to the slot hear the new reverb at once.
    alAuxiliaryEffectSloti(m_effectSlotId, AL_EFFECTSLOT_EFFECT, static_cast<ALint>(effect));
}

// Static, so it lists the presets without needing an effect or a device.
std::vector<std::string> SoundEffect::presetNames()
{
    std::vector<std::string> names;
    // The hash map iterates in no set order, hence the sort.
    for (const auto& [name, properties] : reverbPresets())
        names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

// alGetEnumValue yields 0 for a name the implementation does not know, so an unknown EAX reverb
// enum selects the standard reverb.
bool SoundEffect::isEaxReverbAvailable() { return !s_eaxHidden && alGetEnumValue("AL_EFFECT_EAXREVERB") != 0; }

// Affects every SoundEffect, but only calls to initReverb made after it.
void SoundEffect::hideEaxReverb(bool hidden) { s_eaxHidden = hidden; }
