/*
 * Takes a screenshot in two stages: an event on the window dispatcher reads the viewport's pixels
 * back, then a worker-pool task flips them, makes them opaque and writes a PNG. The worker shares
 * the pixel buffer through a shared_ptr and keeps a backgroundwrites::hold() value until it ends.
 */
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/graphicalapplication.h"
#include "core/backgroundwrites.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/workerpool.h"
#include "graphics/graphics.h"
#include "graphics/image.h"
#include "platform/platformwindow.h"

void GraphicalApplication::doScreenshot(std::string fileName)
{
    // An empty name falls back to screenshot.png.
    if (fileName.empty())
        fileName = "screenshot.png";

    // The read-back needs the GL context (main thread); the encoding does not. The picture is
    // drawn afresh as well, even when nothing changed.
    g_window.requestRedraw();
    g_windowDispatcher.addEvent([fileName = std::move(fileName)] {
        const Size size = g_graphics.getViewportSize();
        // A zero or negative viewport side means nothing is read or saved.
        if (size.width() <= 0 || size.height() <= 0)
            return;
        auto pixels = std::make_shared<std::vector<uint8_t>>(g_graphics.readPixels(size));
        // The task holds copies of the size and name and a share of the buffer, so it needs
        // nothing from the finished event.
        g_workerPool.detach_task([size, pixels, fileName, hold = backgroundwrites::hold()] {
            try {
                Image image(size, 4, pixels->data());
                image.flipVertically();
                auto& bytes = image.getPixels();
                // Byte 3 of each 4-byte pixel is alpha; setting every one to 255 makes the PNG
                // fully opaque.
                for (size_t i = 3; i < bytes.size(); i += 4)
                    bytes[i] = 255;
                image.savePNG(fileName);
            } catch (const std::exception& e) {
                g_logger.error("Can't do screenshot: {}", e.what());
            }
        });
    });
}
