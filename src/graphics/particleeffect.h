#pragma once

#include <memory>
#include <string>
#include <vector>

#include "graphics/particlesystem.h"
#include "script/luaobject.h"

class WYMLNode;
class ParticleEffect;

// A named recipe of particle systems: an "Effect" node of a particle description, kept as a copy
// from which every created effect builds its systems.
class ParticleEffectType : public LuaObject
{
public:
    void load(const std::shared_ptr<WYMLNode>& node);
    // A new running effect built from this type (not registered with the manager).
    std::shared_ptr<ParticleEffect> create();

    const std::string& getName() const { return m_name; }
    const std::string& getDescription() const { return m_description; }
    const std::shared_ptr<WYMLNode>& getNode() const { return m_node; }

private:
    std::string m_name;
    std::string m_description;
    std::shared_ptr<WYMLNode> m_node;
};

using ParticleEffectTypePtr = std::shared_ptr<ParticleEffectType>;

class ParticleEffect
{
public:
    // Builds the systems of the type; throws "effect type not found" without one.
    void load(const ParticleEffectTypePtr& effectType);
    void render() const;

    std::vector<ParticleSystemPtr> systems;
    ParticleEffectTypePtr effectType;
};

using ParticleEffectPtr = std::shared_ptr<ParticleEffect>;
