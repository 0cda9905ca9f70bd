#pragma once

// What the registration files of the client script API share: the framework API's wrappers,
// which record every name, and the conversions of the client's values, which the binder picks
// up by argument type. Included by the files of src/api only.
#include <memory>

#include "api/clientapisteps.h"
#include "api/luaconversions.h"
#include "fwapi/apibinder.h"
#include "game/scriptrecords.h"

namespace clientapi {

using fwapi::bareClass;
using fwapi::Class;
using fwapi::globalFn;
using fwapi::Singleton;

// The `create` of a class whose objects start in their default state: arguments are dropped.
template<typename T> auto makeNew()
{
    return [] { return std::make_shared<T>(); };
}

} // namespace clientapi
