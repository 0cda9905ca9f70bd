#pragma once

#include "core/color.h"

// The outfit palette: 133 colours, 19 hues (hue 0 is the grey column) in 7 levels of saturation
// and intensity. Index i is hue i mod 19 at level i div 19; an index outside 0 to 132 gives
// the colour of index 0 (white).
Color getOutfitColor(int index);
