#pragma once

#include <system_error>
#include <type_traits>

// Why the game session ended before it could go on: a login the client cannot send, or a
// first server message that does not hold what it says. Scripts receive these like the
// connection's errors.
enum class SessionError
{
    LoginTooLarge = 1, // the login block does not fit the RSA key
    AccountNotNumber,  // the protocol wants a numeric account
    LoginNotEncrypted, // the RSA key refused the block
    FirstMessageSize,  // the size field of the first message disagrees with its length
};

const std::error_category& sessionErrorCategory();
std::error_code make_error_code(SessionError error);

template<> struct std::is_error_code_enum<SessionError> : std::true_type
{ };
