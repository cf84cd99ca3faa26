/*
 * Hashes the bytes with OpenSSL in one call and writes each digest byte as two hex digits, high
 * half first: 0xA5 becomes "a5".
 */
#include "run/checksum.h"

#include <openssl/evp.h>

std::string Sha256Checksum(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    std::string text = "sha256:";
    static const char kHex[] = "0123456789abcdef";
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}
