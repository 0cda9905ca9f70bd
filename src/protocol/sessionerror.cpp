/*
 * Ties SessionError to std::error_code through one category named "session", whose texts are the
 * ones the user sees.
 */
#include "protocol/sessionerror.h"

#include <string>

namespace {

// The texts reach the user (the login window shows them): short, lower case, without a full
// stop.
class SessionErrorCategory final : public std::error_category
{
public:
    const char* name() const noexcept override { return "session"; }
    std::string message(int value) const override
    {
        // A value outside the enum falls through the switch to the generic text below.
        switch (static_cast<SessionError>(value)) {
        case SessionError::LoginTooLarge: return "the account name or password is too long for the server's key";
        case SessionError::AccountNotNumber: return "the account name must be a number";
        case SessionError::LoginNotEncrypted: return "the login could not be encrypted with the server's key";
        case SessionError::FirstMessageSize: return "the server's first message has a wrong size";
        }
        return "the session failed";
    }
};

} // namespace

const std::error_category& sessionErrorCategory()
{
    // Built once on first use; every call returns the same object, and std::error_category
    // compares categories by address.
    static const SessionErrorCategory category;
    return category;
}

// Found by argument-dependent lookup, this lets a SessionError convert to std::error_code
// implicitly.
std::error_code make_error_code(SessionError error) { return {static_cast<int>(error), sessionErrorCategory()}; }
