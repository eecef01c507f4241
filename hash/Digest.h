#pragma once

#include <string>
#include <string_view>

// OpenSSL's digest context, kept out of this header so that users need no OpenSSL headers.
struct evp_md_ctx_st;

namespace hash {

// Selectors of the digest algorithms; 0 is an older way of asking for MD5 and means the same.
inline constexpr int kMd5 = 1;
inline constexpr int kMd2 = 2;
inline constexpr int kMd4 = 3;
inline constexpr int kSha1 = 4;
inline constexpr int kSha256 = 5;
inline constexpr int kSha384 = 6;
inline constexpr int kSha512 = 7;

// A digest worked out piece by piece, for input that is not in memory all at once.
//
// An algorithm the crypto library does not offer (OpenSSL 3 has MD2 and MD4 only in its
// legacy provider, which is seldom loaded) makes the digest unavailable, like an unknown
// selector; so does any failure of the library on the way. An unavailable digest gives "".
class Digest {
public:
    explicit Digest(int selector);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    bool available() const { return m_context != nullptr; }

    void update(std::string_view bytes);

    // The digest of everything passed to update() as upper-case hex, two digits a byte; ""
    // when unavailable. The digest is finished afterwards: later calls give "".
    std::string finishHex();

private:
    void release();

    evp_md_ctx_st* m_context = nullptr;
};

// The digest of `bytes` by the algorithm of `selector`, as Digest::finishHex gives it; "" for
// a selector outside 0..7 or an algorithm the library does not offer.
std::string digestHex(std::string_view bytes, int selector);

} // namespace hash
