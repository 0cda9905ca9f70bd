#pragma once

// The TLS 1.3 suites the program's TLS policy offers, each as a server's only choice, and
// a server's defaults, which follow the client's order: every one must be reached.
struct Tls13SuiteCase
{
    const char* accepted; // "" for the server's defaults
    const char* negotiated;
};

inline constexpr Tls13SuiteCase TLS13_SUITE_CASES[] = {
    {"", "TLS_AES_128_GCM_SHA256"},
    {"TLS_AES_256_GCM_SHA384", "TLS_AES_256_GCM_SHA384"},
    {"TLS_CHACHA20_POLY1305_SHA256", "TLS_CHACHA20_POLY1305_SHA256"},
};
