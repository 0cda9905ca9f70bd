#include "net/tls.h"

#include <cstdlib>
#include <mutex>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "core/configmanager.h"
#include "core/logger.h"

namespace {

std::mutex g_mutex;
SSL_CTX* g_context = nullptr;  // guarded by g_mutex
bool g_defaultPathsLogged = false; // the failure to load the system roots is logged once

std::string lastError()
{
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return "unknown error";
    char text[256];
    ERR_error_string_n(code, text, sizeof(text));
    return text;
}

std::string extraCaFile()
{
    if (const char* fromEnvironment = std::getenv(tls::CA_FILE_VARIABLE); fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    return g_configs.getIniValue(tls::SECTION, tls::CA_FILE_KEY);
}

SSL_CTX* makeContext()
{
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context) {
        g_logger.error("Unable to create the TLS context: {}", lastError());
        return nullptr;
    }
    SSL_CTX_set_options(context, SSL_OP_ALL | SSL_OP_NO_SSLv3);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_default_verify_paths(context) != 1 && !g_defaultPathsLogged) {
        g_defaultPathsLogged = true;
        g_logger.error("Unable to load the system's root certificates ({}); HTTPS peers cannot be verified", lastError());
    }
    if (const std::string file = extraCaFile(); !file.empty() && SSL_CTX_load_verify_locations(context, file.c_str(), nullptr) != 1)
        g_logger.error("Unable to load the CA file {}: {}", file, lastError());
    ERR_clear_error();
    return context;
}

} // namespace

namespace tls {

ssl_ctx_st* acquireClientContext()
{
    std::lock_guard lock(g_mutex);
    if (!g_context)
        g_context = makeContext();
    if (g_context)
        SSL_CTX_up_ref(g_context);
    return g_context;
}

void resetClientContext()
{
    std::lock_guard lock(g_mutex);
    SSL_CTX_free(g_context);
    g_context = nullptr;
}

bool prepareConnection(ssl_st* ssl, const std::string& host, std::string& error)
{
    SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    // An IP address is checked against the certificate's address entries; no server name is
    // sent for it.
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1)
        return true;
    ERR_clear_error();
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(ssl, host.c_str()) != 1 || SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) {
        error = lastError();
        return false;
    }
    return true;
}

} // namespace tls
