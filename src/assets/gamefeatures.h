#pragma once

#include <cstdint>

// Beside the asset loaders, which switch file formats on them; the other enumerations of the
// game client are in game/const.h.
namespace Qln {

// A numbered switch of the game protocol and the asset formats, 0 to 130; scripts and world
// files set them by number. Where a name does not say it all, the reads that depend on the
// feature are told where it is tested.
enum GameFeature : uint16_t
{
    FeatureReserved0 = 0,        // not tested by the client; scripts may still set it
    FeatureProtocolChecksum = 1, // frame checksum
    FeatureAccountNames = 2,
    FeatureChallenge = 3,    // login waits for the server's challenge
    FeatureDeathPenalty = 4, // death message carries the penalty
    FeatureNpcName = 5,
    FeatureDoubleFreeCapacity = 6,
    FeatureDoubleExperience = 7,
    FeatureTotalCapacity = 8,
    FeatureSkillsBase = 9,
    FeatureRegenerationTime = 10,
    FeatureChannelPlayerList = 11,
    FeatureMounts = 12,
    FeatureEnvironmentWord = 13,    // environment light as two bytes
    FeatureCreatureEmblems = 14,    // new creatures carry an emblem
    FeatureItemAnimationPhase = 15, // items carry their animation phase
    FeatureEffectU16 = 16,
    FeatureReserved17 = 17,    // not tested by the client; scripts may still set it
    FeatureWideSpriteIds = 18, // sprite ids and counts as u32
    FeatureReserved19 = 19,    // not tested by the client; scripts may still set it
    FeatureOfflineTrainingTime = 20,
    FeatureReserved21 = 21,   // not tested by the client; scripts may still set it
    FeatureFormatNames = 22,  // creature names upper-cased word by word
    FeatureReserved23 = 23,   // not tested by the client; scripts may still set it
    FeaturePingOpcodes = 24,  // 0x1D is the server's ping, 0x1E the answer
    FeaturePingExtended = 25, // ping sent as an extended opcode
    FeatureReserved26 = 26,   // not tested by the client; scripts may still set it
    FeatureReserved27 = 27,   // not tested by the client; scripts may still set it
    FeatureDoubleHealth = 28,
    FeatureDoubleSkills = 29,
    FeatureMapAwareRange = 30, // the map's aware range set by the server
    FeatureMovePositions = 31, // floor changes carry their start position
    FeatureAttackSequence = 32,
    FeatureNpcColor = 33,
    FeatureDriftingTexts = 34, // animated texts drift sideways
    FeatureLoginPending = 35,  // 0x0A is the pending-game message
    FeatureSpeedLaw = 36,      // creature speed from three coefficients
    FeatureReserved37 = 37,    // not tested by the client; scripts may still set it
    FeatureAutomapRemove = 38,
    FeaturePlayerGoodsU16 = 39,
    FeatureContainerPages = 40,
    FeatureCreatureTypes = 41, // creature body types and marks
    FeatureLookTypeU16 = 42,
    FeatureStamina = 43,
    FeatureAddons = 44,
    FeatureMessageStatement = 45,
    FeatureMessageLevel = 46,
    FeatureNewFluids = 47, // fluids mapped to the sprite's numbering
    FeaturePlayerStatesU16 = 48,
    FeatureOutfitNames = 49,
    FeaturePvpMode = 50,
    FeatureWritableDate = 51,
    FeatureVipDetails = 52,
    FeatureBaseSkillU16 = 53,
    FeatureCreatureIcons = 54, // creatures carry an icon
    FeatureReserved55 = 55,    // not tested by the client; scripts may still set it
    FeatureSpriteAlpha = 56,   // sprite pixels carry alpha
    FeaturePremiumUntil = 57,
    FeatureBrowseField = 58,
    FeatureAnimations = 59,       // thing types carry animation blocks
    FeatureReserved60 = 60,       // not tested by the client; scripts may still set it
    FeatureMessageSizeCheck = 61, // first message carries its own size
    FeatureMessageMarker = 62,
    FeatureLoginEncryption = 63, // RSA login block and XTEA after it
    FeatureClientVersion = 64,
    FeatureContentRevision = 65,
    FeatureExperienceBonus = 66,
    FeatureAuthenticator = 67,
    FeatureUnjustifiedPoints = 68,
    FeatureSessionKey = 69,
    FeatureDeathType = 70,
    FeatureFrameGroups = 71,      // creature types in frame groups
    FeatureKeepUnawareTiles = 72, // unaware tiles are kept
    FeatureStore = 73,
    FeatureStoreStates = 74,
    FeatureStoreServiceType = 75,
    FeatureAdditionalSkills = 76,
    FeatureMissileU16 = 77,
    FeatureDoubleLevel = 78,
    FeatureSoul = 79,
    FeatureSignedEffectPatterns = 80,    // effect patterns as signed offsets
    FeatureNoLyingCorpseNeighbours = 81, // lying corpses do not cover neighbours
    FeatureVocationExtra = 82,
    FeatureContainerFirstValue = 83,  // container value with a flag byte
    FeatureContainerSecondValue = 84, // second container value with a flag byte
    FeaturePodiumOutfits = 85,        // podiums carry an outfit
    FeatureItemTiers = 86,
    FeatureItemWearOut = 87,
    FeatureItemDuration = 88,
    FeaturePodiumLookExtra = 89,  // podium without mount carries one more u16
    FeatureSequencedPackets = 90, // sequence numbers instead of the checksum
    FeatureSpellIdsU16 = 91,
    FeatureExtendedCharacterData = 92, // extra fields of the newer character data
    FeatureForgeGrades = 93,
    FeatureSkillsExtraByte = 94,
    FeatureMissileIgnored = 95,
    FeatureVipGroups = 96,
    FeaturePreyWildcards = 97,
    FeatureGoodsMoneyU64 = 98,
    FeatureReserved99 = 99,     // not tested by the client; scripts may still set it
    FeatureOldAssetFiles = 100, // dat file with the catalogue's flags laid over it
    FeatureItemShaders = 101,   // items carry a shader
    FeatureCreatureShaders = 102,
    FeatureCreatureEffects = 103,
    FeatureCountU16 = 104, // counts and sub-types as u16
    FeatureEffectListU16 = 105,
    FeatureContainerKinds = 106, // containers carry a kind
    FeatureReserved107 = 107,    // not tested by the client; scripts may still set it
    FeaturePlayerStatesExtra = 108,
    FeatureLeechSkills = 109,
    FeatureMarketSlotU16 = 110,
    FeatureNoBugReports = 111,
    FeatureItemCode44Value = 112, // items with attribute 44 carry a u16
    FeatureContainerExtra = 113,
    FeatureReserved114 = 114,        // not tested by the client; scripts may still set it
    FeatureElevationSlide = 115,     // creatures slide between elevations
    FeatureSignedDisplacement = 116, // signed displacement, none added while walking
    FeatureItemTooltips = 117,
    FeatureWingsAuras = 118, // wings, auras, effects and shaders on outfits
    FeatureForgeConvergence = 119,
    FeatureReserved120 = 120, // not tested by the client; scripts may still set it
    FeatureReserved121 = 121, // not tested by the client; scripts may still set it
    FeatureReserved122 = 122, // not tested by the client; scripts may still set it
    FeatureFamiliars = 123,
    FeatureAddStackPosition = 124,
    FeatureWideAwareTiles = 125, // unaware tiles kept four times farther
    FeatureForgeSkills = 126,
    FeatureCombatSummary = 127,
    FeaturePaperdolls = 128,  // creatures carry paperdolls
    FeatureReserved129 = 129, // not tested by the client; scripts may still set it
    FeatureHarmony = 130,     // creature harmony
    LastGameFeature = 131     // the number of features
};

} // namespace Qln
