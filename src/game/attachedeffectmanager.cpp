/*
 * Keeps the attached-effect templates by id and hands out clones of them. Registration refuses an
 * id already taken. A thing template is stored with its category clamped and is checked against
 * the loaded thing types only when getById fetches it. An image template must name an existing
 * file at registration. getInstance skips the registry and builds an effect straight from a thing
 * type.
 */
#include "game/attachedeffectmanager.h"

#include "assets/thingtypemanager.h"
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "game/attachedeffect.h"

AttachedEffectManager g_attachedEffects;

namespace {

// True only when the last dot comes after the last slash and the rest is exactly "png", case
// included: "fx/glow.png" passes, while "fx.d/glow" and "glow.PNG" do not.
bool hasPngType(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    return path.compare(dot + 1, std::string::npos, "png") == 0;
}

} // namespace

AttachedEffectPtr AttachedEffectManager::getInstance(uint16_t thingId, uint16_t category) const
{
    return AttachedEffect::create(thingId, category);
}

AttachedEffectPtr AttachedEffectManager::registerByThing(uint16_t id, const std::string& name, uint16_t thingId,
                                                         uint16_t category)
{
    if (m_effects.contains(id)) {
        g_logger.error("AttachedEffectManager::registerByThing({}, {}): has already been registered.", id, name);
        return nullptr;
    }
    // A category of 4 or more is stored as 4, the value a default-built effect also holds.
    auto effect = std::make_shared<AttachedEffect>(thingId, static_cast<uint8_t>(category < 4 ? category : 4));
    effect->setId(id);
    effect->setName(name);
    m_effects.emplace(id, effect);
    return effect;
}

AttachedEffectPtr AttachedEffectManager::registerByImage(uint16_t id, const std::string& name, const std::string& path,
                                                         bool smooth)
{
    if (m_effects.contains(id)) {
        g_logger.error("AttachedEffectManager::registerByImage({}, {}): has already been registered.", id, name);
        return nullptr;
    }
    // The resolved path, with ".png" added when needed, serves only the existence check; the
    // template keeps the path exactly as the caller gave it.
    std::string file = g_resources.resolvePath(path);
    if (!hasPngType(file))
        file += ".png";
    if (!g_resources.fileExists(file)) {
        g_logger.error("AttachedEffectManager::registerByImage({}, {}): Texture({}) not found.", id, name, path);
        return nullptr;
    }
    auto effect = std::make_shared<AttachedEffect>();
    effect->setId(id);
    effect->setName(name);
    effect->setImagePath(path, smooth);
    m_effects.emplace(id, effect);
    return effect;
}

AttachedEffectPtr AttachedEffectManager::getById(uint16_t id) const
{
    const auto it = m_effects.find(id);
    if (it == m_effects.end()) {
        g_logger.error("AttachedEffectManager::getById({}): not found.", id);
        return nullptr;
    }
    const AttachedEffectPtr& effect = it->second;
    // Id 0 skips the check, so image templates always pass. A template that fails is still kept
    // and fails again on every fetch.
    if (effect->getThingId() > 0) {
        const uint8_t category = effect->getThingCategory();
        if (category >= ThingLastCategory ||
            effect->getThingId() >= g_things.getThingTypes(static_cast<ThingCategory>(category)).size()) {
            g_logger.error("AttachedEffectManager::getById({}): invalid thing with id {}.", id, effect->getThingId());
            return nullptr;
        }
    }
    // Callers get a clone, so changes to a returned effect's own settings never reach the stored
    // template.
    return effect->clone();
}
