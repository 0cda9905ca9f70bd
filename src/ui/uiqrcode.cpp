/*
 * Turns the widget's code text into a QR image whose texture becomes the widget's image. The image
 * is re-encoded whenever the code or the border changes, including through the "code" and
 * "code-border" style keys.
 */
#include "ui/uiqrcode.h"

#include "core/wyml/wymlnode.h"
#include "graphics/image.h"
#include "graphics/texture.h"

void UIQrCode::setCode(const std::string& code, int32_t border)
{
    if (code.empty()) {
        setImageTexture(nullptr);
        m_code.clear();
        return;
    }
    // setCodeBorder passes m_code itself, and the address check skips assigning the string to
    // itself.
    if (&code != &m_code)
        m_code = code;
    // A code the encoder refuses shows nothing rather than the previous code.
    const ImagePtr image = Image::fromQRCode(m_code, border);
    setImageTexture(image ? std::make_shared<Texture>(image) : nullptr);
}

void UIQrCode::setCodeBorder(int32_t border)
{
    m_codeBorder = border;
    setCode(m_code, border);
}

void UIQrCode::parseExtraStyle(const WYMLNodePtr& styleNode)
{
    for (const WYMLNodePtr& node : styleNode->children()) {
        if (!node || node->isNull())
            continue;
        if (node->tag() == "code")
            setCode(node->value(), m_codeBorder);
        else if (node->tag() == "code-border")
            setCodeBorder(node->value<int>());
    }
}
