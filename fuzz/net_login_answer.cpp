// Random login answers: a status and a body through the answer reader and the choice of the
// script call. A status-200 answer is either accepted (its texts are JSON again) or turned to
// -1; a failure keeps the answer's status and always has a message.
//
// Input: the status as two bytes (little-endian), then the body.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "net/loginhttp.h"

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool isJson(const std::string& text) { return nlohmann::json::accept(text); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    LoginHttp::Attempt attempt;
    attempt.responded = true;
    attempt.status = int(data[0] | (data[1] << 8));
    attempt.body.assign(reinterpret_cast<const char*>(data + 2), size - 2);
    attempt.libraryError = "Success";
    const int status = attempt.status;

    LoginHttp::readAnswer(attempt);
    check(attempt.status == status || (status == 200 && attempt.status == -1));
    check(LoginHttp::needsFallback(attempt) == (attempt.status != 200));

    const LoginHttp::Outcome outcome = LoginHttp::outcomeOf(attempt);
    check(outcome.success == (attempt.status == 200));
    check(outcome.status == attempt.status);
    if (outcome.success) {
        check(isJson(outcome.answer.session));
        if (outcome.answer.hasPlaydata)
            check(isJson(outcome.answer.characters) && isJson(outcome.answer.worlds));
        else
            check(outcome.answer.characters.empty() && outcome.answer.worlds.empty());
    } else {
        check(!outcome.message.empty() || attempt.body.find("errorMessage") != std::string::npos);
    }
    return 0;
}
