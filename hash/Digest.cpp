#include "hash/Digest.h"

#include <openssl/err.h>
#include <openssl/evp.h>

namespace hash {
namespace {

const char* algorithmName(int selector) {
    switch (selector) {
    case 0:
    case kMd5:
        return "MD5";
    case kMd2:
        return "MD2";
    case kMd4:
        return "MD4";
    case kSha1:
        return "SHA1";
    case kSha256:
        return "SHA256";
    case kSha384:
        return "SHA384";
    case kSha512:
        return "SHA512";
    default:
        return nullptr;
    }
}

// A failed fetch or digest step leaves entries on this thread's OpenSSL error queue. They are
// dropped again here, as they would otherwise be blamed on whatever OpenSSL call (a TLS
// connection, say) this thread makes next.
class ErrorQueueMark {
public:
    ErrorQueueMark() { ERR_set_mark(); }
    ~ErrorQueueMark() { ERR_pop_to_mark(); }
    ErrorQueueMark(const ErrorQueueMark&) = delete;
    ErrorQueueMark& operator=(const ErrorQueueMark&) = delete;
};

} // namespace

Digest::Digest(int selector) {
    const char* name = algorithmName(selector);
    if (name == nullptr)
        return;
    const ErrorQueueMark mark;
    EVP_MD* algorithm = EVP_MD_fetch(nullptr, name, nullptr);
    if (algorithm == nullptr)
        return;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (context != nullptr && EVP_DigestInit_ex2(context, algorithm, nullptr) == 1) {
        m_context = context;
        context = nullptr;
    }
    EVP_MD_CTX_free(context);
    // The context holds its own reference to the algorithm.
    EVP_MD_free(algorithm);
}

Digest::~Digest() {
    release();
}

void Digest::release() {
    EVP_MD_CTX_free(m_context);
    m_context = nullptr;
}

void Digest::update(std::string_view bytes) {
    if (m_context == nullptr)
        return;
    const ErrorQueueMark mark;
    if (EVP_DigestUpdate(m_context, bytes.data(), bytes.size()) != 1)
        release();
}

std::string Digest::finishHex() {
    if (m_context == nullptr)
        return {};
    const ErrorQueueMark mark;
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool finished = EVP_DigestFinal_ex(m_context, value, &length) == 1;
    release();
    if (!finished)
        return {};
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        hex += kDigits[value[i] >> 4];
        hex += kDigits[value[i] & 0x0F];
    }
    return hex;
}

std::string digestHex(std::string_view bytes, int selector) {
    Digest digest(selector);
    digest.update(bytes);
    return digest.finishHex();
}

} // namespace hash
