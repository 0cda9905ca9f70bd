#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "script/luaobject.h"

// The account login of the login screen: one JSON POST over HTTPS (optionally retried over
// plain HTTP) that asks the account service for the session key, the characters and the
// worlds. Each httpLogin is a job of its own on g_workerPool; its answer reaches scripts as
// EnterGame.loginSuccess or EnterGame.loginFailed, raised by a g_dispatcher event.
//
// The password and the session key are never logged or printed: the exchange logger writes
// bodies as byte counts and masks credential headers. The password travels over plain HTTP
// only when config.ini's "[login] allowPlainHttp" is true.
//
// Threads: httpLogin and the fields belong to the script thread. A job reads and writes only
// its own copies; the success event stores the answer in the fields on the logic task, so two
// logins on one object never mix their answers. A job holds the object until its event ran.
class LoginHttp : public LuaObject
{
public:
    static constexpr const char* SECTION = "login";
    static constexpr const char* ALLOW_PLAIN_KEY = "allowPlainHttp";
    // Larger answer bodies are not read: the attempt counts as one without a response.
    static constexpr size_t MAX_ANSWER_SIZE = size_t(16) << 20;
    static constexpr const char* USER_AGENT = "Mozilla/5.0";
    static constexpr const char* NO_RESPONSE_MESSAGE =
        "Unknown error.\nCheck: \n-Enable Http login\n-Check Apache\n-Check login.php\n-check port 80/8080\n-Check "
        "Cloudflare";
    static constexpr const char* UNEXPECTED_FORMAT_MESSAGE = "Unexpected JSON format.";

    // An accepted answer: JSON texts of "session" and of "characters" and "worlds" in
    // "playdata" ("{}" when playdata lacks them). Without playdata the object's characters and
    // worlds stay as they are.
    struct Answer
    {
        std::string session;
        bool hasPlaydata = false;
        std::string characters;
        std::string worlds;
    };

    // What one POST attempt brought back.
    struct Attempt
    {
        bool responded = false;
        int status = -1;
        std::string body;
        std::string libraryError; // the HTTP client's text for the request's error code
        Answer answer;            // filled by readAnswer when the status was 200
    };

    // What the job reports.
    struct Outcome
    {
        bool success = false;
        Answer answer;
        std::string message; // a failure's text
        int status = -1;
    };

    // Starts the login job and returns at once. With fallbackToHttp set, a failed HTTPS
    // attempt is retried over plain HTTP only when the setting allows it; otherwise a warning
    // says that it was not, and the HTTPS result decides.
    void httpLogin(const std::string& host, const std::string& path, uint16_t port, const std::string& email,
                   const std::string& password, int requestId, bool fallbackToHttp);

    const std::string& getSession() const { return m_session; }
    const std::string& getCharacters() const { return m_characters; }
    const std::string& getWorlds() const { return m_worlds; }

    // The request body: compact JSON with email, password, stayloggedin and type in that order.
    static std::string requestBody(const std::string& email, const std::string& password);
    // Reads a login answer; false (with an info line logged) when it is not one.
    static bool parseJsonResponse(std::string_view body, Answer& answer);
    // After an attempt with a response: a status-200 body is read as an answer and, when it is
    // not one, the status becomes -1.
    static void readAnswer(Attempt& attempt);
    // Whether the fallback asks for a plain-HTTP attempt after this HTTPS one.
    static bool needsFallback(const Attempt& attempt) { return !attempt.responded || attempt.status != 200; }
    // The script call of the last attempt made.
    static Outcome outcomeOf(const Attempt& attempt);

private:
    // Logic task: stores the answer and raises loginSuccess with the stored fields.
    void deliver(int requestId, const Answer& answer);

    std::string m_characters;
    std::string m_worlds;
    std::string m_session;
};

using LoginHttpPtr = std::shared_ptr<LoginHttp>;
