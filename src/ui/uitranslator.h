#pragma once

#include <string>

#include "core/const.h"
#include "ui/uiconst.h"

// Style words to the widget enumerations. Each takes the word as written in a style file or
// by a script; a word outside its table gives the translator's default.
namespace Fw {

// Lower-cased and trimmed; InvalidState for anything else.
WidgetState translateState(std::string state);
// Lower-cased, every blank removed ("top left" is "topleft"); AlignNone for anything else.
AlignmentFlag translateAlignment(std::string alignment);
// Lower-cased only, hyphenated words; the empty word and "auto" give AlignNone, anything else
// AlignTopLeft.
AlignmentFlag translatePlacement(std::string placement);
// Lower-cased, every blank removed; AnchorNone for anything else.
AnchorEdge translateAnchorEdge(std::string anchorEdge);
// Lower-cased and trimmed; AutoFocusNone for anything else.
AutoFocusPolicy translateAutoFocusPolicy(std::string policy);

} // namespace Fw
