#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphics/coordsbuffer.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "graphics/texture.h"
#include "uimanagertest.h"

// One quad the foreground pool received, with the state it was added with.
struct DrawnQuad
{
    int order = 0;
    Rect rect;
    Rect src; // invalid without texture coordinates
    Color color;
    float opacity = 1.f;
    Rect clip;
    const Texture* texture = nullptr;
    uint32_t textureId = 0;
    bool transformed = false; // the transform is not the identity
};

// The UI manager with draw pools but no graphics context: a drawing is checked on the pool's
// recorded objects, quad by quad.
class UIDrawTest : public UIManagerTest
{
protected:
    void SetUp() override
    {
        UIManagerTest::SetUp();
        // Without a graphics context nothing has set the largest texture size yet.
        if (g_graphics.getMaxTextureSize() < 1024)
            g_graphics.setMaxTextureSize(4096);
        g_drawPool.init();
    }
    void TearDown() override
    {
        g_drawPool.terminate();
        UIManagerTest::TearDown();
    }

    // The quads that `draw` adds to the foreground pool, order by order.
    static std::vector<DrawnQuad> record(const std::function<void()>& draw)
    {
        std::vector<DrawnQuad> out;
        g_drawPool.preDraw(DrawPoolType::FOREGROUND_UI, [&] {
            draw();
            const DrawPool* pool = g_drawPool.getCurrentPool();
            for (int order = 0; order < DRAW_ORDERS; ++order)
                for (const DrawPool::DrawObject& object : pool->getObjects(static_cast<uint8_t>(order)))
                    if (object.coords)
                        split(order, object, out);
        });
        return out;
    }

    // The whole tree, as the UI manager's render draws it.
    std::vector<DrawnQuad> recordTree()
    {
        return record([this] { root->draw(root->getRect(), DrawPoolType::FOREGROUND_UI); });
    }

    static std::vector<DrawnQuad> recordSelf(const UIWidgetPtr& widget)
    {
        return record([&] { widget->drawSelf(DrawPoolType::FOREGROUND_UI); });
    }

    static std::vector<Rect> rects(const std::vector<DrawnQuad>& quads)
    {
        std::vector<Rect> out;
        for (const DrawnQuad& q : quads)
            out.push_back(q.rect);
        return out;
    }

    // A PNG file of the size under the data root, every pixel `rgba` (red in the lowest byte).
    void writePng(const std::string& path, const Size& size, uint32_t rgba = 0xff0000ff)
    {
        const std::vector<uint8_t> bytes = pngBytes(size, rgba);
        writeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }

    static std::vector<uint8_t> pngBytes(const Size& size, uint32_t rgba = 0xff0000ff)
    {
        Image image(size);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                image.setPixel(x, y, Color(rgba));
        return image.encodePNG();
    }

private:
    static Rect bounds(const std::vector<float>& v, size_t at)
    {
        float minX = v[at], minY = v[at + 1], maxX = v[at], maxY = v[at + 1];
        for (size_t k = at; k < at + 12; k += 2) {
            minX = std::min(minX, v[k]);
            maxX = std::max(maxX, v[k]);
            minY = std::min(minY, v[k + 1]);
            maxY = std::max(maxY, v[k + 1]);
        }
        return Rect(static_cast<int>(minX), static_cast<int>(minY), static_cast<int>(maxX - minX),
                    static_cast<int>(maxY - minY));
    }

    static void split(int order, const DrawPool::DrawObject& object, std::vector<DrawnQuad>& out)
    {
        const std::vector<float>& v = object.coords->getVertices();
        const std::vector<float>& t = object.coords->getTexCoords();
        for (size_t i = 0; i + 12 <= v.size(); i += 12) {
            DrawnQuad quad;
            quad.order = order;
            quad.rect = bounds(v, i);
            if (i + 12 <= t.size())
                quad.src = bounds(t, i);
            quad.color = object.state.color;
            quad.opacity = object.state.opacity;
            quad.clip = object.state.clipRect;
            quad.texture = object.state.texture.get();
            quad.textureId = object.state.textureId;
            quad.transformed = !(object.state.transformMatrix == Matrix3::identity());
            out.push_back(quad);
        }
    }
};
