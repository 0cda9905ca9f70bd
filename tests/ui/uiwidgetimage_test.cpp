// The widget image: its sources, the automatic resize, and the coordinates of stretched, tiled,
// nine-slice, ratio-keeping and animated images, checked on the foreground pool's quads.
#include "core/clock.h"
#include "core/stdext/string.h"
#include "core/wyml/wymldocument.h"
#include "graphics/animatedtexture.h"
#include "graphics/pngbuilder.h"
#include "uidrawtest.h"

namespace {

// Fixture of the image tests. drawImage records only the image layer, so no background or border
// quad mixes in.
class WidgetImage : public UIDrawTest
{
protected:
    UIWidgetPtr widget(const Rect& rect)
    {
        const UIWidgetPtr w = create("w");
        root->addChild(w);
        w->setRect(rect);
        return w;
    }

    // The image of a widget given as base64 data of a PNG of the size.
    static void setImage(const UIWidgetPtr& w, const Size& size)
    {
        // Encodes the PNG bytes in base64 and passes them with the flag that marks the source as
        // data, which the invalid-base64 case also relies on.
        const std::vector<uint8_t> png = pngBytes(size);
        w->setImageSource(
            stdext::base64_encode(std::string_view(reinterpret_cast<const char*>(png.data()), png.size())), true);
    }

    // An APNG of two 4 x 4 frames, 100 ms each, endless.
    static std::string twoFrameApng()
    {
        const std::vector<uint8_t> raw = PngBuilder::rawRgba(4, 4, std::vector<uint32_t>(16, 0xff0000ff));
        PngBuilder png;
        png.ihdr(4, 4, 8, 6)
            .actl(2, 0)
            .fctl(4, 4, 0, 0, 1, 10, 0, 0)
            .idat(raw)
            .fctl(4, 4, 0, 0, 1, 10, 0, 0)
            .fdat(raw)
            .iend();
        // Copies the built bytes into a string for writeFile.
        return std::string(reinterpret_cast<const char*>(png.bytes().data()), png.bytes().size());
    }

    static std::vector<DrawnQuad> drawImage(const UIWidgetPtr& w)
    {
        return record([&] { w->drawImage(w->getRect()); });
    }
};

TEST_F(WidgetImage, SourcesNoneAndBase64)
{
    writePng("/images/box.png", Size(8, 8));
    const UIWidgetPtr w = widget(Rect(0, 0, 20, 20));
    // The bare name 'box' is resolved in the style file's folder /images with '.png' appended,
    // while the stored source keeps no extension.
    w->applyStyle(WYMLDocument::parse("W < UIWidget\n  image-source: box\n", "/images/style.wyui")->childAt(0));
    ASSERT_TRUE(w->getImageTexture()) << "resolved beside the style file, \".png\" added";
    EXPECT_EQ(w->getImageSource(), "/images/box");

    const std::vector<uint8_t> png = pngBytes(Size(3, 5));
    const std::string data =
        stdext::base64_encode(std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    w->applyStyle(
        WYMLDocument::parse("W < UIWidget\n  image-source: base64:" + data + "\n", "/images/style.wyui")->childAt(0));
    ASSERT_TRUE(w->getImageTexture());
    EXPECT_EQ(w->getImageTexture()->getSize(), Size(3, 5));
    EXPECT_EQ(w->getImageSource(), "/images/box") << "data leaves the source name alone";

    w->applyStyle(WYMLDocument::parse("W < UIWidget\n  image-source: none\n", "/images/style.wyui")->childAt(0));
    EXPECT_FALSE(w->getImageTexture());
    EXPECT_EQ(w->getImageSource(), "");

    w->setImageSource("not base64 at all!", true);
    EXPECT_FALSE(w->getImageTexture()) << "invalid base64 loads nothing";

    // The expectation is registered before the failing load, so that load's error is matched.
    log.expect(Fw::LogError, "broken");
    writeFile("/images/broken.png", "not a png");
    w->setImageSource("/images/broken.png");
    EXPECT_FALSE(w->getImageTexture()) << "an image that does not decode leaves no image";
    EXPECT_TRUE(drawImage(w).empty());
}

TEST_F(WidgetImage, AutoResizeToTheTexture)
{
    const UIWidgetPtr empty = widget(Rect(10, 10, 0, 0));
    setImage(empty, Size(32, 16));
    EXPECT_EQ(empty->getRect(), Rect(10, 10, 32, 16)) << "an empty widget takes the image size";

    const UIWidgetPtr sized = widget(Rect(10, 10, 100, 100));
    setImage(sized, Size(32, 16));
    EXPECT_EQ(sized->getRect(), Rect(10, 10, 100, 100));
    // A sized widget keeps its 100 x 100 until auto-resize is on; after that, the next image
    // resizes it.
    sized->setImageAutoResize(true);
    setImage(sized, Size(32, 16));
    EXPECT_EQ(sized->getRect(), Rect(10, 10, 32, 16));
}

TEST_F(WidgetImage, StretchedClippedAndOffset)
{
    // With no clip or image rectangle, the whole 16 x 16 texture is stretched over the 50 x 40
    // widget.
    const UIWidgetPtr w = widget(Rect(10, 20, 50, 40));
    setImage(w, Size(16, 16));
    std::vector<DrawnQuad> quads = drawImage(w);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].rect, Rect(10, 20, 50, 40));
    EXPECT_EQ(quads[0].src, Rect(0, 0, 16, 16));
    EXPECT_EQ(quads[0].texture, w->getImageTexture().get());

    w->setImageClip(Rect(4, 4, 8, 8));
    // The image rectangle is relative to the widget: 10 + 5 = 15 and 20 + 6 = 26, sized 10 x 10,
    // drawing the 8 x 8 clip.
    w->setImageRect(Rect(5, 6, 10, 10));
    quads = drawImage(w);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].rect, Rect(15, 26, 10, 10));
    EXPECT_EQ(quads[0].src, Rect(4, 4, 8, 8));
}

TEST_F(WidgetImage, NineSliceTilesEveryPiece)
{
    // A 10 x 10 source with 4-pixel borders leaves a 2 x 2 centre and 2-wide edges. On 100 x 50,
    // the top edge spans 100 - 8 = 92, which is 46 tiles of 2, and the centre spans 92 x 42, which
    // is 46 by 21 tiles.
    const UIWidgetPtr w = widget(Rect(0, 0, 100, 50));
    setImage(w, Size(10, 10));
    w->setImageBorders({4, 4, 4, 4});
    const std::vector<DrawnQuad> quads = drawImage(w);

    // Each piece tiled 1:1 from its source; the pieces together cover the destination once.
    int covered = 0;
    int cornerTiles = 0, topTiles = 0, centreTiles = 0;
    for (const DrawnQuad& q : quads) {
        covered += q.rect.area();
        EXPECT_EQ(q.rect.size(), q.src.size()) << "never stretched";
        if (q.rect.width() == 4 && q.rect.height() == 4)
            ++cornerTiles;
        // Counts top edge tiles only; the right corner starts at 100 - 4 = 96.
        if (q.rect.top() == 0 && q.rect.left() >= 4 && q.rect.right() < 96) {
            ++topTiles;
            EXPECT_EQ(q.src, Rect(4, 0, 2, 4));
        }
        // Only centre tiles fit wholly inside the area between the borders.
        if (Rect(4, 4, 92, 42).contains(q.rect)) {
            ++centreTiles;
            EXPECT_EQ(q.src, Rect(4, 4, 2, 2));
        }
    }
    EXPECT_EQ(covered, 100 * 50);
    EXPECT_EQ(cornerTiles, 4);
    EXPECT_EQ(topTiles, 46);
    EXPECT_EQ(centreTiles, 46 * 21);
    EXPECT_EQ(quads[0].rect, Rect(4, 4, 2, 2)) << "the centre comes first";

    // No left or right border: the sides add nothing, the rest still covers everything once.
    w->setImageBorders({4, 0, 4, 0});
    covered = 0;
    for (const DrawnQuad& q : drawImage(w)) {
        covered += q.rect.area();
        // No zero-width quads are emitted for the missing sides.
        EXPECT_GT(q.rect.width(), 0);
    }
    EXPECT_EQ(covered, 100 * 50);
}

TEST_F(WidgetImage, RepeatedTilesAreCutAtTheEdges)
{
    // Columns of 16, 16 and 40 - 32 = 8; rows of 16 and 20 - 16 = 4.
    const UIWidgetPtr w = widget(Rect(0, 0, 40, 20));
    setImage(w, Size(16, 16));
    w->setImageRepeated(true);
    const std::vector<DrawnQuad> quads = drawImage(w);
    const std::vector<Rect> expected = {Rect(0, 0, 16, 16), Rect(16, 0, 16, 16), Rect(32, 0, 8, 16),
                                        Rect(0, 16, 16, 4), Rect(16, 16, 16, 4), Rect(32, 16, 8, 4)};
    EXPECT_EQ(rects(quads), expected);
    ASSERT_EQ(quads.size(), 6u);
    EXPECT_EQ(quads[2].src, Rect(0, 0, 8, 16)) << "the top-left part of the source";
    EXPECT_EQ(quads[5].src, Rect(0, 0, 8, 4));
}

TEST_F(WidgetImage, FixedRatioCropsTheMiddle)
{
    // A 200 x 100 image on a square keeps ratio 1 by taking a 100-wide window centred at (200 -
    // 100) / 2 = 50. The clip set below has no effect in this mode.
    const UIWidgetPtr w = widget(Rect(0, 0, 100, 100));
    setImage(w, Size(200, 100));
    w->setImageFixedRatio(true);
    w->setImageClip(Rect(0, 0, 5, 5)); // ignored
    std::vector<DrawnQuad> quads = drawImage(w);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].src, Rect::fromEdges(50, 0, 149, 99));

    // At ratio 4, the full 200 width needs 200 / 4 = 50 rows, centred at (100 - 50) / 2 = 25.
    w->setRect(Rect(0, 0, 100, 25));
    quads = drawImage(w);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].src, Rect(0, 25, 200, 50)) << "a wider destination crops the height";
}

TEST_F(WidgetImage, CoordinatesAreRebuiltOnlyAfterAMove)
{
    const UIWidgetPtr w = widget(Rect(0, 0, 40, 20));
    setImage(w, Size(16, 16));
    ASSERT_EQ(drawImage(w).size(), 1u);
    // The first draw caches the screen rectangle that the coordinates were built for.
    EXPECT_EQ(w->getImageCachedScreenRect(), Rect(0, 0, 40, 20));

    // Emptied behind the widget's back: an unchanged draw reuses the cache as it is.
    w->getImageCoords()->clear();
    // The rectangle is unchanged, so the emptied coordinates are drawn as they are and give
    // nothing.
    EXPECT_TRUE(drawImage(w).empty());

    // A move changes the screen rectangle, so the coordinates are built again.
    w->move(5, 5);
    const std::vector<DrawnQuad> quads = drawImage(w);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].rect, Rect(5, 5, 40, 20));

    w->getImageCoords()->clear();
    w->setImageColor(Color::blue);
    EXPECT_EQ(drawImage(w).size(), 1u) << "a changed image field rebuilds";
}

TEST_F(WidgetImage, IndividualAnimationKeepsItsOwnFrame)
{
    // The clock is set before loading, so the times below are measured from 0.
    g_clock.setMicros(0);
    writeFile("/anim.png", twoFrameApng());
    const UIWidgetPtr a = widget(Rect(0, 0, 4, 4));
    const UIWidgetPtr b = widget(Rect(10, 0, 4, 4));
    a->setImageIndividualAnimation(true);
    b->setImageIndividualAnimation(true);
    a->setImageSource("/anim.png");
    b->setImageSource("/anim.png");
    ASSERT_TRUE(a->getImageTexture() && a->getImageTexture()->isAnimatedTexture());
    const auto& animated = static_cast<const AnimatedTexture&>(*a->getImageTexture());

    // 150 ms is past the first 100 ms frame, so a moves to frame 1.
    g_clock.setMicros(150'000);
    std::vector<DrawnQuad> quads = drawImage(a);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(a->getImageAnimationFrame(), 1u);
    EXPECT_EQ(quads[0].texture, animated.getFrame(1).get());

    // b, drawn for the first time at 160 ms, also shows frame 1.
    g_clock.setMicros(160'000);
    quads = drawImage(b);
    EXPECT_EQ(b->getImageAnimationFrame(), 1u);
    quads = drawImage(a);
    EXPECT_EQ(a->getImageAnimationFrame(), 1u) << "10 ms after its own change: it stays";

    // 110 ms after a's last change, a advances past the last of its two frames and wraps to 0. b,
    // not drawn since, keeps frame 1.
    g_clock.setMicros(260'000);
    quads = drawImage(a);
    EXPECT_EQ(a->getImageAnimationFrame(), 0u) << "back to the first after the last";
    EXPECT_EQ(b->getImageAnimationFrame(), 1u) << "the other widget is not advanced by this one";
    EXPECT_EQ(quads[0].texture, animated.getFrame(0).get());

    const UIWidgetPtr shared = widget(Rect(20, 0, 4, 4));
    // Loaded without individual animation.
    shared->setImageSource("/anim.png");
    quads = drawImage(shared);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].texture, shared->getImageTexture().get()) << "without it the shared texture is drawn";
}

} // namespace
