#pragma once

// The light of things and the map is an asset type: thing types carry one.
#include "assets/light.h"
