#pragma once

#include <string>

// The one TLS policy of the program's HTTPS, secure WebSocket and login connections: the
// library's protocol versions without SSL 3.0, the TLS 1.3 suites AES-128-GCM, AES-256-GCM
// and ChaCha20-Poly1305 offered in that order, the system's root certificates (OpenSSL's
// default paths) plus an optional extra CA file, and the peer's certificate verified against
// the host name or IP address that was asked for.
//
// The extra CA file is config.ini's "[net] ca-file"; the environment variable QUILLON_CA_FILE
// overrides it.

struct ssl_ctx_st;
struct ssl_st;
struct x509_store_st;

namespace tls {

inline constexpr const char* SECTION = "net";
inline constexpr const char* CA_FILE_KEY = "ca-file";
inline constexpr const char* CA_FILE_VARIABLE = "QUILLON_CA_FILE";

// A new reference to the shared client context (the caller frees it with SSL_CTX_free, or
// hands it to an owner that does), made on first use from the settings; any thread. When the
// default paths cannot be loaded an error says so once and peers cannot be verified.
ssl_ctx_st* acquireClientContext();
// Drops the shared context, so the next use reads the settings again (tests).
void resetClientContext();

// Prepares one client connection made from clientContext(): verifies the peer's certificate
// against host (a host name or an IP address) and sends the server name for host names.
// False with the library's error text when the connection refuses the name.
bool prepareConnection(ssl_st* ssl, const std::string& host, std::string& error);

// For clients that make their TLS connections themselves (the login's HTTP client): a new
// certificate store with the policy's roots, owned by the caller, and the same peer check set
// on a context of their own, so every connection made from it verifies the peer against host
// during its handshake, which fails when the peer is not proven.
x509_store_st* newCertificateStore();
bool prepareContext(ssl_ctx_st* context, const std::string& host, std::string& error);

} // namespace tls
