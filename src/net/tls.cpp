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
SSL_CTX* g_context = nullptr;      // guarded by g_mutex
bool g_defaultPathsLogged = false; // guarded by g_mutex: the failure to load the system roots is logged once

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

// The system roots and the extra CA file into a store; failures are logged.
void loadRoots(X509_STORE* store)
{
    if (X509_STORE_set_default_paths(store) != 1 && !g_defaultPathsLogged) {
        g_defaultPathsLogged = true;
        g_logger.error("Unable to load the system's root certificates ({}); HTTPS peers cannot be verified",
                       lastError());
    }
    if (const std::string file = extraCaFile(); !file.empty() && X509_STORE_load_file(store, file.c_str()) != 1)
        g_logger.error("Unable to load the CA file {}: {}", file, lastError());
    ERR_clear_error();
}

// The TLS 1.3 suites offered, in the order major browsers offer them. AES-128-GCM first: with
// the processor's AES instructions it is the cheapest of the three (10 rounds to AES-256's 14),
// which a large download over TLS feels on both ends, and servers that let the client choose
// take it. AES-256-GCM and ChaCha20-Poly1305 stay offered for servers that insist on one of
// them. The TLS 1.2 ciphers keep the library's defaults.
constexpr const char* TLS13_SUITES = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";

// The protocol versions and suites of every client context.
void applyProtocols(SSL_CTX* context)
{
    SSL_CTX_set_options(context, SSL_OP_ALL | SSL_OP_NO_SSLv3);
    // Only an unknown name fails; the library's own list is then kept.
    if (SSL_CTX_set_ciphersuites(context, TLS13_SUITES) != 1)
        g_logger.error("Unable to set the TLS 1.3 suites: {}", lastError());
}

SSL_CTX* makeContext()
{
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context) {
        g_logger.error("Unable to create the TLS context: {}", lastError());
        return nullptr;
    }
    applyProtocols(context);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    loadRoots(SSL_CTX_get_cert_store(context));
    return context;
}

enum class PeerName
{
    Address,
    HostName,
    Refused,
};

// The name the peer's certificate must carry: an IP address is checked against the
// certificate's address entries, a host name against its names (no partial wildcards).
PeerName expectPeer(X509_VERIFY_PARAM* param, const std::string& host)
{
    if (X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1)
        return PeerName::Address;
    ERR_clear_error();
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0) == 1 ? PeerName::HostName : PeerName::Refused;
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
    // No server name is sent for an IP address.
    const PeerName name = expectPeer(SSL_get0_param(ssl), host);
    if (name == PeerName::Refused || (name == PeerName::HostName && SSL_set_tlsext_host_name(ssl, host.c_str()) != 1)) {
        error = lastError();
        return false;
    }
    return true;
}

x509_store_st* newCertificateStore()
{
    X509_STORE* store = X509_STORE_new();
    if (!store) {
        g_logger.error("Unable to create a certificate store: {}", lastError());
        return nullptr;
    }
    {
        std::lock_guard lock(g_mutex);
        loadRoots(store);
    }
    return store;
}

bool prepareContext(ssl_ctx_st* context, const std::string& host, std::string& error)
{
    applyProtocols(context);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    if (expectPeer(SSL_CTX_get0_param(context), host) == PeerName::Refused) {
        error = lastError();
        return false;
    }
    return true;
}

} // namespace tls
