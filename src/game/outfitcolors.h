#pragma once

// The outfit palette lives beside the outfit it colours.
#include "assets/outfitcolors.h"
