#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <absl/container/flat_hash_map.h>

class AttachedEffect;
using AttachedEffectPtr = std::shared_ptr<AttachedEffect>;

// The attached-effect templates that scripts register (g_attachedEffects), by id. Owners get
// clones. Logic task only.
class AttachedEffectManager
{
public:
    AttachedEffectPtr getInstance(uint16_t thingId, uint16_t category) const;
    // A template showing a thing type, validated only when fetched.
    AttachedEffectPtr registerByThing(uint16_t id, const std::string& name, uint16_t thingId, uint16_t category);
    // A template showing an image; ".png" is appended to a path of another file type.
    AttachedEffectPtr registerByImage(uint16_t id, const std::string& name, const std::string& path, bool smooth);
    // A clone of the template; null, with an error, when there is none or its thing type is missing.
    AttachedEffectPtr getById(uint16_t id) const;
    void remove(uint16_t id) { m_effects.erase(id); }
    void clear() { m_effects.clear(); }

private:
    absl::flat_hash_map<uint16_t, AttachedEffectPtr> m_effects;
};

extern AttachedEffectManager g_attachedEffects;
