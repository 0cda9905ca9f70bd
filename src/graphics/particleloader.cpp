/*
 * Reads particle descriptions. Each reader walks the children of its node, matching tags, and
 * bounds every number it takes. importParticle parses a file and importParticleDocument stores its
 * Particle and Effect types in the manager. An Effect keeps only a copy of its node, so its
 * systems, emitters and affectors are built by ParticleEffect::load each time an effect is
 * created. Emitters look up their particle type by name at that moment, so a Particle type needs
 * to be imported only by the time the effect is created.
 */
#include "core/logger.h"
#include "core/resourcemanager.h"
#include "core/stdext/cast.h"
#include "core/stdext/exception.h"
#include "core/stdext/string.h"
#include "core/wyml/wymldocument.h"
#include "graphics/particleaffector.h"
#include "graphics/particleeffect.h"
#include "graphics/particleemitter.h"
#include "graphics/particlemanager.h"
#include "graphics/particlerandom.h"
#include "graphics/particlesystem.h"
#include "graphics/particletexture.h"
#include "graphics/particletype.h"

namespace {

// Every number of a particle file is bounded where it is read: sizes, counts and positions
// are turned into ints and multiplied with each other when particles are made.
constexpr float MaxMagnitude = 1e6f;
constexpr int MaxExtent = 4096;
constexpr int MaxPosition = 1000000;
constexpr float MaxBurstRate = 1000.f; // bursts per second
constexpr int MaxBurstCount = 1000;    // particles per burst
constexpr float MaxSizeMultiplier = 100.f;

// Every float of a description passes through valueInRange with these bounds; angles are written
// in degrees and held in radians.
float readFloat(const WYMLNodePtr& node) { return node->valueInRange<float>(-MaxMagnitude, MaxMagnitude); }
float readAngle(const WYMLNodePtr& node) { return degreesToRadians(readFloat(node)); }
Size readSize(const WYMLNodePtr& node) { return node->pairInRange<Size>(0, MaxExtent); }
Point readPosition(const WYMLNodePtr& node) { return node->pairInRange<Point>(-MaxPosition, MaxPosition); }

// Reads "<key>" into both ends of a range, and "min-<key>" / "max-<key>" into one end each.
bool readRange(const WYMLNodePtr& node, std::string_view key, float& low, float& high,
               float (*read)(const WYMLNodePtr&) = readFloat)
{
    // The length test ensures the tag is exactly the prefix plus the key: for key "delay",
    // "min-delay" (9 = 5 + 4) matches, while "min-xdelay" does not. A later key overrides an
    // earlier one, so "velocity" followed by "max-velocity" sets both ends and then raises the
    // top.
    const std::string& tag = node->tag();
    if (tag == key)
        low = high = read(node);
    else if (tag.size() == key.size() + 4 && tag.starts_with("min-") && tag.ends_with(key))
        low = read(node);
    else if (tag.size() == key.size() + 4 && tag.starts_with("max-") && tag.ends_with(key))
        high = read(node);
    else
        return false;
    // True tells a chain of calls joined by || to stop at the first key that matched.
    return true;
}

} // namespace

void ParticleType::load(const WYMLNodePtr& node)
{
    for (const WYMLNodePtr& child : node->children()) {
        const std::string& tag = child->tag();
        if (tag == "name")
            name = child->value<std::string>();
        else if (tag == "colors")
            colors = stdext::split_colors(child->value<std::string>(), " ");
        else if (tag == "colors-stops") {
            // Cleared first, so a repeated key replaces the stops instead of adding to them.
            colorsStops.clear();
            for (const std::string& stop : stdext::split(child->value<std::string>(), " "))
                colorsStops.push_back(stdext::checked_cast<float>(stop));
            // Written as a negated range test so that NaN, which fails every comparison, is
            // rejected too.
            for (const float stop : colorsStops)
                if (!(stop >= -MaxMagnitude && stop <= MaxMagnitude))
                    throw WYMLException(child,
                                        fmt::format("'colors-stops' holds {} but each stop must lie within {} and {}",
                                                    stop, -MaxMagnitude, MaxMagnitude));
        } else if (tag == "texture") {
            loadParticleTexture(*this, child->value<std::string>());
        } else if (tag == "composition-mode") {
            // An unknown mode name leaves the previous composition mode in place.
            const std::string mode = child->value<std::string>();
            if (mode == "normal")
                compositionMode = 0;
            else if (mode == "multiply")
                compositionMode = 1;
            else if (mode == "addition")
                compositionMode = 2;
        } else if (tag == "size")
            startSize = finalSize = readSize(child);
        else if (tag == "start-size")
            startSize = readSize(child);
        else if (tag == "final-size")
            finalSize = readSize(child);
        else if (tag == "random-size-multiplier") {
            // The first number is the smallest multiplier and the second the largest.
            const PointF multipliers = child->pairInRange<PointF>(0.f, MaxSizeMultiplier);
            minSizeMultiplier = multipliers.x;
            maxSizeMultiplier = multipliers.y;
        } else if (tag == "ignore-physics-after")
            ignorePhysicsAfter = readFloat(child);
        else {
            // Each call returns false on a tag it does not own, so a tag is offered to each range
            // in turn and an unknown tag is ignored.
            readRange(child, "position-radius", minPositionRadius, maxPositionRadius) ||
                readRange(child, "position-angle", minPositionAngle, maxPositionAngle, readAngle) ||
                readRange(child, "velocity", minVelocity, maxVelocity) ||
                readRange(child, "velocity-angle", minVelocityAngle, maxVelocityAngle, readAngle) ||
                readRange(child, "acceleration", minAcceleration, maxAcceleration) ||
                readRange(child, "acceleration-angle", minAccelerationAngle, maxAccelerationAngle, readAngle) ||
                readRange(child, "duration", minDuration, maxDuration);
        }
    }
    // Run after all children, so the colours and their stops may appear in any order.
    finishColors();
}

void ParticleAffector::load(const WYMLNodePtr& node)
{
    // Without keys, the delay is 0 and the duration is -1, which the affector treats as acting for
    // ever.
    float minDelay = 0.f, maxDelay = 0.f;
    float minDuration = -1.f, maxDuration = -1.f;
    for (const WYMLNodePtr& child : node->children()) {
        readRange(child, "delay", minDelay, maxDelay) || readRange(child, "duration", minDuration, maxDuration);
    }
    // Both values are drawn once, here, so each created effect gets its own delay and duration.
    delay = randomRange(minDelay, maxDelay);
    duration = randomRange(minDuration, maxDuration);
}

void GravityAffector::load(const WYMLNodePtr& node)
{
    ParticleAffector::load(node);
    // Defaults are restored before reading, so a second load of the same object does not keep
    // values from the first.
    angle = degreesToRadians(270.f);
    gravity = 9.8f;
    for (const WYMLNodePtr& child : node->children()) {
        if (child->tag() == "angle")
            angle = readAngle(child);
        else if (child->tag() == "gravity")
            gravity = readFloat(child);
    }
}

void AttractionAffector::load(const WYMLNodePtr& node)
{
    ParticleAffector::load(node);
    acceleration = 32.f;
    reduction = 0.f;
    repelish = false;
    for (const WYMLNodePtr& child : node->children()) {
        const std::string& tag = child->tag();
        if (tag == "position")
            position = readPosition(child);
        else if (tag == "acceleration")
            acceleration = readFloat(child);
        else if (tag == "velocity-reduction-percent")
            reduction = readFloat(child);
        else if (tag == "repelish")
            repelish = child->value<bool>();
    }
}

void ParticleEmitter::load(const WYMLNodePtr& node)
{
    // Keys that are absent keep the member defaults: endless, no delay, one burst per second of 32
    // particles.
    for (const WYMLNodePtr& child : node->children()) {
        const std::string& tag = child->tag();
        if (tag == "position")
            position = readPosition(child);
        else if (tag == "duration")
            duration = readFloat(child);
        else if (tag == "delay")
            delay = readFloat(child);
        else if (tag == "burst-rate")
            burstRate = child->valueInRange<float>(0.f, MaxBurstRate);
        else if (tag == "burst-count")
            burstCount = child->valueInRange<int>(0, MaxBurstCount);
        else if (tag == "particle-type")
            particleType = g_particles.getParticleType(child->value<std::string>());
    }
    // The lookup returns null for an unknown name; the throw carries up through
    // ParticleEffect::load to createEffect, which logs the failure.
    if (!particleType)
        throw stdext::exception("emitter didn't provide a valid particle type");
}

void ParticleSystem::load(const WYMLNodePtr& node)
{
    for (const WYMLNodePtr& child : node->children()) {
        const std::string& tag = child->tag();
        // Children with other tags, including affector kinds that are not listed, are skipped.
        if (tag == "Emitter") {
            auto emitter = std::make_shared<ParticleEmitter>();
            emitter->load(child);
            emitters.push_back(std::move(emitter));
        } else if (tag == "GravityAffector" || tag == "AttractionAffector") {
            ParticleAffectorPtr affector;
            if (tag == "GravityAffector")
                affector = std::make_shared<GravityAffector>();
            else
                affector = std::make_shared<AttractionAffector>();
            // Loaded before it is stored, so a throw leaves no half-read affector in the system.
            affector->load(child);
            affectors.push_back(std::move(affector));
        }
    }
}

void ParticleEffectType::load(const WYMLNodePtr& node)
{
    // A missing name or description gives an empty string.
    m_name = node->childValue<std::string>("name", "");
    m_description = node->childValue<std::string>("description", "");
    // A copy, so the type does not depend on the parsed document staying alive or unchanged.
    m_node = node->clone();
}

void ParticleEffect::load(const ParticleEffectTypePtr& type)
{
    // Only a missing type is reported here; errors while building systems propagate from the loads
    // below.
    if (!type)
        throw stdext::exception("effect type not found");
    // Only children tagged "System" make systems; name, description and anything else are skipped.
    for (const WYMLNodePtr& child : type->getNode()->children()) {
        if (child->tag() != "System")
            continue;
        auto system = std::make_shared<ParticleSystem>();
        system->load(child);
        systems.push_back(std::move(system));
    }
    // Set only after every system loaded, so an effect whose load threw has no type.
    effectType = type;
}

void ParticleManager::importParticleDocument(const WYMLDocumentPtr& doc)
{
    // A file without either kind of node is an error rather than an import that adds nothing.
    if (!doc->get("Effect") && !doc->get("Particle"))
        throw stdext::exception("it holds no Effect and no Particle");
    for (const WYMLNodePtr& node : doc->children()) {
        if (node->tag() == "Effect") {
            auto type = std::make_shared<ParticleEffectType>();
            type->load(node);
            // The maps are keyed by name, so a type with a name that is already registered
            // replaces the earlier one.
            addEffectType(type);
        } else if (node->tag() == "Particle") {
            auto type = std::make_shared<ParticleType>();
            type->load(node);
            addParticleType(type);
        }
    }
}

bool ParticleManager::importParticle(std::string file)
{
    // The extension is appended only when the file does not already have it, so "fire" and
    // "fire.wyps" read the same file.
    if (!g_resources.isFileType(file, "wyps"))
        file += ".wyps";
    try {
        importParticleDocument(WYMLDocument::parseFile(file));
        return true;
    } catch (const std::exception& e) {
        g_logger.error("could not load particles file {}: {}", file, e.what());
        return false;
    }
}
