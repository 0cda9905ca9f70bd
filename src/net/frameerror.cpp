/*
 * Gives net::FrameError values an error category named "frame", so a refused frame can end its
 * transport as a std::error_code with a short text for the user.
 */
#include "net/frameerror.h"

#include <string>

namespace {

// The texts reach the user (a game module shows them): short, lower case, without a full stop.
class FrameErrorCategory final : public std::error_category
{
public:
    const char* name() const noexcept override { return "frame"; }
    std::string message(int value) const override
    {
        switch (static_cast<net::FrameError>(value)) {
        case net::FrameError::InvalidSize: return "invalid frame size";
        case net::FrameError::InvalidChecksum: return "invalid frame checksum";
        case net::FrameError::DecryptionFailed: return "frame decryption failed";
        case net::FrameError::DecompressionFailed: return "frame decompression failed";
        }
        // A value outside the four enumerators, such as 0, gets this generic text.
        return "invalid frame";
    }
};

} // namespace

const std::error_category& net::frameErrorCategory()
{
    // One function-local instance, so every frame error_code shares the same category object, as
    // category comparison requires.
    static const FrameErrorCategory category;
    return category;
}

std::error_code net::make_error_code(FrameError error) { return {static_cast<int>(error), frameErrorCategory()}; }
