#pragma once

// The field tables of the game's value records: outfits, lights, races and the NPC trade and
// market descriptions of thing types. Calls and the events that carry them share these forms.
// Included by the record conversions of src/api only.
#include "api/recordfields.h"
#include "assets/thingtype.h"
#include "assets/thingtypemanager.h"
#include "game/game.h"
#include "game/light.h"
#include "game/outfit.h"

namespace valuetables {

template<Qln::GameFeature Feature> bool withFeature(const Outfit&) { return g_game.getFeature(Feature); }

} // namespace valuetables

// type, auxType, head, body, legs, feet, and the fields the current features send (addons with
// 44, mount with 12, familiar with 123; wings, effects, auras and shaders with 118).
template<>
inline constexpr auto recordFields<Outfit> = sizedFieldTable(
    8, field("type", &Outfit::type), field("auxType", &Outfit::auxType),
    field("addons", &Outfit::addons, valuetables::withFeature<Qln::FeatureAddons>), field("head", &Outfit::head),
    field("body", &Outfit::body), field("legs", &Outfit::legs), field("feet", &Outfit::feet),
    field("mount", &Outfit::mount, valuetables::withFeature<Qln::FeatureMounts>),
    field("familiar", &Outfit::familiar, valuetables::withFeature<Qln::FeatureFamiliars>),
    field("wings", &Outfit::wings, valuetables::withFeature<Qln::FeatureWingsAuras>),
    field("effects", &Outfit::effects, valuetables::withFeature<Qln::FeatureWingsAuras>),
    field("auras", &Outfit::auras, valuetables::withFeature<Qln::FeatureWingsAuras>),
    field("shaders", &Outfit::shader, valuetables::withFeature<Qln::FeatureWingsAuras>));

template<>
inline constexpr auto recordFields<Light> = fieldTable(field("color", &Light::color),
                                                       field("intensity", &Light::intensity));

// raceId, name, outfit (the outfit table of the current features), boss.
template<>
inline constexpr auto
    recordFields<RaceType> = fieldTable(field("raceId", &RaceType::raceId), field("name", &RaceType::name),
                                        field("outfit", &RaceType::outfit), field("boss", &RaceType::boss));

template<>
inline constexpr auto
    recordFields<NPCData> = fieldTable(field("name", &NPCData::name), field("location", &NPCData::location),
                                       field("salePrice", &NPCData::salePrice), field("buyPrice", &NPCData::buyPrice),
                                       field("currencyObjectTypeId", &NPCData::currencyObjectTypeId),
                                       field("currencyQuestFlagDisplayName", &NPCData::currencyQuestFlagDisplayName));

template<>
inline constexpr auto
    recordFields<MarketData> = fieldTable(field("category", &MarketData::category), field("name", &MarketData::name),
                                          field("requiredLevel", &MarketData::requiredLevel),
                                          field("restrictVocation", &MarketData::restrictVocation),
                                          field("showAs", &MarketData::showAs), field("tradeAs", &MarketData::tradeAs));
