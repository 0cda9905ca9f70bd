#include "assets/assetcontext.h"

// Constant-initialised, so that the game may install its answers from its own static
// initialisers, whatever their order.
constinit AssetContext g_assetContext;

namespace {

constexpr uint16_t FIRST_PROTOBUF_VERSION = 1281;

} // namespace

void AssetContext::setFeature(Qln::GameFeature feature, bool enabled)
{
    const uint64_t bit = uint64_t(1) << (feature % 64);
    auto& word = m_features[feature / 64];
    if (enabled)
        word.fetch_or(bit, std::memory_order_relaxed);
    else
        word.fetch_and(~bit, std::memory_order_relaxed);
}

void AssetContext::clearFeatures()
{
    for (auto& word : m_features)
        word.store(0, std::memory_order_relaxed);
}

bool AssetContext::isUsingProtobuf() const
{
    return getProtocolVersion() >= FIRST_PROTOBUF_VERSION && !getFeature(Qln::FeatureOldAssetFiles);
}
