/*
 * Keeps three kinds of decorations on a map object: attached effects, particle effects and UI
 * widgets. Effects sit in an immutable shared list held by the object itself. That list is swapped
 * whole by setEffects under m_effectsLock, next to an atomic count that lets drawing skip the lock
 * when there are none. Particles, widgets and the set of pending detaches live in a Data block
 * that is made on first need and reached through an atomic pointer. Logic-task calls copy a
 * snapshot, change the copy, swap it in, and then run the detach hooks and Lua events. Draw tasks
 * walk the effect list under the lock and post finished effects back to the dispatcher to be
 * detached.
 */
#include "game/attachableobject.h"

#include <algorithm>

#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "game/attachedeffect.h"
#include "game/client.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/particleeffect.h"
#include "graphics/particlemanager.h"
#include "map/map.h"
#include "script/luavaluecasts.h"
#include "ui/uiwidget.h"

namespace {

// Name under which attachWidget registers the widget destroy callback and detachWidgetAt removes
// it; both must use the same name for the removal to find the callback.
constexpr const char* WIDGET_DESTROY_CALLBACK = "attached-widget-destroy";

} // namespace

// Effects are cleared with Lua events suppressed, then particles and widgets are cleared without
// onDetached events. The block is deleted last because those clear calls read it.
AttachableObject::~AttachableObject()
{
    // No other owner is left to draw the object, so the list is read without its lock: most
    // objects never had an effect.
    if (m_effects)
        clearAttachedEffects(true);
    Data* block = m_data.load(std::memory_order_acquire);
    // Without a block no particle or widget was ever attached, so nothing else is left to release.
    if (!block)
        return;
    clearAttachedParticlesEffect();
    clearAttachedWidgets(false);
    delete block;
}

// Returns the Data block, creating it on first use; callers may get here from the logic task or a
// draw task.
AttachableObject::Data& AttachableObject::data()
{
    Data* block = m_data.load(std::memory_order_acquire);
    if (block)
        return *block;
    // A draw task that sees a finished effect may get here at the same time as the logic task.
    auto* fresh = new Data;
    // On a lost race compare_exchange_strong writes the winner's pointer into `block`, so the
    // local block is discarded and the winner's is returned; exactly one block is ever published.
    if (m_data.compare_exchange_strong(block, fresh, std::memory_order_acq_rel))
        return *fresh;
    delete fresh;
    return *block;
}

// A copy of the list pointer taken under the lock; callers walk it without the lock because a
// published list is never changed. It is null until the first setEffects.
std::shared_ptr<const AttachableObject::EffectList> AttachableObject::effectSnapshot() const
{
    std::lock_guard lock(m_effectsLock);
    return m_effects;
}

void AttachableObject::setEffects(EffectList list)
{
    // The new list is built before the lock is taken, so the lock is held only for the pointer
    // swap.
    auto fresh = std::make_shared<const EffectList>(std::move(list));
    // m_effectCount is 16 bits, so the size is clamped rather than wrapped: a list of 70000
    // entries stores 65535, which still reads as non-empty.
    const auto count = static_cast<uint16_t>(std::min<size_t>(fresh->size(), UINT16_MAX));
    std::shared_ptr<const EffectList> old;
    {
        std::lock_guard lock(m_effectsLock);
        old = std::exchange(m_effects, std::move(fresh));
        // The count is stored under the same lock as the pointer, so drawing that takes the lock
        // sees both agree.
        m_effectCount.store(count, std::memory_order_relaxed);
    }
    // `old` goes here, outside the lock: releasing it may destroy effects.
}

void AttachableObject::copyAttachmentsFrom(const AttachableObject& other)
{
    // When `other` has no effect list, this object's list is left as it is; when it does, both
    // objects share the same immutable list.
    if (const auto effects = other.effectSnapshot()) {
        std::lock_guard lock(m_effectsLock);
        m_effects = effects;
        m_effectCount.store(other.m_effectCount.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    const Data* source = other.m_data.load(std::memory_order_acquire);
    if (!source)
        return;
    Data& block = data();
    // scoped_lock takes both spinlocks together, so two objects copying from each other cannot
    // each wait on the other's lock.
    std::scoped_lock lock(block.mutex, source->mutex);
    block.particles = source->particles;
    block.particleCount.store(source->particles->size(), std::memory_order_relaxed);
    // The widget vector is copied, so both objects then hold the same widget objects.
    block.widgets = source->widgets;
}

AttachableObject::EffectList AttachableObject::getAttachedEffects() const
{
    const auto snapshot = effectSnapshot();
    // Returns a copy, so the caller may change it freely; with no list yet the copy is empty.
    return snapshot ? *snapshot : EffectList();
}

bool AttachableObject::hasAttachedEffects() const
{
    // The count changes with the list, under its lock: no snapshot (a lock and a count change)
    // for the question asked of every tile cleaned.
    return m_effectCount.load(std::memory_order_relaxed) > 0;
}

// Order of steps: the derived hook, the hide count, an optional timed detach, then the list swap.
// The onAttach event is posted, so it runs on a later dispatcher turn after the effect is already
// in the list.
void AttachableObject::attachEffect(const AttachedEffectPtr& effect)
{
    if (!effect)
        return;
    onStartAttachEffect(effect);
    if (effect->isHidingOwner())
        m_ownerHidden.fetch_add(1, std::memory_order_relaxed);

    const auto self = static_self_cast<AttachableObject>();
    // The scheduled lambda holds `self` strongly, so the object lives until the duration ends; if
    // the effect was already removed, detachEffect just returns false.
    if (effect->getDuration() > 0)
        g_dispatcher.scheduleCallback([self, effect] { self->detachEffect(effect); }, effect->getDuration());

    // Copy, append, swap: an effect attached twice appears twice, and each detach removes only the
    // first match.
    EffectList list = getAttachedEffects();
    list.push_back(effect);
    setEffects(std::move(list));

    g_dispatcher.addEvent([self, effect] {
        self->onDispatcherAttachEffect(effect);
        effect->invokeLuaField("onAttach", self->asLuaObject());
    });
}

void AttachableObject::onDetachEffect(const AttachedEffectPtr& effect, bool callEvent)
{
    // The count is only decremented while above zero, so the uint8_t cannot wrap below zero.
    if (effect->isHidingOwner() && m_ownerHidden.load(std::memory_order_relaxed) > 0)
        m_ownerHidden.fetch_sub(1, std::memory_order_relaxed);
    onStartDetachEffect(effect);
    // The destructor detaches without events: the owner cannot be handed out any more.
    if (callEvent)
        effect->invokeLuaField("onDetach", asLuaObject());
}

// Removes the first entry that `match` accepts, by building a new list around it (for [a,b,c] and
// a match on b, [a] plus [c]). It runs the detach steps after the swap and returns false when
// nothing matched.
bool AttachableObject::detachEffectIf(const std::function<bool(const AttachedEffectPtr&)>& match)
{
    const auto snapshot = effectSnapshot();
    if (!snapshot)
        return false;
    const auto it = std::find_if(snapshot->begin(), snapshot->end(), match);
    if (it == snapshot->end())
        return false;
    const AttachedEffectPtr effect = *it;
    EffectList list(snapshot->begin(), it);
    list.insert(list.end(), std::next(it), snapshot->end());
    setEffects(std::move(list));
    onDetachEffect(effect, true);
    return true;
}

bool AttachableObject::detachEffect(const AttachedEffectPtr& effect)
{
    return detachEffectIf([&effect](const AttachedEffectPtr& entry) { return entry == effect; });
}

bool AttachableObject::detachEffectById(uint16_t id)
{
    return detachEffectIf([id](const AttachedEffectPtr& entry) { return entry->getId() == id; });
}

// Linear search returning the first effect with that id, or null.
AttachedEffectPtr AttachableObject::getAttachedEffectById(uint16_t id) const
{
    if (const auto snapshot = effectSnapshot())
        for (const AttachedEffectPtr& effect : *snapshot)
            if (effect->getId() == id)
                return effect;
    return nullptr;
}

// The empty list is swapped in first, then each old effect gets its detach steps. After this,
// m_effects is an empty list rather than null.
void AttachableObject::clearAttachedEffects(bool ignoreLuaEvent)
{
    const auto snapshot = effectSnapshot();
    if (!snapshot || snapshot->empty())
        return;
    setEffects({});
    for (const AttachedEffectPtr& effect : *snapshot)
        onDetachEffect(effect, !ignoreLuaEvent);
}

// Keeps the permanent effects in their order and detaches the others. When every effect is
// permanent, nothing is swapped and no events run.
void AttachableObject::clearTemporaryAttachedEffects()
{
    const auto snapshot = effectSnapshot();
    if (!snapshot)
        return;
    EffectList kept;
    for (const AttachedEffectPtr& effect : *snapshot)
        if (effect->isPermanent())
            kept.push_back(effect);
    if (kept.size() == snapshot->size())
        return;
    setEffects(std::move(kept));
    for (const AttachedEffectPtr& effect : *snapshot)
        if (!effect->isPermanent())
            onDetachEffect(effect, true);
}

void AttachableObject::drawAttachedEffect(const Point& dest, const Point& follow, LightView* lightView, bool isOnTop)
{
    // Lock-free fast path: an object with no effects costs one atomic load per frame.
    if (m_effectCount.load(std::memory_order_relaxed) == 0)
        return;
    // Walked under the lock rather than from a copy of the pointer: the list is drawn every
    // frame and changes seldom, and the logic task's swap waits at most for one walk.
    std::lock_guard lock(m_effectsLock);
    drawEffectsLocked(dest, follow, lightView, isOnTop);
}

// Caller must hold m_effectsLock. Each effect is drawn at `follow` or `dest`, and every finished
// one is posted to the logic task for detaching.
void AttachableObject::drawEffectsLocked(const Point& dest, const Point& follow, LightView* lightView, bool isOnTop)
{
    if (!m_effects)
        return;
    for (const AttachedEffectPtr& effect : *m_effects) {
        effect->draw(effect->isFollowingOwner() ? follow : dest, isOnTop, lightView);
        if (!effect->isFinished())
            continue;
        // One detach per finished effect, however many draw tasks see it.
        Data& block = data();
        {
            std::lock_guard pending(block.mutex);
            // The raw pointer is only a key for "already posted". The posted lambda holds the
            // effect itself, so the pointer stays valid until its entry is erased.
            if (std::find(block.pendingDetach.begin(), block.pendingDetach.end(), effect.get()) !=
                block.pendingDetach.end())
                continue;
            block.pendingDetach.push_back(effect.get());
        }
        g_dispatcher.addEvent([self = static_self_cast<AttachableObject>(), effect] {
            {
                Data& owned = self->data();
                std::lock_guard lock(owned.mutex);
                // The entry is erased before the detach, so if the same effect is attached again
                // it can be posted again when it finishes.
                std::erase(owned.pendingDetach, effect.get());
            }
            self->detachEffect(effect);
        });
    }
}

void AttachableObject::attachParticleEffect(const std::string& name)
{
    // An unknown name yields null, and the call then does nothing.
    ParticleEffectPtr effect = g_particles.createEffect(name);
    if (!effect)
        return;
    Data& block = data();
    // A copy of the current list, taken under the block lock, plus the new effect becomes the new
    // list; the pointer and count are then replaced together under the lock.
    auto list = std::make_shared<ParticleList>(getAttachedParticleEffects());
    list->push_back(std::move(effect));
    std::lock_guard lock(block.mutex);
    block.particleCount.store(list->size(), std::memory_order_relaxed);
    block.particles = std::move(list);
}

bool AttachableObject::detachParticleEffectByName(const std::string& name)
{
    // Returns early so that a miss does not create a block.
    if (!m_data.load(std::memory_order_acquire))
        return false;
    ParticleList list = getAttachedParticleEffects();
    // Matches the first effect that has an effectType with that name; effects without a type are
    // skipped.
    const auto it = std::find_if(list.begin(), list.end(), [&name](const ParticleEffectPtr& effect) {
        return effect->effectType && effect->effectType->getName() == name;
    });
    if (it == list.end())
        return false;
    list.erase(it);
    Data& block = data();
    auto fresh = std::make_shared<const ParticleList>(std::move(list));
    std::lock_guard lock(block.mutex);
    block.particleCount.store(fresh->size(), std::memory_order_relaxed);
    block.particles = std::move(fresh);
    return true;
}

void AttachableObject::clearAttachedParticlesEffect()
{
    Data* block = m_data.load(std::memory_order_acquire);
    if (!block)
        return;
    // An empty list rather than null, so drawing can always dereference `particles`.
    auto fresh = std::make_shared<const ParticleList>();
    std::lock_guard lock(block->mutex);
    block->particleCount.store(0, std::memory_order_relaxed);
    block->particles = std::move(fresh);
}

AttachableObject::ParticleList AttachableObject::getAttachedParticleEffects() const
{
    const Data* block = m_data.load(std::memory_order_acquire);
    if (!block)
        return {};
    std::lock_guard lock(block->mutex);
    // Copies the vector under the lock, so the caller gets a stable list of the same effect
    // objects.
    return *block->particles;
}

void AttachableObject::drawAttachedParticlesEffect(const Point& dest)
{
    const Data* block = m_data.load(std::memory_order_acquire);
    // The count is checked without the lock, so objects without particles take no lock.
    if (!block || block->particleCount.load(std::memory_order_relaxed) == 0)
        return;
    std::shared_ptr<const ParticleList> particles;
    {
        // Only the pointer copy happens under the lock; rendering then walks the snapshot without
        // it.
        std::lock_guard lock(block->mutex);
        particles = block->particles;
    }
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (particles->empty() || !pool)
        return;
    // The translation to `dest` is pushed and popped around the renders, so the pool's transform
    // is left as it was.
    pool->pushTransformMatrix();
    pool->translate(static_cast<float>(dest.x), static_cast<float>(dest.y));
    for (const ParticleEffectPtr& effect : *particles)
        effect->render();
    pool->popTransformMatrix();
}

std::vector<UIWidgetPtr> AttachableObject::getAttachedWidgets() const
{
    const Data* block = m_data.load(std::memory_order_acquire);
    // Returns a copy of the vector, or an empty one when there is no block.
    return block ? block->widgets : std::vector<UIWidgetPtr>();
}

// Does nothing for null or a widget this object already holds, and logs and refuses a widget the
// map already tracks. Otherwise it parents the widget to the map widget when there is one,
// registers it with g_map under this owner, fires onAttached, and adds the destroy callback.
void AttachableObject::attachWidget(const UIWidgetPtr& widget)
{
    if (!widget)
        return;
    Data& block = data();
    if (std::find(block.widgets.begin(), block.widgets.end(), widget) != block.widgets.end())
        return;
    if (g_map.hasAttachedWidget(widget)) {
        g_logger.error("Failed to attach widget {}, this widget is already attached to map.", widget->getId());
        return;
    }
    widget->setGameWidget(false);
    if (const std::shared_ptr<MapWidget>& mapWidget = g_client.getMapWidget())
        widget->setParent(mapWidget->asWidget());

    const auto self = static_self_cast<AttachableObject>();
    block.widgets.push_back(widget);
    g_map.addAttachedWidget(widget, self);
    widget->invokeLuaField("onAttached", asLuaObject());

    const std::weak_ptr<AttachableObject> weakSelf = self;
    const std::weak_ptr<UIWidget> weakWidget = widget;
    // Weak pointers, so the callback keeps neither the owner nor the widget alive; it detaches
    // only when both still exist.
    widget->addDestroyCallback(WIDGET_DESTROY_CALLBACK, [weakSelf, weakWidget] {
        const auto owner = weakSelf.lock();
        const auto destroyed = weakWidget.lock();
        if (owner && destroyed)
            owner->detachWidget(destroyed);
    });
}

// `index` must be a valid index into `widgets`; it is not checked. The entry is erased before the
// release so the widget is no longer found here.
bool AttachableObject::detachWidgetAt(size_t index, bool callEvent)
{
    Data& block = data();
    const UIWidgetPtr widget = block.widgets[index];
    block.widgets.erase(block.widgets.begin() + static_cast<std::ptrdiff_t>(index));
    // Once this callback is removed, a later destruction of the widget no longer calls back into
    // this object.
    widget->removeDestroyCallback(WIDGET_DESTROY_CALLBACK);
    // Raised before the release destroys the widget, which drops its script fields.
    if (callEvent)
        widget->invokeLuaField("onDetached", asLuaObject());
    g_map.releaseAttachedWidget(widget);
    return true;
}

bool AttachableObject::detachWidget(const UIWidgetPtr& widget)
{
    Data* block = m_data.load(std::memory_order_acquire);
    if (!block || !widget)
        return false;
    // Compares widget pointers, so only this exact widget matches.
    const auto it = std::find(block->widgets.begin(), block->widgets.end(), widget);
    if (it == block->widgets.end())
        return false;
    return detachWidgetAt(static_cast<size_t>(it - block->widgets.begin()), true);
}

bool AttachableObject::detachWidgetById(const std::string& id)
{
    Data* block = m_data.load(std::memory_order_acquire);
    if (!block)
        return false;
    // The first widget with that id is detached; other widgets with the same id stay.
    const auto it = std::find_if(block->widgets.begin(), block->widgets.end(),
                                 [&id](const UIWidgetPtr& widget) { return widget->getId() == id; });
    if (it == block->widgets.end())
        return false;
    return detachWidgetAt(static_cast<size_t>(it - block->widgets.begin()), true);
}

// Linear search returning the first widget with that id, or null.
UIWidgetPtr AttachableObject::getAttachedWidgetById(const std::string& id) const
{
    if (const Data* block = m_data.load(std::memory_order_acquire))
        for (const UIWidgetPtr& widget : block->widgets)
            if (widget->getId() == id)
                return widget;
    return nullptr;
}

void AttachableObject::clearAttachedWidgets(bool callEvent)
{
    Data* block = m_data.load(std::memory_order_acquire);
    if (!block)
        return;
    // Each detachWidgetAt(0) erases one entry, so the loop ends after one pass per widget.
    while (!block->widgets.empty())
        detachWidgetAt(0, callEvent);
}
