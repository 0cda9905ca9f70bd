#pragma once

#include <cstddef>
#include <optional>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;

namespace gameserver {

// An RSA key pair made with OpenSSL when a test or the demo server starts: the client is
// given the public half (decimal modulus and exponent, as scripts hand them to g_crypt) and
// the server opens the login block with the private half. No key is built in.
class RsaKeyPair
{
public:
    // A fresh key of `bits` bits with the public exponent 65537; throws std::runtime_error
    // when OpenSSL cannot make one.
    explicit RsaKeyPair(int bits = 1024);
    ~RsaKeyPair();
    RsaKeyPair(const RsaKeyPair&) = delete;
    RsaKeyPair& operator=(const RsaKeyPair&) = delete;

    std::string modulus() const;
    std::string exponent() const;
    // The modulus size in bytes.
    size_t size() const;

    // Raw RSA (no padding scheme) over exactly size() bytes with the private key; empty when
    // the block has another size or OpenSSL refuses it.
    std::optional<std::string> decrypt(const std::string& block) const;

private:
    std::string decimal(const char* name) const;

    EVP_PKEY* m_key = nullptr;
};

} // namespace gameserver
