// The information drawn above a creature: name, health bar, marks, icons, and for the player's
// own character the portrait of health and mana and the harmony pips. Runs on the foreground
// map's draw task, the only caller, so the caches here need no lock.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/clock.h"
#include "game/creature.h"
#include "game/frameloop.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "game/localplayer.h"
#include "game/redraw.h"
#include "game/statictext.h"
#include "graphics/cachedtext.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/fontmanager.h"
#include "graphics/texture.h"
#include "graphics/texturemanager.h"
#include "map/mapview.h"
#include "ui/uiwidget.h"

namespace {

// Builds the information drawn above a creature. drawInformation returns early for a dead
// creature, an invisible non-player, no flags, a position out of range, or widget mode. Otherwise
// it maps an anchor into the view from the walk offset, elevation, displacement and jump. It
// places the bar and name and pushes them inside the view, then draws the bar, the portrait or
// harmony pips for the local player, the name, text, marks and icons. The portrait's figures live
// in one static Portrait and ease toward the real ratios each frame.
constexpr uint32_t FLAG_BARS = 4;
constexpr uint32_t FLAG_NAMES = 8;
constexpr uint32_t FLAG_MANA = 16;
constexpr uint32_t FLAG_HARMONY = 32;
constexpr uint32_t FLAG_ANY = FLAG_BARS | FLAG_NAMES | FLAG_MANA | FLAG_HARMONY;

// Bars for NPCs are drawn only below version 1100; the stacked icons appear from version 1281.
constexpr uint16_t NPC_BAR_LAST_VERSION = 1100;
constexpr uint16_t ICONS_FIRST_VERSION = 1281;
// Monsters within 3 squares show their bar and name, or within 5 squares when the local player's
// vocation equals WIDE_RANGE_VOCATION.
constexpr int MONSTER_RANGE = 3;
constexpr int MONSTER_RANGE_WIDE = 5;
constexpr uint8_t WIDE_RANGE_VOCATION = 2;

constexpr uint8_t SKULL_RED = 10;
constexpr uint8_t SKULL_ORANGE = 13;
constexpr uint8_t SKULL_BLUE = 11;

const Color COVERED(96, 96, 96, 255);
const Color NPC_FULL(102, 204, 255, 255);
const Color RED(235, 40, 40, 255);
const Color DARK_RED(128, 0, 32, 255);
const Color DARK_GREY(55, 55, 55, 255);
const Color ORANGE(255, 120, 0, 255);
const Color LIGHT_BLUE(137, 207, 240, 255);
const Color GOLD(255, 215, 0, 255);
const Color DARK_GOLD(255, 140, 0, 255);
const Color HARMONY_ON(255, 152, 84, 255);
const Color PIP_OFF(64, 64, 64, 255);
const Color SERENE_ON(212, 55, 255, 255);
const Color MANA_TEXT(181, 212, 244, 255);
const Color SHADOW(0, 0, 0, 200);

constexpr const char* PORTRAIT_FONT = "Verdana-9px-antialiased";
constexpr const char* PORTRAIT_FRAME = "/modules/osv_hud_retrato/images/mini_moldura.png";
constexpr const char* PORTRAIT_HEALTH = "/modules/osv_hud_retrato/images/mini_vida.png";
constexpr const char* PORTRAIT_MANA = "/modules/osv_hud_retrato/images/mini_mana.png";
// Each frame, the portrait bars close the fraction elapsed/70 ms of the gap to the real value,
// capped at the whole gap.
constexpr float PORTRAIT_EASE_MS = 70.f;
// A fraction of a pixel of the widest portrait bar.
constexpr float PORTRAIT_SETTLED = 0.002f;
// A full portrait bar is 56 pixels wide.
constexpr int PORTRAIT_STRIP = 56;

// The portrait's display state: one set for the program, used by the local player alone.
struct Portrait
{
    float health = 1.f;
    float mana = 1.f;
    int64_t lastFrame = 0;
    // A zero here means the portrait was not shown on the last frame, so the next frame that shows
    // it snaps to the figures instead of easing.
    int lastMode = 0;
    // textsMade and texturesLoaded make the font and textures load once. lastHealth and lastMana
    // stop the texts from being reset when the figures have not changed.
    bool textsMade = false;
    CachedText healthText;
    CachedText manaText;
    std::string lastHealth;
    std::string lastMana;
    TexturePtr frame;
    TexturePtr healthStrip;
    TexturePtr manaStrip;
    bool texturesLoaded = false;
};

Portrait& portrait()
{
    // Built on the first call and kept for the rest of the program.
    static Portrait state;
    return state;
}

void moveLeft(Rect& r, int left) { r.moveTo(left, r.top()); }
void moveTop(Rect& r, int top) { r.moveTo(r.left(), top); }

// Pushes the rectangle inside the bounds: against the right and bottom edges first, then the
// left and top ones.
void pushInside(Rect& r, const Rect& bounds)
{
    if (r.right() > bounds.right())
        moveLeft(r, r.left() - (r.right() - bounds.right()));
    if (r.bottom() > bounds.bottom())
        moveTop(r, r.top() - (r.bottom() - bounds.bottom()));
    // A rectangle larger than the bounds ends up flush with the left or top edge and overhangs the
    // far edge.
    if (r.left() < bounds.left())
        moveLeft(r, bounds.left());
    if (r.top() < bounds.top())
        moveTop(r, bounds.top());
}

Rect corners(int x1, int y1, int x2, int y2) { return Rect(Point(x1, y1), Point(x2, y2)); }

// Draws the whole texture at its natural size; a null texture draws nothing.
void addTexture(const TexturePtr& texture, const Point& topLeft)
{
    if (!texture)
        return;
    const Size size = texture->getSize();
    g_drawPool.addTexturedRect(Rect(topLeft, size), texture, Rect(Point(0, 0), size));
}

// Returns the value as a fraction of the maximum, clamped to [0, 1]. A zero maximum counts as
// full, so 0/0 gives 1, and 150/100 also gives 1.
float ratio(uint32_t value, uint32_t maximum)
{
    if (maximum == 0)
        return 1.f;
    return std::clamp(static_cast<float>(value) / static_cast<float>(maximum), 0.f, 1.f);
}

} // namespace

// Colours by the eased portrait health, not by an argument. The colour runs from (212, 43, 43) at
// 0 to (232, 210, 58) at 0.5 and to (63, 207, 63) at 1. The whitening value blends each channel
// toward 255. For example, channel 43 at 0.3 becomes 212 × 0.3 + 43 = 106.
Color Creature::portraitHealthColor(float whitening)
{
    const float a = portrait().health;
    float r = 0;
    float g = 0;
    float b = 0;
    if (a < 0.5f) {
        const float t = 2.f * a;
        r = 212.f + 20.f * t;
        g = 43.f + 167.f * t;
        b = 43.f + 15.f * t;
    } else {
        const float t = 2.f * (a - 0.5f);
        r = 232.f - 169.f * t;
        g = 210.f - 3.f * t;
        b = 58.f + 5.f * t;
    }
    const auto whiten = [whitening](float c) {
        return static_cast<uint8_t>(static_cast<int>((255.f - c) * whitening + c));
    };
    return Color(whiten(r), whiten(g), whiten(b), 255);
}

namespace {

// The name's and the bar's colours by skull and emblem; both start as the plain fill.
void informationColors(bool covered, uint8_t health, uint8_t skull, uint8_t emblem, Color& nameColor, Color& barColor)
{
    const Color fill = nameColor;
    // Only emblems with the top bit set count. Bits 3–4 give the group and bits 0–2 give the
    // value, so 0x8A gives group 1 and value 2.
    const int group = (emblem & 0x80) ? (emblem >> 3) & 0x3 : 0;
    const int value = (emblem & 0x80) ? emblem & 0x7 : 0;
    if (!covered) {
        // The health bands are above 60, from 31 to 60, and 30 or below. Checks are made in order:
        // red skull, orange skull, then group or blue skull, then values 1 to 4.
        const bool high = health > 60;
        const bool middle = health >= 31 && health <= 60;
        if (skull == SKULL_RED) {
            nameColor = barColor = high ? RED : (middle ? DARK_RED : DARK_GREY);
            // A red skull at low health gives a dark grey bar and a black name.
            if (!high && !middle)
                nameColor = Color::black;
        } else if (skull == SKULL_ORANGE) {
            nameColor = barColor = high ? ORANGE : (middle ? RED : DARK_RED);
        } else if (group >= 2 || skull == SKULL_BLUE || group == 1) {
            nameColor = barColor = high ? (group >= 2 ? Color::white : LIGHT_BLUE) : fill;
        } else if (value >= 1 && value <= 4) {
            nameColor = barColor = high ? GOLD : (middle ? DARK_GOLD : fill);
        }
    } else {
        // A covered creature changes only its name colour; its bar keeps the covered fill.
        if (skull == SKULL_RED)
            nameColor = RED;
        else if (skull == SKULL_ORANGE)
            nameColor = ORANGE;
        else if (group >= 2)
            nameColor = Color::white;
        else if (skull == SKULL_BLUE || group == 1)
            nameColor = LIGHT_BLUE;
        else if (value >= 1 && value <= 4)
            nameColor = GOLD;
    }
}

} // namespace

void Creature::drawInformation(const MapFrameInfo& info, const Point& dest, uint32_t drawFlags)
{
    const uint8_t health = getHealthPercent();
    if (health == 0 || (isInvisible() && !isPlayer()) || (drawFlags & FLAG_ANY) == 0 || !info.isInRange(getPosition()))
        return;
    if (g_gameConfig.isDrawingInformationByWidget()) {
        if (m_widgetInformation)
            m_widgetInformation->draw(info.destRect, DrawPoolType::FOREGROUND_UI);
        return;
    }
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool)
        return;

    // The name cache follows the name and the font; only this task touches it.
    if (!m_nameCache)
        m_nameCache = std::make_unique<CachedText>();
    if (const BitmapFontPtr& font = g_gameConfig.getCreatureNameFont(); font && m_nameCache->getFont() != font)
        m_nameCache->setFont(font);
    if (const std::string name = getName(); name != m_nameCache->getText())
        m_nameCache->setText(name);
    const Size nameSize = m_nameCache->getFont() ? m_nameCache->getTextSize() : Size(0, 0);

    // Anchor point above the creature's square.
    const float scale = info.renderScale;
    const int e = getDrawElevation();
    const PointF jump = getJumpOffset();
    const int jx = static_cast<int>(std::round(jump.x));
    const int jy = static_cast<int>(std::round(jump.y));
    const bool noDisplacement = g_game.getFeature(Qln::FeatureSignedDisplacement);
    const int dx = noDisplacement ? 0 : getDisplacementX();
    const int dy = noDisplacement ? 0 : getDisplacementY();
    const Point walk = getWalkOffset();
    // With unit scale and stretch, a zero walk offset, elevation, displacement and jump, a source
    // origin at 0, dest.x 64 and a view left edge of 10: px = 16 + 64 + 10 = 90.
    int px =
        static_cast<int>(static_cast<float>(static_cast<int>(static_cast<float>(walk.x + 16 - e - dx - jx) * scale) -
                                            info.srcOrigin.x + dest.x) *
                         info.horizontalStretch) +
        info.destRect.left();
    int py =
        static_cast<int>(static_cast<float>(static_cast<int>(static_cast<float>(walk.y - 2 - e - dy - jy) * scale) -
                                            info.srcOrigin.y + dest.y) *
                         info.verticalStretch) +
        info.destRect.top();
    const float g = frameloop::settings().getCreatureInformationScale();
    const bool unscaled = g == 1.f;
    // An information scale above 1 draws closer to the origin. For example, g = 2 moves px 90 to
    // 90 − 45 = 45.
    if (!unscaled && g > 0.f) {
        px -= static_cast<int>(static_cast<float>(px) * (1.f - 1.f / g));
        py -= static_cast<int>(static_cast<float>(py) * (1.f - 1.f / g));
    }

    const bool adjust = g_gameConfig.isAdjustCreatureInformationBasedCropSize();
    // The name sits d pixels above the anchor: either 12, or the exact size when crop-based
    // adjustment is on. With adjustment, the bar is also raised by d minus the name's height.
    const int d = adjust ? getExactSize() : 12;
    const int barX = static_cast<int>(static_cast<float>(px) - 13.5f);
    const int barY = py - (adjust ? d - nameSize.height() : 0);
    Rect bar = corners(barX, barY, barX + 30, barY + 3);
    const int nameX = static_cast<int>(static_cast<float>(px) - static_cast<float>(nameSize.width()) * 0.5f);
    Rect nameRect = corners(nameX, py - d, nameX + nameSize.width() - 1, py - d + nameSize.height() - 1);

    const Rect& bounds = info.destRect;
    // Edge pushing runs only at unit information scale with valid bounds. The gap is 12 × scale,
    // and for the local player it is then multiplied by 2 × scale, so 12 becomes 24 at scale 1.
    if (unscaled && bounds.isValid()) {
        pushInside(bar, bounds);
        if (nameSize.width() > 0 && nameSize.height() > 0)
            pushInside(nameRect, bounds);
        auto gap = static_cast<uint8_t>(static_cast<int>(scale * 12.f));
        if (isLocalPlayer())
            gap = static_cast<uint8_t>(static_cast<int>(2.f * scale * static_cast<float>(gap)));
        // When the name is pinned at the top edge, the bar moves a gap below it. When the bar is
        // pinned at the bottom edge, the name moves a gap above it.
        if (nameRect.top() == bounds.top())
            moveTop(bar, nameRect.top() + gap);
        if (bar.bottom() == bounds.bottom())
            moveTop(nameRect, bar.top() - gap);
    }

    // Colours.
    const bool covered = isCovered();
    // A covered creature overrides the fill with grey. An NPC at full health, with the feature on,
    // uses the NPC colour.
    Color fill = m_informationColor;
    if (covered)
        fill = COVERED;
    else if (isNpc() && health == 100 && g_game.getFeature(Qln::FeatureNpcColor))
        fill = NPC_FULL;
    const uint8_t emblem = m_emblem;
    const uint8_t skull = m_skull;
    Color nameColor = fill;
    Color barColor = fill;
    informationColors(covered, health, skull, emblem, nameColor, barColor);

    // Monsters show bars and names only near the player's own character.
    const LocalPlayerPtr& local = g_game.getLocalPlayer();
    bool nearLocal = true;
    if (isMonster()) {
        nearLocal = false;
        if (local) {
            const auto& steps = local->getPreWalks();
            // Measures from the last pre-walk step when there is one, otherwise from the player's
            // position. The test uses the same floor and a square range on x and y. Non-monsters
            // always count as near.
            const Position from = steps.empty() ? local->getPosition() : steps.back();
            const int range = local->getVocation() == WIDE_RANGE_VOCATION ? MONSTER_RANGE_WIDE : MONSTER_RANGE;
            const Position pos = getPosition();
            nearLocal = from.z == pos.z && std::abs(from.x - pos.x) <= range && std::abs(from.y - pos.y) <= range;
        }
    }

    const bool self = isLocalPlayer();
    if ((drawFlags & FLAG_BARS) && !self && !(isNpc() && g_game.getClientVersion() >= NPC_BAR_LAST_VERSION) &&
        nearLocal) {
        g_drawPool.addFilledRect(bar, Color::black);
        // The inner fill is health × 29 / 100, truncated. For example, 50% gives 14 pixels, and
        // anything under 4% gives 0, so only the black frame shows.
        const int filled = static_cast<int>(static_cast<float>(health) / 100.f * 29.f);
        if (filled >= 1)
            g_drawPool.addFilledRect(corners(bar.left() + 1, bar.top() + 1, bar.left() + filled, bar.top() + 2),
                                     barColor);
    }

    // For the local player's own character, the portrait replaces the bar. When the portrait is
    // not drawn, lastMode is cleared, so the next portrait snaps to the current figures.
    if ((drawFlags & FLAG_BARS) && self && local && local->getOsvIndicador() > 0)
        drawPortrait(*local, bar, nameRect, nameSize.height());
    else if (self)
        portrait().lastMode = 0;

    if ((drawFlags & FLAG_HARMONY) && self && local && g_game.getFeature(Qln::FeatureHarmony) &&
        (local->getVocation() == 5 || local->getVocation() == 15)) {
        // Five pips are placed 6 pixels apart in a black strip under the bar. The first
        // getHarmony() of them are lit. A small box centred below the pips is lit when the player
        // is serene.
        const int h = bar.height();
        const Rect pips = corners(bar.left(), bar.bottom() + 1, bar.right(), bar.bottom() + h);
        g_drawPool.addFilledRect(pips, Color::black);
        for (int i = 0; i < 5; ++i) {
            const int x = pips.left() + 1 + i * 6;
            g_drawPool.addFilledRect(corners(x, pips.top() + 1, x + 4, pips.bottom() - 1),
                                     i < local->getHarmony() ? HARMONY_ON : PIP_OFF);
        }
        const int c = (bar.left() + bar.right()) / 2;
        const Rect serene = corners(c - 6, pips.bottom() + 1, c + 6, pips.bottom() + h);
        g_drawPool.addFilledRect(serene, Color::black);
        g_drawPool.addFilledRect(corners(c - 5, serene.top() + 1, c + 5, serene.bottom() - 1),
                                 local->isSerene() ? SERENE_ON : PIP_OFF);
    }

    if ((drawFlags & FLAG_NAMES) && nearLocal) {
        // Names, text and icons are drawn at draw order 1, which is reset to 0 at the end.
        pool->setDrawOrder(static_cast<uint8_t>(1));
        if (nameSize.width() > 0)
            m_nameCache->draw(nameRect, nameColor);
        if (m_text && m_text->hasText())
            m_text->drawText(Point(px, py + 15), info.destRect);
    }

    // Marks.
    const int a = static_cast<int>(static_cast<float>(bar.left()) + 13.5f);
    const int b = static_cast<int>(static_cast<float>(bar.left()) + 25.5f);
    const int y = bar.top() + 5;
    if (skull != 0)
        addTexture(m_skullTexture, Point(b, y));
    if (m_shield != 0 && m_showShieldTexture)
        addTexture(m_shieldTexture, Point(a, y));
    if (emblem != 0)
        addTexture(m_emblemTexture, Point(b, bar.top() + 16));
    // A type of 255 means no type mark.
    if (m_type != 255)
        addTexture(m_typeTexture, Point(static_cast<int>(static_cast<float>(bar.left()) + 37.5f), bar.top() + 16));
    if (m_icon != 0)
        addTexture(m_iconTexture, Point(b, y));
    if (g_gameConfig.isDrawingTyping() && m_typing)
        addTexture(m_typingIconTexture,
                   Point(static_cast<int>(static_cast<float>(nameSize.width()) * 0.5f + static_cast<float>(px) + 2.f),
                         nameRect.top() - 4));

    // Icons are stacked 14 pixels apart from the mark row downward, each followed by its count.
    // One cached text object serves every icon and is reset whenever the next icon's count
    // differs.
    if (g_game.getClientVersion() >= ICONS_FIRST_VERSION && m_icons) {
        int top = y;
        for (const IconTexture& icon : m_icons->textures) {
            if (!icon.texture)
                continue;
            const Rect image(Point(b, top), icon.clip.size());
            g_drawPool.addTexturedRect(image, icon.texture, icon.clip);
            if (!m_iconCountText)
                m_iconCountText = std::make_unique<CachedText>();
            if (const BitmapFontPtr& font = g_gameConfig.getCreatureNameFont();
                font && m_iconCountText->getFont() != font)
                m_iconCountText->setFont(font);
            const std::string count = std::to_string(icon.count);
            if (m_iconCountText->getText() != count)
                m_iconCountText->setText(count);
            if (m_iconCountText->getFont()) {
                const Size size = m_iconCountText->getTextSize();
                m_iconCountText->draw(
                    Rect(Point(image.right() + 3, image.top() + (image.height() - size.height()) / 2), size),
                    Color::white);
            }
            top += 14;
        }
    }
    pool->setDrawOrder(static_cast<uint8_t>(0));
}

void Creature::drawPortrait(const LocalPlayer& local, const Rect& bar, Rect& nameRect, int nameHeight)
{
    Portrait& state = portrait();
    DrawPool* pool = g_drawPool.getCurrentPool();
    // The mode comes from getOsvIndicador(): 1 draws the textured bars, and any other positive
    // mode draws the figures as text.
    const int mode = local.getOsvIndicador();
    const int64_t now = g_clock.millis();
    const float health = ratio(local.getHealth(), local.getMaxHealth());
    const float mana = ratio(local.getMana(), local.getMaxMana());
    if (state.lastMode > 0) {
        // If 35 ms have passed, step is 0.5, so a shown value of 1.0 with a real value of 0.5
        // moves to 0.75.
        const float step = std::min(1.f, static_cast<float>(now - state.lastFrame) / PORTRAIT_EASE_MS);
        state.health += (health - state.health) * step;
        state.mana += (mana - state.mana) * step;
    } else {
        state.health = health;
        state.mana = mana;
    }
    state.lastFrame = now;
    state.lastMode = mode;
    // Easing toward the figures: shown again until it is within a fraction of a pixel.
    if (std::abs(health - state.health) > PORTRAIT_SETTLED || std::abs(mana - state.mana) > PORTRAIT_SETTLED)
        redraw::dueIn(0);

    const int cx = (bar.left() + bar.right()) / 2;
    const int cy = bar.bottom() + 3;
    if (mode == 1) {
        if (!state.texturesLoaded) {
            // The flag is set before loading, so a texture that fails to load is not requested
            // again.
            state.texturesLoaded = true;
            state.frame = g_textures.getTexture(PORTRAIT_FRAME);
            state.healthStrip = g_textures.getTexture(PORTRAIT_HEALTH);
            state.manaStrip = g_textures.getTexture(PORTRAIT_MANA);
        }
        if (pool)
            pool->setDrawOrder(static_cast<uint8_t>(2));
        if (state.frame)
            g_drawPool.addTexturedRect(corners(cx - 32, cy - 17, cx + 31, cy - 1), state.frame,
                                       Rect(Point(0, 0), state.frame->getSize()));
        // The strip width is the eased fraction of 56 pixels, rounded; 0.5 gives 28. The source
        // rectangle has that same width, so the strip is cropped rather than stretched.
        const int hw = static_cast<int>(std::lround(state.health * PORTRAIT_STRIP));
        if (hw > 0 && state.healthStrip)
            g_drawPool.addTexturedRect(corners(cx - 28, cy - 13, cx + hw - 29, cy - 10), state.healthStrip,
                                       Rect(0, 0, hw, 4), portraitHealthColor(0.f));
        const int mw = static_cast<int>(std::lround(state.mana * PORTRAIT_STRIP));
        if (mw > 0 && state.manaStrip)
            g_drawPool.addTexturedRect(corners(cx - 28, cy - 7, cx + mw - 29, cy - 4), state.manaStrip,
                                       Rect(0, 0, mw, 4), Color::white);
        if (pool)
            pool->setDrawOrder(static_cast<uint8_t>(0));
        // The name is moved above the frame.
        moveTop(nameRect, cy - nameHeight - 18);
        return;
    }

    if (!state.textsMade) {
        state.textsMade = true;
        const BitmapFontPtr font = g_fonts.getFont(PORTRAIT_FONT);
        state.healthText.setFont(font);
        state.manaText.setFont(font);
        state.healthText.setAlign(Fw::AlignCenter);
        state.manaText.setAlign(Fw::AlignCenter);
    }
    // The texts are reset only when the formatted "value / maximum" changes.
    const std::string healthText = std::to_string(local.getHealth()) + " / " + std::to_string(local.getMaxHealth());
    const std::string manaText = std::to_string(local.getMana()) + " / " + std::to_string(local.getMaxMana());
    if (healthText != state.lastHealth) {
        state.lastHealth = healthText;
        state.healthText.setText(healthText);
    }
    if (manaText != state.lastMana) {
        state.lastMana = manaText;
        state.manaText.setText(manaText);
    }
    // Without a font, nothing is drawn and the name keeps its place.
    if (!state.healthText.getFont())
        return;
    const Size ms = state.manaText.getTextSize();
    const Size hs = state.healthText.getTextSize();
    // The mana text is centred just above cy, with the health text stacked on it. Each is drawn
    // twice: first as a shadow offset by (1, 1), then in its colour. The name then moves to sit on
    // top of the health text.
    const Rect manaRect(Point(cx - ms.width() / 2, cy - ms.height()), ms);
    const Rect healthRect(Point(cx - hs.width() / 2, manaRect.top() - hs.height()), hs);
    state.healthText.draw(healthRect.translated(1, 1), SHADOW);
    state.healthText.draw(healthRect, portraitHealthColor(0.3f));
    state.manaText.draw(manaRect.translated(1, 1), SHADOW);
    state.manaText.draw(manaRect, MANA_TEXT);
    moveTop(nameRect, healthRect.top() - nameRect.height());
}
