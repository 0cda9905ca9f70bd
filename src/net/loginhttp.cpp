#include "net/loginhttp.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <utility>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/configmanager.h"
#include "core/eventdispatcher.h"
#include "core/logger.h"
#include "core/stdext/cast.h"
#include "core/workerpool.h"
#include "net/tls.h"
#include "script/luavaluecasts.h"

namespace {

using json = nlohmann::json;

// Deeper answers are refused while they are parsed: writing a value back as text recurses
// once per level.
constexpr int MAX_JSON_DEPTH = 256;

json parseBody(std::string_view body)
{
    return json::parse(body, [](int depth, json::parse_event_t, json&) {
        if (depth > MAX_JSON_DEPTH)
            throw std::length_error("JSON nested too deeply");
        return true;
    });
}

// The status lines and exchange logs of concurrent logins each come out in one piece.
std::mutex g_outputMutex;

void writeOutput(const std::string& text)
{
    std::lock_guard lock(g_outputMutex);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

void appendHeaders(std::string& text, const httplib::Headers& headers)
{
    for (const auto& [name, value] : headers) {
        const bool credential =
            sameName(name, "Authorization") || sameName(name, "Cookie") || sameName(name, "Set-Cookie");
        text += name + "\t" + (credential ? std::string("***") : value) + "\n";
    }
}

std::string byteCount(size_t size) { return "[" + std::to_string(size) + " bytes]"; }

// The exchange as the HTTP client saw it; bodies (the password, the session key) appear only
// as their sizes.
std::string exchangeLog(const httplib::Request& request, const httplib::Response& response, size_t responseBodySize)
{
    std::string text = "======= LOG ======= \n-- REQUEST --\n";
    text += request.method + "\n" + request.path + "\n" + byteCount(request.body.size()) + "\n";
    appendHeaders(text, request.headers);
    text += "-- RESPONSE --\n";
    text += response.version + "\n" + std::to_string(response.status) + "\n" + response.reason + "\n" +
            byteCount(responseBodySize) + "\n" + response.location + "\n";
    appendHeaders(text, response.headers);
    text += "========= \n";
    return text;
}

struct LoginRequest
{
    std::string host;
    std::string path;
    uint16_t port = 0;
    std::string body;
};

std::unique_ptr<httplib::ClientImpl> makeClient(bool secure, const LoginRequest& login)
{
    if (!secure)
        return std::make_unique<httplib::ClientImpl>(login.host, login.port);
    auto client = std::make_unique<httplib::SSLClient>(login.host, login.port);
    // The program's one TLS policy: its roots as the client's store, the peer checked against
    // the host by OpenSSL; the client sends the server name.
    x509_store_st* store = client->is_valid() ? tls::newCertificateStore() : nullptr;
    if (!store)
        return nullptr;
    client->set_ca_cert_store(store);
    std::string error;
    if (!tls::prepareContext(client->ssl_context(), login.host, error)) {
        g_logger.error("Login: the host name {} cannot be verified: {}", login.host, error);
        return nullptr;
    }
    // OpenSSL verifies the peer's chain and name during the handshake (prepareContext), from
    // the store above. The client's own second check stays off: it loads the system's roots
    // again, each time, after the connection is made, and on a busy machine that took seconds
    // while the server waited for the handshake and gave up.
    client->enable_server_certificate_verification(false);
    return client;
}

// One POST; its status line goes to standard output.
LoginHttp::Attempt postLogin(bool secure, const LoginRequest& login)
{
    const std::string scheme = secure ? "HTTPS" : "HTTP";
    LoginHttp::Attempt attempt;
    std::unique_ptr<httplib::ClientImpl> client = makeClient(secure, login);
    if (!client) {
        writeOutput(scheme + " error: unknown\n");
        return attempt;
    }
    std::string received;
    client->set_logger([&received](const httplib::Request& request, const httplib::Response& response) {
        writeOutput(exchangeLog(request, response, received.size()));
    });

    httplib::Request request;
    request.method = "POST";
    request.path = login.path;
    request.headers = {{"User-Agent", LoginHttp::USER_AGENT}, {"Content-Type", "application/json"}};
    request.body = login.body;
    // A body over the limit is not read: one announced as larger ends the exchange before its
    // first byte, any other once the limit is passed.
    request.response_handler = [](const httplib::Response& response) {
        return !response.has_header("Content-Length") ||
               response.get_header_value<uint64_t>("Content-Length") <= LoginHttp::MAX_ANSWER_SIZE;
    };
    request.content_receiver = [&received](const char* data, size_t size, uint64_t, uint64_t) {
        if (size > LoginHttp::MAX_ANSWER_SIZE - received.size())
            return false;
        received.append(data, size);
        return true;
    };

    const auto start = std::chrono::steady_clock::now();
    httplib::Result result = client->send(request);
    attempt.libraryError = httplib::to_string(result.error());
    if (!result) {
        // The status line names no cause; the log keeps the library's, and how long it tried.
        const auto tookMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        g_logger.debug(fmt::format("Login over {} to {}:{} got no answer after {} ms: {}", scheme, login.host,
                                   login.port, tookMs, attempt.libraryError));
        writeOutput(scheme + " error: unknown\n");
        return attempt;
    }
    attempt.responded = true;
    attempt.status = result->status;
    attempt.body = std::move(received);
    writeOutput(scheme + (attempt.status == 200 ? " status: " : " error: ") + attempt.libraryError + "\n");
    LoginHttp::readAnswer(attempt);
    return attempt;
}

bool plainHttpAllowed()
{
    bool allowed = false;
    return stdext::try_cast(g_configs.getIniValue(LoginHttp::SECTION, LoginHttp::ALLOW_PLAIN_KEY), allowed) && allowed;
}

} // namespace

std::string LoginHttp::requestBody(const std::string& email, const std::string& password)
{
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["email"] = email;
    body["password"] = password;
    body["stayloggedin"] = true;
    body["type"] = "login";
    // Not UTF-8 text goes out as the replacement character rather than failing the login.
    return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool LoginHttp::parseJsonResponse(std::string_view body, Answer& answer)
{
    try {
        const json parsed = parseBody(body);
        if (!parsed.is_object()) {
            g_logger.info("No session data");
            return false;
        }
        if (parsed.contains("errorMessage"))
            return false;
        const auto session = parsed.find("session");
        if (session == parsed.end()) {
            g_logger.info("No session data");
            return false;
        }
        Answer read;
        if (const auto playdata = parsed.find("playdata"); playdata != parsed.end()) {
            read.hasPlaydata = true;
            read.characters = "{}";
            read.worlds = "{}";
            if (playdata->is_object()) {
                if (const auto characters = playdata->find("characters"); characters != playdata->end())
                    read.characters = characters->dump();
                if (const auto worlds = playdata->find("worlds"); worlds != playdata->end())
                    read.worlds = worlds->dump();
            }
        }
        read.session = session->dump();
        answer = std::move(read);
        return true;
    } catch (const std::exception&) {
        g_logger.info("Failed to parse json response");
        return false;
    }
}

void LoginHttp::readAnswer(Attempt& attempt)
{
    if (attempt.responded && attempt.status == 200 && !parseJsonResponse(attempt.body, attempt.answer))
        attempt.status = -1;
}

LoginHttp::Outcome LoginHttp::outcomeOf(const Attempt& attempt)
{
    Outcome outcome;
    if (!attempt.responded) {
        outcome.message = NO_RESPONSE_MESSAGE;
        return outcome;
    }
    outcome.status = attempt.status;
    if (attempt.status == 200) {
        outcome.success = true;
        outcome.answer = attempt.answer;
        return outcome;
    }
    try {
        const json parsed = parseBody(attempt.body);
        const auto message = parsed.is_object() ? parsed.find("errorMessage") : parsed.end();
        if (!parsed.is_object() || message == parsed.end())
            outcome.message = UNEXPECTED_FORMAT_MESSAGE;
        else if (message->is_string())
            outcome.message = message->get<std::string>();
        else
            outcome.message = attempt.libraryError;
    } catch (const std::exception&) {
        outcome.message = attempt.libraryError;
    }
    return outcome;
}

void LoginHttp::httpLogin(const std::string& host, const std::string& path, uint16_t port, const std::string& email,
                          const std::string& password, int requestId, bool fallbackToHttp)
{
    // The job holds the object until its event has run, so an object the script dropped at
    // once still delivers; the setting is read here, on the script thread.
    auto job = [self = static_self_cast<LoginHttp>(),
                login = LoginRequest{host, path, port, requestBody(email, password)}, requestId, fallbackToHttp,
                allowPlain = plainHttpAllowed()]() mutable {
        Attempt attempt = postLogin(true, login);
        if (fallbackToHttp && needsFallback(attempt)) {
            if (allowPlain) {
                g_logger.warning(
                    fmt::format("Login over HTTPS to {}:{} failed; retrying over plain HTTP as allowPlainHttp allows: "
                                "the password travels unencrypted",
                                login.host, login.port));
                attempt = postLogin(false, login);
            } else {
                g_logger.warning(
                    fmt::format("Login over HTTPS to {}:{} failed; not retrying over plain HTTP, which would send the "
                                "password unencrypted (allowPlainHttp in the [login] section of config.ini allows it)",
                                login.host, login.port));
            }
        }
        g_dispatcher.addEvent([self = std::move(self), requestId, outcome = outcomeOf(attempt)] {
            if (outcome.success)
                self->deliver(requestId, outcome.answer);
            else
                g_lua.callGlobalField("EnterGame", "loginFailed", requestId, outcome.message, outcome.status);
        });
    };
    g_workerPool.detach_task(std::move(job));
}

void LoginHttp::deliver(int requestId, const Answer& answer)
{
    m_session = answer.session;
    if (answer.hasPlaydata) {
        m_characters = answer.characters;
        m_worlds = answer.worlds;
    }
    g_lua.callGlobalField("EnterGame", "loginSuccess", requestId, m_session, m_worlds, m_characters);
}
