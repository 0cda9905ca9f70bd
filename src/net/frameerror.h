#pragma once

#include <system_error>
#include <type_traits>

namespace net {

// Why a received frame was refused. After one the stream is out of step (the next size field
// would be read from the middle of something), so the frame's transport ends with this error.
enum class FrameError
{
    InvalidSize = 1, // a size field of 0, or one past the input buffer
    InvalidChecksum,
    DecryptionFailed,
    DecompressionFailed,
};

const std::error_category& frameErrorCategory();
std::error_code make_error_code(FrameError error);

} // namespace net

template<> struct std::is_error_code_enum<net::FrameError> : std::true_type
{ };
