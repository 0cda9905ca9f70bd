#pragma once

#include <cstdint>
#include <string>

#include "ui/uiwidget.h"

// Shows a text as a QR code: the code's image is the widget's image, so every image style key
// scales, clips and tints it.
class UIQrCode : public UIWidget
{
public:
    // Encodes the code with the border (in modules) for this image only. An empty code, or one
    // the encoder refuses (logged), leaves the widget without an image.
    void setCode(const std::string& code, int32_t border);
    // Stores the border and encodes the current code with it.
    void setCodeBorder(int32_t border);
    const std::string& getCode() const { return m_code; }
    int32_t getCodeBorder() const { return m_codeBorder; }

protected:
    void parseExtraStyle(const WYMLNodePtr& styleNode) override;

private:
    std::string m_code;
    int32_t m_codeBorder = 1;
};

using UIQrCodePtr = std::shared_ptr<UIQrCode>;
