#pragma once

// Gives the game the script forms of its records (game/scriptrecords.h): from then on the
// events and calls that carry records hand scripts their tables. registerClientLuaFunctions
// runs it first; a program or test that raises game events without the client API runs it
// itself. Running it again changes nothing.
void installRecordConversions();
