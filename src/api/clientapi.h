#pragma once

#include <string>
#include <vector>

// Puts the whole client script API into the Lua state: ten singleton tables, three global
// functions and twenty-eight classes, in their one fixed order. Runs once, as the first step
// of Client::init (which the program points here at start-up), after the framework API and
// before any script; later calls register everything again over the same tables.
void registerClientLuaFunctions();

// Every name the last client registration bound, in order, written as registeredFrameworkNames
// writes them ("g_game", "g_game.ping", "getOutfitColor", "class Item : Thing", "Item.create").
const std::vector<std::string>& registeredClientNames();

// The map widget's names that the client's start-up binds right after the registration above
// (weather, mist and the two outdoor queries), and the names that bound.
void registerClientMapWidgetNames();
const std::vector<std::string>& registeredClientStartupNames();
