#pragma once

#include <string>

#include <absl/container/flat_hash_map.h>

#include <AL/efx-presets.h>

// The reverb presets by name (lower camel case), with the values of OpenAL's EFX preset
// definitions; built on first use and never changed. Private to the sound layer.
const absl::flat_hash_map<std::string, EFXEAXREVERBPROPERTIES>& reverbPresets();
