#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/geometry.h"
#include "core/spinlock.h"
#include "script/luaobject.h"

class AttachedEffect;
class AttachableObject;
class LightView;
class ParticleEffect;
class UIWidget;
using AttachedEffectPtr = std::shared_ptr<AttachedEffect>;
using AttachableObjectPtr = std::shared_ptr<AttachableObject>;
using ParticleEffectPtr = std::shared_ptr<ParticleEffect>;
using UIWidgetPtr = std::shared_ptr<UIWidget>;

// Anything on the map that carries decorations: attached effects, particle effects and widgets.
// Raises "onAttach"/"onDetach" on effects and "onAttached"/"onDetached" on widgets, with the
// owner as argument.
//
// Threads: attaching, detaching and the events run on the logic task. Drawing runs on the
// draw-pool tasks, several at once: it walks the effect list under the object's effect lock and
// a snapshot of the particle list taken under the block's lock (the logic task replaces a list
// rather than changing it in place, so its own walks need no lock), and hands the detach of
// finished effects to the logic task.
class AttachableObject : public LuaObject
{
public:
    using EffectList = std::vector<AttachedEffectPtr>;
    using ParticleList = std::vector<ParticleEffectPtr>;

    AttachableObject() = default;
    // The copy starts without attachments of its own (see copyAttachmentsFrom).
    AttachableObject(const AttachableObject& other) : LuaObject(other), m_ownerHidden(other.m_ownerHidden.load()) { }
    AttachableObject& operator=(const AttachableObject&) = delete;
    ~AttachableObject() override;

    virtual bool isTile() const { return false; }
    virtual bool isThing() const { return false; }
    // Hooks of derived kinds: at the start of attachEffect, in the event that follows it, and
    // when an effect is removed.
    virtual void onStartAttachEffect(const AttachedEffectPtr&) { }
    virtual void onDispatcherAttachEffect(const AttachedEffectPtr&) { }
    virtual void onStartDetachEffect(const AttachedEffectPtr&) { }

    // --- attached effects ---
    EffectList getAttachedEffects() const;
    bool hasAttachedEffects() const;
    void attachEffect(const AttachedEffectPtr& effect);
    bool detachEffect(const AttachedEffectPtr& effect);
    bool detachEffectById(uint16_t id);
    AttachedEffectPtr getAttachedEffectById(uint16_t id) const;
    void clearAttachedEffects(bool ignoreLuaEvent = false);
    void clearTemporaryAttachedEffects();
    // Whether the object has or had attachments of any kind (or their bookkeeping).
    bool hasAttachmentState() const
    {
        return m_data.load(std::memory_order_acquire) != nullptr || m_effects ||
               m_effectCount.load(std::memory_order_relaxed) != 0 || m_ownerHidden.load(std::memory_order_relaxed) != 0;
    }
    // Whether an attached effect hides the owner.
    bool isOwnerHidden() const { return m_ownerHidden.load(std::memory_order_relaxed) > 0; }

    // --- particle effects ---
    void attachParticleEffect(const std::string& name);
    bool detachParticleEffectByName(const std::string& name);
    void clearAttachedParticlesEffect();
    ParticleList getAttachedParticleEffects() const;

    // --- widgets (logic task) ---
    std::vector<UIWidgetPtr> getAttachedWidgets() const;
    void attachWidget(const UIWidgetPtr& widget);
    bool detachWidget(const UIWidgetPtr& widget);
    bool detachWidgetById(const std::string& id);
    UIWidgetPtr getAttachedWidgetById(const std::string& id) const;
    void clearAttachedWidgets(bool callEvent = true);

    // --- drawing (draw-pool tasks) ---
    // Draws the effects of one layer: at `follow` for effects that follow their owner, else at
    // `dest`. A finished effect is handed to the logic task to be detached.
    void drawAttachedEffect(const Point& dest, const Point& follow, LightView* lightView, bool isOnTop);
    // The effects below, then `drawOwner`, then the effects on top, under one take of the lock.
    template<typename DrawOwner>
    void drawWithAttachedEffects(const Point& dest, const Point& follow, LightView* lightView, DrawOwner&& drawOwner)
    {
        if (m_effectCount.load(std::memory_order_relaxed) == 0) {
            drawOwner();
            return;
        }
        std::lock_guard lock(m_effectsLock);
        drawEffectsLocked(dest, follow, lightView, false);
        drawOwner();
        drawEffectsLocked(dest, follow, lightView, true);
    }
    // Draws the particle effects translated to `dest`.
    void drawAttachedParticlesEffect(const Point& dest);

protected:
    // The attachment lists of `other` (the same effect, particle and widget objects) in a block
    // of this object's own.
    void copyAttachmentsFrom(const AttachableObject& other);

private:
    struct Data
    {
        // Guards the particle list pointer and the pending set; the lists it points to never
        // change.
        mutable SpinLock mutex;
        std::shared_ptr<const ParticleList> particles = std::make_shared<ParticleList>();
        // Finished effects whose detach is posted and not yet run.
        std::vector<const AttachedEffect*> pendingDetach;
        // Entries of `particles`, read by drawing without the lock.
        std::atomic<size_t> particleCount{0};
        std::vector<UIWidgetPtr> widgets;
    };

    Data& data();
    std::shared_ptr<const EffectList> effectSnapshot() const;
    void setEffects(EffectList list);
    // Removal steps shared by the detach operations.
    void onDetachEffect(const AttachedEffectPtr& effect, bool callEvent);
    bool detachEffectIf(const std::function<bool(const AttachedEffectPtr&)>& match);
    bool detachWidgetAt(size_t index, bool callEvent);
    // drawAttachedEffect with m_effectsLock held.
    void drawEffectsLocked(const Point& dest, const Point& follow, LightView* lightView, bool isOnTop);

    // Made by the first operation that needs it, on the logic task; drawing reads it through
    // the atomic pointer. Owned by this object.
    std::atomic<Data*> m_data{nullptr};
    std::atomic<uint8_t> m_ownerHidden{0};
    // Entries of m_effects, read without the lock so that drawing an object without effects
    // takes no lock.
    std::atomic<uint16_t> m_effectCount{0};
    // Guards the m_effects pointer; drawing holds it while it walks the list. Kept in the
    // object rather than the data block: drawing reaches it without another cache miss.
    mutable SpinLock m_effectsLock;
    std::shared_ptr<const EffectList> m_effects;
};
