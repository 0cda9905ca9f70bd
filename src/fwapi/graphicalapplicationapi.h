#pragma once

#include <cstdint>
#include <string>

// What scripts reach of the graphical application: the second run of g_app. The application
// layer sits above the script API, so the application object implements this and the
// registration finds it through g_application.
class GraphicalApplicationApi
{
public:
    virtual ~GraphicalApplicationApi() = default;

    // True while an input event, a resize or a close request is being handled.
    virtual bool isOnInputEvent() const = 0;
    virtual void optimize(bool enable) = 0;
    virtual void forceEffectOptimization(bool enable) = 0;
    virtual void setDrawEffectOnTop(bool onTop) = 0;

    // The graphics counter's frames in the last whole second (the processing counter's for the
    // logic task's passes); 0 for a limit means none.
    virtual uint16_t getFps() const = 0;
    virtual uint16_t getProcessingFps() const = 0;
    virtual uint16_t getMaxFps() const = 0;
    virtual void setMaxFps(uint16_t fps) = 0;
    virtual uint16_t getTargetFps() const = 0;
    virtual void setTargetFps(uint16_t fps) = 0;
    virtual void resetTargetFps() = 0;

    virtual bool isDrawingTexts() const = 0;
    virtual void setDrawTexts(bool draw) = 0;
    virtual void setLoadingAsyncTexture(bool loading) = 0;
    // No data set is encrypted as a whole: encrypted files are recognised one by one.
    bool isEncrypted() const { return false; }
    virtual bool isScaled() const = 0;
    virtual void setHUDScale(float scale) = 0;
    virtual void setCreatureInformationScale(float scale) = 0;
    virtual void setAnimatedTextScale(float scale) = 0;
    virtual void setStaticTextScale(float scale) = 0;
    virtual void doScreenshot(std::string fileName) = 0;
    virtual void doMapScreenshot(std::string fileName) = 0;
    // Serials of the map pool's frames: the last one prepared and the last one shown. A frame
    // prepared after a change of the map is on the screen once the shown serial reaches the
    // prepared serial read right after the change (0 without a map pool).
    virtual uint64_t getPreparedMapFrame() const { return 0; }
    virtual uint64_t getShownMapFrame() const { return 0; }
};
