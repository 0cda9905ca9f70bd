#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script/luaobject.h"

// A reverb that sources can send to: one EFX effect loaded into one auxiliary effect slot.
// Scripts pick its character by preset name. Made and used on the logic task.
class SoundEffect : public LuaObject
{
public:
    // Generates the effect and its slot on the device (an ALCdevice); failures are logged and
    // leave both ids 0.
    explicit SoundEffect(void* device);
    ~SoundEffect() override;

    // Loads the named reverb preset ("generic", "spaceStationCupboard", ...); an unknown name
    // is logged and changes nothing.
    void setPreset(const std::string& name);

    uint32_t getEffectId() const { return m_effectId; }
    uint32_t getEffectSlotId() const { return m_effectSlotId; }

    // The names of the reverb presets, sorted.
    static std::vector<std::string> presetNames();
    // Whether the OpenAL implementation offers the EAX reverb (it needs a current context).
    static bool isEaxReverbAvailable();
    // Makes the EAX reverb look absent, so the standard reverb is used; for checking that path
    // on an implementation that has both.
    static void hideEaxReverb(bool hidden);

private:
    struct Properties;
    void initReverb(const Properties& properties);

    void* m_device;
    uint32_t m_effectSlotId = 0;
    uint32_t m_effectId = 0;
};

using SoundEffectPtr = std::shared_ptr<SoundEffect>;
