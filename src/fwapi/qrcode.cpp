/*
 * Adds UIQrCode for scripts: a widget whose code and code border are set and read, registered with
 * UIWidget as its base.
 */
#include <memory>

#include "fwapi/apibinder.h"
#include "ui/uiqrcode.h"

void fwapi::registerQrCodeClass()
{
    Class<UIQrCode, UIWidget>()
        .staticFn("create", [] { return std::make_shared<UIQrCode>(); })
        .member("getCode", &UIQrCode::getCode)
        .member("getCodeBorder", &UIQrCode::getCodeBorder)
        .member("setCode", &UIQrCode::setCode)
        .member("setCodeBorder", &UIQrCode::setCodeBorder);
}
