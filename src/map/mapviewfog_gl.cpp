// The fog pass: main thread, just before the map frame buffer is drawn to the screen. It eases
// the fog, completes a map shader switch, feeds the map shader its uniforms and binds the
// weather mask and the light map to texture units 3 and 2. The only file of the view that
// speaks OpenGL.
#include <GL/glew.h>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "game/lightview.h"
#include "graphics/image.h"
#include "graphics/painter.h"
#include "graphics/shader/paintershaderprogram.h"
#include "graphics/texture.h"
#include "map/map.h"
#include "map/mapview.h"
#include "map/mapviewhelpers.h"

namespace {

// The step is capped so a long stall between frames eases the fog by at most a quarter second's
// worth; a 2 s gap, for example, counts as 0.25 s.
constexpr float MAX_FOG_STEP = 0.25f; // seconds
// The density step per frame is dt / 45, so the whole 0 to 1 range takes 45 seconds of frames; at
// 40 ms per frame each step is about 0.00089.
constexpr float FOG_SECONDS = 45.f;   // for the whole density range
// The weather intensity moves 0.6 per second while the fog shader is active, so 0 to 1 takes about
// 1.7 s.
constexpr float FOG_WEATHER_RATE = 0.6f;
// The warning in runFogPass and the status lines in feedFogUniforms share this interval through
// m_lastFogLogTime, so together they log at most once every 3 s.
constexpr int64_t LOG_INTERVAL = 3000; // ms
// The light map gets an offset only when it was uploaded for a camera at most 3 squares away on
// each axis; beyond that the offset stays zero.
constexpr int LIGHT_OFFSET_RANGE = 3;
constexpr GLenum LIGHT_UNIT = GL_TEXTURE2;
constexpr GLenum MASK_UNIT = GL_TEXTURE3;

// The order of these enumerators must match the program's map uniforms, because location adds the
// enumerator's index to FIRST_MAP_UNIFORM.
enum MapUniform
{
    MapZoom,
    WalkOffset,
    MapCenterCoord,
    MapGlobalCoord,
    OsvMist,
    OsvDark,
    OsvLuzDesvio,
    OsvLuzEscala,
    OsvChuva,
    OsvChuvaTipo,
    OsvChuvaTiles
};

int location(const PainterShaderProgram& program, MapUniform uniform)
{
    return program.getUniformLocation(static_cast<int>(PainterShaderProgram::FIRST_MAP_UNIFORM) +
                                      static_cast<int>(uniform));
}

// A location of -1 means the bound program lacks that uniform, so that value is skipped instead of
// being set.
void set(const PainterShaderProgram& program, MapUniform uniform, float value)
{
    if (const int at = location(program, uniform); at != -1)
        glUniform1f(at, value);
}

void set(const PainterShaderProgram& program, MapUniform uniform, float x, float y)
{
    if (const int at = location(program, uniform); at != -1)
        glUniform2f(at, x, y);
}

// The active unit is set back to GL_TEXTURE0 afterwards, so later texture binds by the painter
// land on unit 0 again.
void bindTo(GLenum unit, const Texture& texture)
{
    glActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, texture.getGlId());
    glActiveTexture(GL_TEXTURE0);
}

} // namespace

// The pass reads the camera, rectangles, sizes, zoom and light from this copy rather than from the
// members, so all of its uniforms come from one consistent set of values.
MapView::FogFrame MapView::captureFogFrame() const
{
    FogFrame frame;
    frame.camera = getCameraPosition();
    frame.srcRect = m_frameInfo.srcRect;
    frame.frameBuffer = m_frameRect.size();
    frame.drawDimension = m_drawDimension;
    frame.tileSize = m_tileSize;
    frame.centerOffset = m_virtualCenterOffset;
    frame.zoom = m_frameInfo.renderScale;
    frame.worldLight = g_map.getLight().intensity;
    frame.minimumAmbientLight = m_minimumAmbientLight;
    return frame;
}

// m_stateMutex is held for the whole pass. The steps run in a fixed order: ask again for the fog
// shader, ease the fog, advance the shader fade, bind the shader and feed its uniforms, then hand
// the shader and the opacity to the painter. The returned opacity is the one the frame buffer is
// drawn with.
float MapView::runFogPass(const FogFrame& frame)
{
    std::lock_guard lock(m_stateMutex);
    const int64_t now = g_clock.millis();

    // This applies when fog is on but another shader has replaced the fog shader. The pending flag
    // stays set until the queued event runs, so only one request is posted rather than one per
    // frame.
    if (m_fogEnabled && isWeatherOrFogActive() && !m_fogReapplyPending.load() && m_fogShader != m_shader)
        postApplyFogShader();

    if (m_fogEnabled) {
        // dt is zero on the first tick after m_lastFogTick was 0. Frames 40 ms apart give dt =
        // 0.04, and a 1 s gap is capped to 0.25.
        const float dt =
            m_lastFogTick == 0 ? 0.f : std::min(static_cast<float>(now - m_lastFogTick) / 1000.f, MAX_FOG_STEP);
        m_lastFogTick = now;
        m_fogDensity = mapview::approach(m_fogDensity, m_fogTarget, dt / FOG_SECONDS);
        // Only one side eases the weather in any frame. This pass does it while the fog shader is
        // active, and updateWeather does it with a fixed per-frame step otherwise.
        if (m_fogShaderActive)
            m_weatherIntensity = mapview::approach(m_weatherIntensity, m_weatherTarget, FOG_WEATHER_RATE * dt);
        // The parked weather comes back only once the fog has fully cleared, with the target at or
        // below 0 and the density at or below 0.001. The pending flag stops a second post while
        // the first is still queued.
        if (m_fogTarget <= 0.f && m_fogDensity <= 0.001f && !m_pendingWeatherName.empty() &&
            !m_fogReapplyPending.load())
            postWeatherRestore();
        // The restore runs later on the window dispatcher, and it checks again, so a request that
        // arrives in between reapplies the fog shader instead of restoring the saved one.
        if (!isWeatherOrFogActive()) {
            m_fogEnabled = false;
            postShaderRestore();
        }
    }

    // The shader switch of setShader.
    float opacity = 1.f;
    // Opacity falls linearly from 1 over m_fadeOutTime seconds. With fadeOut 2 and 1.5 s elapsed
    // it is 0.25. Once it drops below 0, the next shader takes over and the timer restarts for the
    // fade-in.
    if (!m_shaderSwitchDone && m_fadeOutTime > 0.f) {
        opacity = 1.f - static_cast<float>(now - m_fadeTimer.startTicks()) / 1000.f / m_fadeOutTime;
        if (opacity < 0.f) {
            m_shader = m_nextShader;
            m_nextShader = nullptr;
            m_shaderSwitchDone = true;
            m_fadeTimer.restart();
        }
    }
    // With fadeIn 2 and 0.5 s elapsed the opacity is 0.25, capped at 1. When m_fadeInTime is 0,
    // this step is skipped and the opacity keeps its earlier value.
    if (m_shaderSwitchDone && m_shader && m_fadeInTime > 0.f)
        opacity = std::min(1.f, static_cast<float>(now - m_fadeTimer.startTicks()) / 1000.f / m_fadeInTime);

    // If bind fails, no uniforms are set, but the painter below still receives m_shader.
    if (m_shader && m_shader->bind()) {
        const PainterShaderProgram& program = *m_shader;
        // The centre of the source rectangle is normalised to the frame buffer, with y flipped.
        // For example, left 0 and right 640 in a buffer 640 wide give x = 0.5.
        const float fw = static_cast<float>(frame.frameBuffer.width());
        const float fh = static_cast<float>(frame.frameBuffer.height());
        const float s = static_cast<float>(frame.tileSize);
        const Rect& src = frame.srcRect;
        const Position& q = frame.camera;
        const Position& p = m_shaderCameraPosition;
        const float dw = static_cast<float>(frame.drawDimension.width());
        const float dh = static_cast<float>(frame.drawDimension.height());
        set(program, MapCenterCoord, static_cast<float>(src.left() + src.right()) / 2.f / fw,
            1.f - static_cast<float>(src.top() + src.bottom()) / 2.f / fh);
        set(program, MapGlobalCoord, static_cast<float>(static_cast<int>((q.x - dw / 2.f) * s)) / fh,
            static_cast<float>(static_cast<int>((dh / 2.f - q.y) * s)) / fh);
        set(program, MapZoom, frame.zoom);
        // The walk offset is the camera's movement since m_shaderCameraPosition, which is stored
        // when the shader is chosen, plus the floor difference on both axes. With s = 32, fw =
        // 640, centerOffset.x = 8, dz = 0 and q.x - p.x = 2, the x value is 32 * 10 / 640 = 0.5.
        const int dz = q.z - p.z;
        set(program, WalkOffset, s * static_cast<float>(frame.centerOffset.x + dz + q.x - p.x) / fw,
            -(static_cast<float>(q.y + frame.centerOffset.y + dz - p.y) * s) / fh);

        // Fog uniforms go only to the fog shader; any other bound shader gets just the common map
        // uniforms above.
        if (m_fogEnabled && m_fogShader == m_shader)
            feedFogUniforms(program, frame, now);
    }
    if (m_fogEnabled && m_fogShader != m_shader && now - m_lastFogLogTime >= LOG_INTERVAL) {
        m_lastFogLogTime = now;
        g_logger.info(
            "[Nevoa] ATENCAO: nevoa ligada mas o shader do mapa NAO e o da nevoa (outro shader foi escolhido?)");
    }

    // The frame the switch happens in would be drawn at a negative opacity.
    opacity = std::clamp(opacity, 0.f, 1.f);
    // The shader and the opacity stay set on the painter until endFogPass puts them back.
    if (g_painter) {
        if (m_shader)
            g_painter->setShaderProgram(m_shader);
        g_painter->setOpacity(opacity);
    }
    return opacity;
}

void MapView::feedFogUniforms(const PainterShaderProgram& program, const FogFrame& frame, int64_t now)
{
    // The darkness comes from the world light, lowered by the minimum ambient light only when that
    // value is above 1. For example, world light 200 and minimum 120 give a = 120 and dark ≈ 0.53.
    // Values of 1 or less leave a unchanged here.
    int a = frame.worldLight;
    if (frame.minimumAmbientLight > 1.f && static_cast<int>(frame.minimumAmbientLight) < a)
        a = static_cast<int>(frame.minimumAmbientLight);
    const float dark = std::clamp(1.f - static_cast<float>(a) / 255.f, 0.f, 1.f);
    set(program, OsvMist, m_fogDensity);
    set(program, OsvDark, dark);

    {
        std::lock_guard maskLock(m_maskMutex);
        const int w = m_maskSize.width();
        const int h = m_maskSize.height();
        // A new mask is uploaded only when the logic task has marked one ready and the buffer
        // holds exactly w * h * 4 bytes. Clearing the ready flag keeps the same pixels from being
        // uploaded again each frame.
        if (m_maskReady && w * h > 0 && m_maskPixels.size() == static_cast<size_t>(w) * h * 4) {
            const auto image = std::make_shared<Image>(m_maskSize, 4, m_maskPixels.data());
            // The texture is recreated only when the mask size changes. Smoothing is off, so each
            // texel keeps its square's exact value.
            if (!m_maskTexture || m_maskTexture->getSize() != m_maskSize) {
                m_maskTexture = std::make_shared<Texture>(m_maskSize);
                m_maskTexture->setSmooth(false);
            }
            m_maskTexture->uploadPixels(image);
            m_maskReady = false;
        }
    }
    // The rain value is nonzero only on floors up to SURFACE_FLOOR and only with a mask texture
    // that has a GL id.
    if (m_fogShaderActive && m_maskTexture && m_maskTexture->getGlId() != 0 &&
        frame.camera.z <= mapview::SURFACE_FLOOR) {
        bindTo(MASK_UNIT, *m_maskTexture);
        set(program, OsvChuva, std::clamp(m_weatherIntensity, 0.f, 1.f));
    } else {
        set(program, OsvChuva, 0.f);
    }
    set(program, OsvChuvaTipo, m_weatherName == "snow" ? 1.f : 0.f);
    // OsvChuvaTiles receives the mask's size in squares.
    Size maskSize;
    {
        // The logic task replaces the mask and its size under this lock.
        std::lock_guard lock(m_maskMutex);
        maskSize = m_maskSize;
    }
    set(program, OsvChuvaTiles, static_cast<float>(maskSize.width()), static_cast<float>(maskSize.height()));

    // mayLog is computed once for this call; whichever branch logs then stamps m_lastFogLogTime.
    const bool mayLog = now - m_lastFogLogTime >= LOG_INTERVAL;
    const TexturePtr light = m_lightView ? m_lightView->getLightTexture() : nullptr;
    if (light && light->getGlId() != 0) {
        bindTo(LIGHT_UNIT, *light);
        const float tw = static_cast<float>(light->getWidth());
        const float th = static_cast<float>(light->getHeight());
        const Position lightCamera = m_lightView->getUploadedPosition();
        float offsetX = 0.f;
        float offsetY = 0.f;
        // The offset is measured in texture units. A light camera at x 101 with the camera at 100
        // and tw 30 gives an offset of 1/30.
        if (lightCamera.z == frame.camera.z && std::abs(lightCamera.x - frame.camera.x) <= LIGHT_OFFSET_RANGE &&
            std::abs(lightCamera.y - frame.camera.y) <= LIGHT_OFFSET_RANGE) {
            offsetX = static_cast<float>(lightCamera.x - frame.camera.x) / tw;
            offsetY = static_cast<float>(lightCamera.y - frame.camera.y) / th;
        }
        // The scale is the draw size over the light texture size; 18 over 31 gives about 0.58. It
        // is zeroed for fog without light, or when the texture is smaller than the draw area, and
        // the else branch also sends zero.
        float scaleX = static_cast<float>(frame.drawDimension.width()) / tw;
        float scaleY = static_cast<float>(frame.drawDimension.height()) / th;
        if (m_fogWithoutLight || tw < frame.drawDimension.width() || th < frame.drawDimension.height()) {
            scaleX = 0.f;
            scaleY = 0.f;
        }
        set(program, OsvLuzDesvio, offsetX, offsetY);
        set(program, OsvLuzEscala, scaleX, scaleY);
        if (mayLog) {
            m_lastFogLogTime = now;
            g_logger.info(fmt::format("[Nevoa] dens={:f} alvo={:f} | mascara {}x{} mapa {}x{} | escala {:f},{:f} "
                                      "desvio {:f},{:f} | escuro={:f}{}",
                                      m_fogDensity, m_fogTarget, light->getWidth(), light->getHeight(),
                                      frame.drawDimension.width(), frame.drawDimension.height(), scaleX, scaleY,
                                      offsetX, offsetY, 1.f - static_cast<float>(a) / 255.f,
                                      m_fogWithoutLight ? " | SEM LUZ (teste)" : ""));
        }
    } else {
        set(program, OsvLuzEscala, 0.f, 0.f);
        if (mayLog) {
            m_lastFogLogTime = now;
            g_logger.info(
                fmt::format("[Nevoa] dens={:f} alvo={:f} | SEM mascara de luz ainda", m_fogDensity, m_fogTarget));
        }
    }
}

// The restore takes two hops. On the window dispatcher it checks again under the lock, because the
// fog target may have risen in the meantime, and it empties the pending name so the weather is
// restored only once. It then hands setWeather to the logic dispatcher.
void MapView::postWeatherRestore()
{
    m_fogReapplyPending.store(true);
    // The queued events hold only a weak reference; if the view is gone by the time they run, they
    // do nothing.
    std::weak_ptr<MapView> weak = static_self_cast<MapView>();
    g_windowDispatcher.addEvent([weak] {
        const MapViewPtr self = weak.lock();
        if (!self)
            return;
        self->m_fogReapplyPending.store(false);
        std::string name;
        float intensity = 0.f;
        {
            std::lock_guard lock(self->m_stateMutex);
            if (self->m_fogTarget > 0.f || self->m_pendingWeatherName.empty())
                return;
            name = std::exchange(self->m_pendingWeatherName, std::string());
            intensity = self->m_pendingWeatherIntensity;
        }
        // The weather belongs to the logic task.
        g_dispatcher.addEvent([weak, name, intensity] {
            if (const MapViewPtr view = weak.lock())
                view->setWeather(name, intensity);
        });
    });
}

// On the window dispatcher this reapplies the fog shader if weather or fog became active again;
// otherwise it restores the saved shader and clears it. updateLight is always posted after a
// restore, but after a reapply only when fog was turned on.
void MapView::postShaderRestore()
{
    std::weak_ptr<MapView> weak = static_self_cast<MapView>();
    g_windowDispatcher.addEvent([weak] {
        const MapViewPtr self = weak.lock();
        if (!self)
            return;
        bool updateLight = true;
        {
            std::lock_guard lock(self->m_stateMutex);
            if (self->isWeatherOrFogActive()) {
                updateLight = self->applyFogShaderLocked();
            } else {
                self->m_shader = std::exchange(self->m_savedShader, nullptr);
            }
        }
        if (updateLight)
            self->postToLogic(&MapView::updateLight);
    });
}

// This undoes runFogPass's painter state, so later drawing uses no shader and full opacity.
void MapView::endFogPass()
{
    if (!g_painter)
        return;
    g_painter->setShaderProgram(nullptr);
    g_painter->setOpacity(1.f);
}
