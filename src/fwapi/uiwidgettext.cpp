// UIWidget script functions: the text and the font.
#include "fwapi/uiwidgetbindings.h"

namespace {

using fwapi::widget::Binding;
using fwapi::widget::member;

// Binds the text and font members by script name through member<>. Next to getText the table also
// exposes getDrawText, getTextSize and getTextByPos, each a separate member. setTextOverflowLength
// and setTextOverflowCharacter have no getters in this table.
const Binding kBindings[] = {
    {"isTextWrap", member<&UIWidget::isTextWrap>},
    {"resizeToText", member<&UIWidget::resizeToText>},
    {"clearText", member<&UIWidget::clearText>},
    {"setText", member<&UIWidget::setText>},
    {"setColoredText", member<&UIWidget::setColoredText>},
    {"setTextAlign", member<&UIWidget::setTextAlign>},
    {"setTextOffset", member<&UIWidget::setTextOffset>},
    {"setTextWrap", member<&UIWidget::setTextWrap>},
    {"setTextAutoResize", member<&UIWidget::setTextAutoResize>},
    {"setTextVerticalAutoResize", member<&UIWidget::setTextVerticalAutoResize>},
    {"setTextHorizontalAutoResize", member<&UIWidget::setTextHorizontalAutoResize>},
    {"setFont", member<&UIWidget::setFont>},
    {"setFontScale", member<&UIWidget::setFontScale>},
    {"getText", member<&UIWidget::getText>},
    {"getDrawText", member<&UIWidget::getDrawText>},
    {"getTextAlign", member<&UIWidget::getTextAlign>},
    {"getTextOffset", member<&UIWidget::getTextOffset>},
    {"getFont", member<&UIWidget::getFont>},
    {"getTextSize", member<&UIWidget::getTextSize>},
    {"getTextByPos", member<&UIWidget::getTextByPos>},
    {"setTextOverflowLength", member<&UIWidget::setTextOverflowLength>},
    {"setTextOverflowCharacter", member<&UIWidget::setTextOverflowCharacter>},
};

} // namespace

// Returns a span that views kBindings in place; its length is the array's, so it never changes at
// run time.
std::span<const Binding> fwapi::widget::textBindings() { return kBindings; }
