/*
 * Wraps an OpenSSL RSA key: the constructor generates it, the destructor frees it, and the class
 * owns the EVP_PKEY for its whole lifetime. modulus and exponent give the public half as decimal
 * text through a shared helper, and size gives the modulus length in bytes. decrypt applies the
 * private key to exactly one block without a padding scheme and returns it at full length.
 */
#include "gameserver/serverrsa.h"

#include <memory>
#include <stdexcept>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

namespace gameserver {

RsaKeyPair::RsaKeyPair(int bits) : m_key(EVP_RSA_gen(static_cast<unsigned>(bits)))
{
    if (!m_key)
        throw std::runtime_error("OpenSSL could not make an RSA key");
}

RsaKeyPair::~RsaKeyPair() { EVP_PKEY_free(m_key); }

// Returns an empty string when OpenSSL cannot supply the parameter; both the BIGNUM and its text
// are freed before returning.
std::string RsaKeyPair::decimal(const char* name) const
{
    BIGNUM* number = nullptr;
    if (EVP_PKEY_get_bn_param(m_key, name, &number) != 1)
        return {};
    char* text = BN_bn2dec(number);
    std::string result = text ? text : "";
    OPENSSL_free(text);
    BN_free(number);
    return result;
}

std::string RsaKeyPair::modulus() const { return decimal(OSSL_PKEY_PARAM_RSA_N); }

std::string RsaKeyPair::exponent() const { return decimal(OSSL_PKEY_PARAM_RSA_E); }

// For a 1024-bit key this is 128, the same as ServerOptions' default plainRsaSize.
size_t RsaKeyPair::size() const { return static_cast<size_t>(EVP_PKEY_get_size(m_key)); }

std::optional<std::string> RsaKeyPair::decrypt(const std::string& block) const
{
    // Rejects any other length before OpenSSL sees it, so every result is exactly size() bytes.
    if (block.size() != size())
        return std::nullopt;
    const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(m_key, nullptr),
                                                                              &EVP_PKEY_CTX_free);
    // With no padding the plaintext is the raw number, which the login check needs because the
    // block has no padding scheme of its own.
    if (!context || EVP_PKEY_decrypt_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_NO_PADDING) != 1)
        return std::nullopt;
    std::string plain(block.size(), '\0');
    size_t length = plain.size();
    if (EVP_PKEY_decrypt(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &length,
                         reinterpret_cast<const unsigned char*>(block.data()), block.size()) != 1)
        return std::nullopt;
    // OpenSSL gives the number without its leading zero bytes.
    if (length < plain.size())
        plain = std::string(plain.size() - length, '\0') + plain.substr(0, length);
    // Left-filled with zeros: if the number comes back as 127 of 128 bytes, one zero goes in front
    // so the key words stay at their offsets.
    return plain;
}

} // namespace gameserver
