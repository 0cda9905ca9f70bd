#pragma once

// The look of a creature is an asset type: the catalogue's creature races carry one.
#include "assets/outfit.h"
