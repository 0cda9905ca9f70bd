#include <memory>

#include "fwapi/apibinder.h"
#include "net/loginhttp.h"

// Answers come back as the EnterGame fields loginSuccess and loginFailed.
void fwapi::registerLoginHttp()
{
    Class<LoginHttp>()
        .staticFn("create", [] { return std::make_shared<LoginHttp>(); })
        .member("httpLogin", &LoginHttp::httpLogin);
}
