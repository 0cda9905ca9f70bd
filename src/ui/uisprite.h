#pragma once

#include <cstdint>
#include <memory>

#include "ui/uiwidget.h"

class Image;

// Where sprite widgets read the game's sprites. The UI layer lies below the assets layer, which
// installs its sprite catalogue here at start-up.
class UISpriteSource
{
public:
    virtual ~UISpriteSource() = default;
    virtual bool isLoaded() const = 0;
    // An RGBA image of the sprite, or null for an id the catalogue cannot resolve.
    virtual std::shared_ptr<Image> getSpriteImage(int32_t id) = 0;
};

// Shows one sprite of the game's sprite catalogue by its id, tinted, stretched over the padding
// rectangle between the widget's image and its border.
class UISprite : public UIWidget
{
public:
    // Null uninstalls; without a source the widget behaves as before any catalogue is loaded.
    static void setSpriteSource(std::shared_ptr<UISpriteSource> source);

    ~UISprite() override;

    // Ignored until the catalogue is loaded; 0 clears the sprite.
    void setSpriteId(int32_t id);
    int32_t getSpriteId() const { return m_spriteId; }
    void clearSprite();
    void setSpriteColor(const Color& color) { m_spriteColor = color; }
    const Color& getSpriteColor() const { return m_spriteColor; }
    void setSpriteVisible(bool visible) { m_spriteVisible = visible; }
    bool isSpriteVisible() const { return m_spriteVisible; }
    bool hasSprite() const { return m_spriteTexture != nullptr; }
    const TexturePtr& getSpriteTexture() const { return m_spriteTexture; }

    void drawSelf(DrawPoolType drawPane) override;

protected:
    void parseExtraStyle(const WYMLNodePtr& styleNode) override;

private:
    TexturePtr m_spriteTexture;
    int32_t m_spriteId = 0;
    Color m_spriteColor = Color::white;
    bool m_spriteVisible = true;
};

using UISpritePtr = std::shared_ptr<UISprite>;
