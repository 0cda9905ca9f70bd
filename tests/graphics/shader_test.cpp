/*
 * Exercises the shader manager g_shaders and PainterShaderProgram inside a GL context. Programs
 * are made by name, looked up and drawn with through g_painter onto small render targets. Results
 * are checked by reading pixels back and by the logger's history. The fixture empties g_shaders
 * and the log before each test, and g_shaders after it, so ids restart at 1 and log checks see
 * only that test's messages. Several tests hold main-thread work to show that deferred creation,
 * setup and lookups from other threads give the same results as work done at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "core/clock.h"
#include "core/logger.h"
#include "glsupport/gl_fixture.h"
#include "graphics/coordsbuffer.h"
#include "graphics/gl/gl.h"
#include "graphics/image.h"
#include "graphics/painter.h"
#include "graphics/shader/paintershaderprogram.h"
#include "graphics/shadermanager.h"
#include "graphics/texture.h"
#include "support/datadir.h"
#include "support/logcheck.h"

namespace {

ImagePtr onePixel(const Color& color)
{
    auto image = std::make_shared<Image>(Size(1, 1));
    image->setPixel(0, 0, color);
    return image;
}

const char* kGreenShader = "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }";

// Counts glUniform4f calls (colour uploads) by standing in for GLEW's entry point.
struct UniformCounter
{
    // Both fields are static because the GL entry point is a plain function pointer with no room
    // for state, so counters must not nest.
    static inline int calls = 0;
    static inline PFNGLUNIFORM4FPROC original = nullptr;
    static void GLAPIENTRY count(GLint location, GLfloat x, GLfloat y, GLfloat z, GLfloat w)
    {
        ++calls;
        original(location, x, y, z, w);
    }
    // Resets the count and swaps in count, which forwards each call to the saved entry point so
    // drawing still works. The destructor puts the original back.
    UniformCounter()
    {
        calls = 0;
        original = __glewUniform4f;
        __glewUniform4f = &count;
    }
    ~UniformCounter() { __glewUniform4f = original; }
};

} // namespace

class ShaderTest : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        g_shaders.clear();
        g_logger.clearHistory();
    }
    void TearDown() override
    {
        g_shaders.clear();
        GLTest::TearDown();
    }

    // The red of a 4 x 4 target after a red quad over all of it, drawn with the program.
    uint8_t redDrawnWith(const PainterShaderProgramPtr& program)
    {
        auto target = makeTarget({4, 4});
        CoordsBuffer coords;
        coords.addRect(Rect(0, 0, 4, 4));
        g_painter->setShaderProgram(program);
        g_painter->setColor(Color(255, 0, 0));
        g_painter->drawCoords(coords);
        g_painter->setShaderProgram(nullptr);
        // Only the red channel is returned. A program that draws as asked leaves 255 here, so
        // callers that expect an unusable program check for anything else.
        const uint8_t red = readPixel(1, 1, 4).r();
        target->release();
        return red;
    }
};

TEST_F(ShaderTest, CompileErrorIsReportedAndNothingRegistered)
{
    g_shaders.createFragmentShaderFromCode("broken", "void main() { gl_FragColor = oops; }");
    EXPECT_TRUE(logged("ERROR: failed to compile shader: "));
    EXPECT_TRUE(logged("ERROR: unable to load fragment shader 'broken'"));
    EXPECT_EQ(g_shaders.getShader("broken"), nullptr);
}

TEST_F(ShaderTest, LinkErrorIsReportedAndNothingRegistered)
{
    // Compiles alone, but the function is defined nowhere.
    g_shaders.createFragmentShaderFromCode("unlinked", "vec4 missing(); void main() { gl_FragColor = missing(); }");
    // A declared but undefined function passes compilation, so only the link fails, and its log
    // arrives as a warning.
    EXPECT_FALSE(logged("ERROR: failed to compile shader"));
    EXPECT_TRUE(logged("WARNING: "));
    EXPECT_TRUE(logged("ERROR: unable to link shader 'unlinked'"));
    EXPECT_EQ(g_shaders.getShader("unlinked"), nullptr);
}

TEST_F(ShaderTest, FragmentShaderFilesGetTheirExtension)
{
    TempDataDir dir;
    dir.write("shaders/good.frag", kGreenShader);
    dir.write("shaders/bad.frag", "void main() { nope }");

    // A name without an extension gets .frag appended; a name already ending in .frag is used as
    // given.
    g_shaders.createFragmentShader("plain", "/shaders/good");
    g_shaders.createFragmentShader("full", "/shaders/good.frag");
    EXPECT_NE(g_shaders.getShader("plain"), nullptr);
    EXPECT_NE(g_shaders.getShader("full"), nullptr);

    // The broken source, and the missing file, which compiles as no source.
    expectLog(Fw::LogError, "failed to compile shader: ", 2);
    expectLog(Fw::LogError, "unable to load fragment shader 'absent' from source file '/shaders/absent.frag'");
    g_shaders.createFragmentShader("bad", "/shaders/bad");
    EXPECT_TRUE(logged("ERROR: unable to load fragment shader 'bad' from source file '/shaders/bad.frag'"));
    g_shaders.createFragmentShader("absent", "/shaders/absent");
    EXPECT_TRUE(logged("ERROR: unable to load shader source form file '/shaders/absent.frag': "));
    EXPECT_EQ(g_shaders.getShader("absent"), nullptr);
}

TEST_F(ShaderTest, IdsCountFromOneAndRestartAfterClear)
{
    g_shaders.createFragmentShaderFromCode("a", kGreenShader);
    // The second argument marks the program as using the framebuffer. Ids follow creation order
    // from 1.
    g_shaders.createShader("b", true);
    const auto first = g_shaders.getShader("a");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getId(), 1);
    EXPECT_EQ(g_shaders.getShader("b")->getId(), 2);
    EXPECT_TRUE(g_shaders.getShader("b")->useFramebuffer());

    // The first program under a name stays.
    g_shaders.createFragmentShaderFromCode("a", "void main() { gl_FragColor = vec4(1.0); }");
    EXPECT_EQ(g_shaders.getShader("a"), first);
    EXPECT_EQ(g_shaders.size(), 2u);

    g_shaders.clear();
    EXPECT_EQ(g_shaders.getShader("a"), nullptr);
    g_shaders.createShader("c");
    // Ids restart from 1 after clear, while a program the test still holds keeps its old id.
    EXPECT_EQ(g_shaders.getShader("c")->getId(), 1);
    EXPECT_EQ(first->getId(), 1); // still alive while held
}

TEST_F(ShaderTest, SetupStoresLocationsAndMinusOneForMissingUniforms)
{
    g_shaders.createFragmentShaderFromCode("plain", kGreenShader);
    g_shaders.createFragmentShaderFromCode(
        "item", "uniform float u_ItemId; void main() { gl_FragColor = vec4(u_ItemId, 0.0, 0.0, 1.0); }");
    g_shaders.setupItemShader("plain");
    g_shaders.setupItemShader("item");
    g_shaders.setupMapShader("plain");
    // A name with no program is passed too, and the checks below still hold.
    g_shaders.setupItemShader("nobody");
    // A uniform missing from the program is stored as location -1. The map setup covers 11
    // uniforms from FIRST_MAP_UNIFORM on.
    EXPECT_EQ(g_shaders.getShader("plain")->getUniformLocation(PainterShaderProgram::ITEM_ID_UNIFORM), -1);
    EXPECT_GE(g_shaders.getShader("item")->getUniformLocation(PainterShaderProgram::ITEM_ID_UNIFORM), 0);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(g_shaders.getShader("plain")->getUniformLocation(PainterShaderProgram::FIRST_MAP_UNIFORM + i), -1);
}

// Also a program whose making was held (start-up holds it until the first frame is shown).
TEST_F(ShaderTest, ScriptShaderDrawsThroughThePainter)
{
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "made at once");
        g_shaders.clear();
        // In the held round creation waits until release, and the drawing below must still match
        // the round made at once.
        if (held)
            g_shaders.holdMainThreadWork();
        g_shaders.createFragmentShaderFromCode(
            "tinted", "varying vec2 v_TexCoord; uniform sampler2D u_Tex0; uniform vec4 u_Color;"
                      "void main() { gl_FragColor = vec4(texture2D(u_Tex0, v_TexCoord).r, u_Color.g, 0.5, 1.0); }");
        if (held)
            g_shaders.releaseMainThreadWork();
        auto program = g_shaders.getShader("tinted");
        ASSERT_NE(program, nullptr);
        auto texture = std::make_shared<Texture>(onePixel(Color(200, 0, 0)));
        texture->create();

        auto target = makeTarget({4, 4});
        CoordsBuffer coords;
        // The second rect maps the whole 1x1 texture over the 4x4 quad.
        coords.addRect(Rect(0, 0, 4, 4), Rect(0, 0, 1, 1));
        g_painter->setShaderProgram(program);
        g_painter->setTexture(texture->getGlId(), texture->getMatrixIndex());
        g_painter->setColor(Color(0, 100, 0));
        g_painter->drawCoords(coords);
        EXPECT_EQ(g_painter->getCurrentProgram(), program.get());
        // Expected values: red 200 from the texture, green 100 from u_Color, blue 0.5 of 255,
        // which is 127.5 and reads back as about 128, and alpha 1.
        EXPECT_TRUE(colorNear(readPixel(2, 2, 4), Color(200, 100, 128, 255)));
        g_painter->setShaderProgram(nullptr);
        g_painter->setTexture(0, 0);
        target->release();
    }
}

// Held work waits, in calling order, until it is released or a lookup on the main thread
// needs it; then every answer and report is the one of work done at once.
TEST_F(ShaderTest, HeldWorkRunsInOrderAtTheFirstLookup)
{
    g_shaders.holdMainThreadWork();
    g_shaders.createShader("empty");
    g_shaders.createFragmentShaderFromCode("broken", "void main() { gl_FragColor = oops; }");
    g_shaders.createFragmentShaderFromCode(
        "item", "uniform float u_ItemId; void main() { gl_FragColor = vec4(u_ItemId, 0.0, 0.0, 1.0); }");
    g_shaders.setupItemShader("item");
    EXPECT_FALSE(logged("ERROR: failed to compile shader: ")) << "nothing is compiled while held";

    // This first lookup runs all held work in calling order, so the broken shader's errors are
    // reported only now.
    EXPECT_EQ(g_shaders.getShader("broken"), nullptr);
    EXPECT_TRUE(logged("ERROR: failed to compile shader: "));
    EXPECT_TRUE(logged("ERROR: unable to load fragment shader 'broken'"));
    ASSERT_NE(g_shaders.getShader("item"), nullptr);
    // The broken shader takes no id, so empty and item get 1 and 2. Item's held setup was applied
    // after item was made.
    EXPECT_EQ(g_shaders.getShader("empty")->getId(), 1);
    EXPECT_EQ(g_shaders.getShader("item")->getId(), 2);
    EXPECT_GE(g_shaders.getShader("item")->getUniformLocation(PainterShaderProgram::ITEM_ID_UNIFORM), 0);

    // Released: the next work runs at once again, and a failure is reported once.
    g_logger.clearHistory();
    g_shaders.releaseMainThreadWork();
    EXPECT_FALSE(logged("ERROR: failed to compile shader: "));
    g_shaders.createShader("later");
    // Ids continue from the held work, so the next one is 3.
    EXPECT_EQ(g_shaders.getShader("later")->getId(), 3);
}

TEST_F(ShaderTest, LookupFromAnotherThreadWaitsForTheHeldWork)
{
    g_shaders.holdMainThreadWork();
    g_shaders.createFragmentShaderFromCode("green", kGreenShader);
    std::atomic<bool> asking{false};
    PainterShaderProgramPtr seen;
    size_t count = 0;
    std::thread reader([&] {
        // The flag is set before the lookup, so the release may come before or during it. Either
        // way the reader must see the finished work: a linked program and a count of 1.
        asking = true;
        seen = g_shaders.getShader("green");
        count = g_shaders.size();
    });
    while (!asking)
        std::this_thread::yield();
    g_shaders.releaseMainThreadWork();
    reader.join();
    ASSERT_NE(seen, nullptr);
    EXPECT_TRUE(seen->isLinked());
    EXPECT_EQ(count, 1u);
}

TEST_F(ShaderTest, SameColourIsUploadedOnce)
{
    auto target = makeTarget({4, 4});
    CoordsBuffer coords;
    coords.addRect(Rect(0, 0, 4, 4));
    g_painter->setColor(Color(1, 2, 3));
    g_painter->drawCoords(coords); // brings the program's cache to this colour

    // The counter is installed only after the cache holds this colour. The uploads counted are
    // therefore those of later draws: none when the same colour is set again, and one for a new
    // colour however often it is drawn.
    UniformCounter counter;
    g_painter->drawCoords(coords);
    g_painter->setColor(Color(1, 2, 3));
    g_painter->drawCoords(coords);
    EXPECT_EQ(UniformCounter::calls, 0);
    g_painter->setColor(Color(4, 5, 6));
    g_painter->drawCoords(coords);
    g_painter->drawCoords(coords);
    EXPECT_EQ(UniformCounter::calls, 1);
    EXPECT_TRUE(colorNear(readPixel(0, 0, 4), Color(4, 5, 6)));
    target->release();
}

TEST_F(ShaderTest, ProgramWithoutShadersFromFailedCompileDrawsNothing)
{
    auto program = std::make_shared<PainterShaderProgram>();
    expectLog(Fw::LogError, "failed to compile shader: ");
    // A failed compile adds no shader, so the program keeps an empty list and a hash of 0.
    EXPECT_FALSE(program->addShaderFromSourceCode(ShaderType::Fragment, "not glsl"));
    EXPECT_TRUE(program->getShaders().empty());
    EXPECT_EQ(program->hash(), 0u);
    // Whether or not the driver links an empty program, nothing red may appear.
    EXPECT_NE(redDrawnWith(program), 255);
}

TEST_F(ShaderTest, AtMostThreeExtraTextures)
{
    auto program = std::make_shared<PainterShaderProgram>();
    // The fourth texture is refused with an error. Accepted textures are made smooth and repeating
    // and are given a GL texture.
    for (int i = 0; i < 4; ++i)
        program->addMultiTexture(std::make_shared<Texture>(onePixel(Color(255, 255, 255))));
    EXPECT_EQ(program->getMultiTextures().size(), 3u);
    EXPECT_TRUE(logged("ERROR: cannot add more multi textures to shader, the max is 3"));
    EXPECT_TRUE(program->getMultiTextures()[0]->isSmooth());
    EXPECT_TRUE(program->getMultiTextures()[0]->isRepeat());
    EXPECT_NE(program->getMultiTextures()[0]->getGlId(), 0u);
}

TEST_F(ShaderTest, AddingAShaderUnlinksAndRelinkingRestartsTime)
{
    auto program = std::make_shared<PainterShaderProgram>();
    ASSERT_TRUE(program->addShaderFromSourceCode(ShaderType::Fragment, kGreenShader));
    ASSERT_TRUE(program->addShaderFromSourceCode(
        ShaderType::Vertex, "attribute vec2 a_Vertex; void main() { gl_Position = vec4(a_Vertex, 0.0, 1.0); }"));
    ASSERT_TRUE(program->link());
    EXPECT_NE(program->hash(), 0u);
    // With the clock frozen at 5,000,000 µs, it reads 5 s at the relink, and the start time must
    // equal that.
    g_clock.setMicros(5'000'000);
    g_clock.freeze(true);
    EXPECT_TRUE(program->bind());
    EXPECT_TRUE(program->isLinked());
    // Adding any shader to a linked program unlinks it, and the next bind links again.
    ASSERT_TRUE(program->addShaderFromSourceCode(ShaderType::Fragment, "vec4 unused() { return vec4(1.0); }"));
    EXPECT_FALSE(program->isLinked());
    ShaderProgram::release();
    EXPECT_TRUE(program->bind());
    EXPECT_TRUE(program->isLinked());
    EXPECT_FLOAT_EQ(program->getStartTime(), 5.f);
    ShaderProgram::release();
    // Unfreezing restores the shared clock for later tests.
    g_clock.freeze(false);
}

// A program made from kept sources compiles nothing until it is first drawn with, keeps the
// hash other threads read, and holds no shader objects once linked.
TEST_F(ShaderTest, KeptSourcesLinkAtFirstDrawAndFreeTheirShaders)
{
    auto program = std::make_shared<PainterShaderProgram>();
    program->setSourcesForFirstLink(
        "attribute vec2 a_Vertex; uniform mat3 u_TransformMatrix; uniform mat3 u_ProjectionMatrix;"
        "void main() { gl_Position = vec4((u_ProjectionMatrix * u_TransformMatrix * vec3(a_Vertex, 1.0)).xy, 0.0, "
        "1.0); }",
        kGreenShader);
    // The hash is known from the kept sources before anything compiles, and it must not change
    // when the program links.
    const uint64_t hash = program->hash();
    EXPECT_NE(hash, 0u);
    EXPECT_FALSE(program->isLinked());
    GLint attached = -1;
    glGetProgramiv(program->getProgramId(), GL_ATTACHED_SHADERS, &attached);
    EXPECT_EQ(attached, 0) << "nothing is compiled before the first draw";

    auto target = makeTarget({4, 4});
    CoordsBuffer coords;
    coords.addRect(Rect(0, 0, 4, 4));
    g_painter->setShaderProgram(program);
    // This first draw compiles and links the program, then drops the shader objects.
    g_painter->drawCoords(coords);
    g_painter->setShaderProgram(nullptr);
    EXPECT_TRUE(colorNear(readPixel(2, 2, 4), Color(0, 255, 0)));
    target->release();

    EXPECT_TRUE(program->isLinked());
    EXPECT_EQ(program->hash(), hash);
    EXPECT_TRUE(program->getShaders().empty());
    glGetProgramiv(program->getProgramId(), GL_ATTACHED_SHADERS, &attached);
    EXPECT_EQ(attached, 0) << "the linked program keeps no shader object attached";

    expectLog(Fw::LogError, "a program made from kept sources takes no further shaders");
    EXPECT_FALSE(program->addShaderFromSourceCode(ShaderType::Fragment, kGreenShader));
    EXPECT_TRUE(program->isLinked()) << "a refused shader leaves the program as it was";
    EXPECT_TRUE(program->bind());
    ShaderProgram::release();
}

TEST_F(ShaderTest, KeptSourceThatDoesNotCompileNeverLinksAndIsReportedOnce)
{
    auto program = std::make_shared<PainterShaderProgram>();
    program->setSourcesForFirstLink("attribute vec2 a_Vertex; void main() { gl_Position = vec4(a_Vertex, 0.0, 1.0); }",
                                    "void main() { gl_FragColor = oops; }");
    // The failed compile is remembered: the second bind fails at once, without compiling or
    // logging again.
    EXPECT_FALSE(program->bind());
    EXPECT_TRUE(logged("ERROR: failed to compile shader: "));
    g_logger.clearHistory();
    EXPECT_FALSE(program->bind());
    EXPECT_FALSE(program->isLinked());
    EXPECT_FALSE(logged("ERROR: failed to compile shader: ")) << "the source is not compiled again";
    // The program never linked, so drawing with it must not give full red.
    EXPECT_NE(redDrawnWith(program), 255);
}

TEST_F(ShaderTest, LookupsFromAnotherThreadWhileProgramsComeAndGo)
{
    std::atomic<bool> stop{false};
    // The reader polls 40 names while the main thread creates and clears them five times, so
    // lookups race with both insertions and clears. Any program found must carry an id of at least
    // 1.
    std::thread reader([&] {
        while (!stop)
            for (int i = 0; i < 40; ++i) {
                if (auto program = g_shaders.getShader("s" + std::to_string(i))) {
                    EXPECT_GE(program->getId(), 1);
                }
            }
    });
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 40; ++i)
            g_shaders.createShader("s" + std::to_string(i));
        g_shaders.clear();
    }
    stop = true;
    reader.join();
    // After the last clear nothing stays registered, even with the reader running.
    EXPECT_EQ(g_shaders.size(), 0u);
}
