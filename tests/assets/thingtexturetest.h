#pragma once

#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

#include "assettest.h"
#include "core/workerpool.h"
#include "fixtures/assets/spritewriter.h"
#include "graphics/drawpoolmanager.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "graphics/texture.h"
#include "support/printers.h"

using namespace fixtures;

namespace thingtex {

using Pixels = std::vector<uint8_t>;

inline uint32_t packed(Rgba c)
{
    return uint32_t(c.r) | uint32_t(c.g) << 8 | uint32_t(c.b) << 16 | uint32_t(c.a) << 24;
}

// A distinct opaque colour per sprite id, none of them a mask colour.
inline Rgba colourOf(int id) { return {uint8_t(10 + id), uint8_t(100 + id), uint8_t(200 - id), 255}; }

inline uint32_t pixelAt(const Image& image, int x, int y)
{
    uint32_t v;
    std::memcpy(&v, image.getPixelData() + (size_t(y) * size_t(image.getWidth()) + size_t(x)) * 4, 4);
    return v;
}

// A 32 x 32 sprite, transparent but for a rectangle (inclusive edges) in one colour.
inline Pixels sprite(Rect area, Rgba colour)
{
    Pixels pixels(32 * 32 * 4, 0);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            std::memcpy(&pixels[size_t(y * 32 + x) * 4], &colour, 4);
    return pixels;
}

inline Rect edges(int left, int top, int right, int bottom) { return Rect::fromEdges(left, top, right, bottom); }

inline DatGroup group(uint8_t width, uint8_t height, uint8_t layers, uint8_t px, uint8_t py = 1, uint8_t pz = 1,
                      uint8_t phases = 1)
{
    DatGroup g;
    g.width = width;
    g.height = height;
    g.layers = layers;
    g.patternX = px;
    g.patternY = py;
    g.patternZ = pz;
    g.phases = phases;
    return g;
}

} // namespace thingtex

using namespace thingtex;

// Thing types from written dat and spr files, textures built without a GPU, a frozen clock.
class ThingTextureTest : public AssetTest
{
protected:
    void SetUp() override
    {
        AssetTest::SetUp();
        g_graphics.setMaxTextureSize(4096);
        g_clock.freeze(true);
        g_clock.setMicros(1'000'000'000);
    }
    void TearDown() override
    {
        g_workerPool.wait();
        g_clock.freeze(false);
        AssetTest::TearDown();
    }

    // One thing (item 100, or id 1 of another category) of the group, and an spr file of the
    // sprites (ids from 1; the group's ids run 1, 2, 3, ...).
    ThingType& loadOne(ThingCategory category, const DatGroup& g, const std::vector<Pixels>& sprites,
                       const std::vector<DatAttr>& attrs = {})
    {
        DatFile file;
        DatRecord record;
        record.attrs = attrs;
        record.groups = {g};
        file.records[category] = {record};
        EXPECT_TRUE(loadDat(file));
        if (sprites.empty())
            return *g_things.getThingType(category == ThingCategoryItem ? 100 : 1, category);
        SprFile spr;
        for (const Pixels& p : sprites)
            spr.sprites.emplace_back(sprRuns(sprRunsOf(p, 32), hasFeature(Qln::FeatureSpriteAlpha)));
        writeFile("things.spr", writeSpr(spr));
        EXPECT_TRUE(g_sprites.loadSpr("/things"));
        return *g_things.getThingType(category == ThingCategoryItem ? 100 : 1, category);
    }

    // Every sprite of the count filled with its own colour.
    static std::vector<Pixels> numbered(int count)
    {
        std::vector<Pixels> out;
        for (int id = 1; id <= count; ++id)
            out.push_back(filledImage(32, colourOf(id)));
        return out;
    }

    static const Image& imageOf(const TexturePtr& texture)
    {
        static const Image none(Size(0, 0));
        return texture && texture->getImage() ? *texture->getImage() : none;
    }
};

namespace thingtex {

// One rectangle a draw added, with the state it was added with.
struct Drawn
{
    Rect dest;
    Rect src;
    Color color;
    const Texture* texture = nullptr;
    const PainterShaderProgram* program = nullptr;
    bool operator==(const Drawn&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Drawn& d)
{
    return out << "dest " << testing::PrintToString(d.dest) << " src " << testing::PrintToString(d.src) << " colour "
               << testing::PrintToString(d.color);
}

inline Rect boundsOf(const std::vector<float>& v, size_t i)
{
    float minX = v[i], minY = v[i + 1], maxX = v[i], maxY = v[i + 1];
    for (size_t k = i; k < i + 12; k += 2) {
        minX = std::min(minX, v[k]);
        maxX = std::max(maxX, v[k]);
        minY = std::min(minY, v[k + 1]);
        maxY = std::max(maxY, v[k + 1]);
    }
    return Rect(Point(int(minX), int(minY)), Size(int(maxX - minX), int(maxY - minY)));
}

} // namespace thingtex

// The same with the draw pools made, for tests that draw.
class ThingDrawRecordTest : public ThingTextureTest
{
protected:
    void SetUp() override
    {
        ThingTextureTest::SetUp();
        g_drawPool.init();
    }
    void TearDown() override
    {
        g_drawPool.terminate();
        ThingTextureTest::TearDown();
    }

    // Runs the draw in the map pool with the scale and returns its rectangles; counts the
    // actions (frame-buffer binds and releases) into `actions`.
    std::vector<Drawn> record(const std::function<void()>& draw, float scale = 1.f, size_t* actions = nullptr)
    {
        std::vector<Drawn> out;
        g_drawPool.preDraw(DrawPoolType::MAP, [&] {
            DrawPool* pool = g_drawPool.getCurrentPool();
            pool->setScaleFactor(scale);
            draw();
            pool->flush();
            for (const DrawPool::DrawObject& object : pool->getFlushedObjects()) {
                if (!object.coords) {
                    if (actions)
                        ++*actions;
                    continue;
                }
                const std::vector<float>& v = object.coords->getVertices();
                const std::vector<float>& t = object.coords->getTexCoords();
                for (size_t i = 0; i + 12 <= v.size(); i += 12)
                    out.push_back({boundsOf(v, i), t.size() >= i + 12 ? boundsOf(t, i) : Rect(), object.state.color,
                                   object.state.texture.get(), object.state.shaderProgram.get()});
            }
            pool->setScaleFactor(1.f);
        });
        return out;
    }
};
