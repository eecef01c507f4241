#include "hash/Digest.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <gtest/gtest.h>

#include <climits>
#include <string>

using hash::Digest;
using hash::digestHex;

namespace {

constexpr std::string_view kMd4OfAbc = "A448017AAF21D8525FC10AE87AA6729D";
constexpr std::string_view kMd2OfAbc = "DA853B0D3F88D99B30283A69E6DED6BB";

struct Vector {
    std::string_view input;
    std::string_view md5;
};

// The test suite of RFC 1321, appendix A.5.
constexpr Vector kRfc1321[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
};

} // namespace

TEST(Digest, Rfc1321Vectors) {
    for (const auto& [input, md5] : kRfc1321)
        EXPECT_EQ(digestHex(input, 1), md5) << '"' << input << '"';
}

TEST(Digest, SelectorTable) {
    struct Case {
        int selector;
        std::string_view abc;
    };
    const Case cases[] = {
        {0, "900150983CD24FB0D6963F7D28E17F72"},
        {1, "900150983CD24FB0D6963F7D28E17F72"},
        {4, "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {5, "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
        {6,
         "CB00753F45A35E8BB5A03D699AC65007272C32AB0EDED1631A8B605A43FF5BED8086072BA1E7CC2358BAECA134C825A7"},
        {7,
         "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A2192992A274FC1A836BA3C23A3FEEBBD45"
         "4D4423643CE80E2A9AC94FA54CA49F"},
        {-1, ""},
        {8, ""},
        {INT_MIN, ""},
        {INT_MAX, ""},
    };
    for (const auto& [selector, abc] : cases)
        EXPECT_EQ(digestHex("abc", selector), abc) << "selector " << selector;
    for (int selector = 0; selector <= 7; ++selector)
        EXPECT_EQ(digestHex("", selector), digestHex(std::string_view(), selector))
            << "selector " << selector;
    EXPECT_EQ(digestHex("message digest", 0), digestHex("message digest", 1));
}

// Whether MD2 and MD4 exist depends on how the crypto library was built and configured: the
// answer is the right digest where the library offers the algorithm, and nothing where it does
// not, never a wrong one.
TEST(Digest, LegacyAlgorithmsGiveTheRightValueOrNothing) {
    const struct {
        const char* name;
        int selector;
        std::string_view abc;
    } cases[] = {{"MD2", 2, kMd2OfAbc}, {"MD4", 3, kMd4OfAbc}};
    for (const auto& c : cases) {
        EVP_MD* offered = EVP_MD_fetch(nullptr, c.name, nullptr);
        ERR_clear_error();
        const std::string digest = digestHex("abc", c.selector);
        if (offered != nullptr)
            EXPECT_EQ(digest, c.abc) << c.name;
        else
            EXPECT_EQ(digest, "") << c.name;
        EVP_MD_free(offered);
    }
}

TEST(Digest, Md4WorksOnceTheLegacyProviderIsLoaded) {
    // Loading one provider explicitly stops the default one from loading by itself.
    OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
    OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    ERR_clear_error();
    const std::string md4 = digestHex("abc", 3);
    const std::string md5 = digestHex("abc", 1);
    if (legacy != nullptr)
        OSSL_PROVIDER_unload(legacy);
    if (standard != nullptr)
        OSSL_PROVIDER_unload(standard);
    if (legacy == nullptr)
        GTEST_SKIP() << "the legacy provider of OpenSSL is not installed";
    EXPECT_EQ(md4, kMd4OfAbc);
    EXPECT_EQ(md5, "900150983CD24FB0D6963F7D28E17F72");
}

TEST(Digest, PiecesGiveTheSameDigestAsTheWhole) {
    // One million times "a", the long vector of FIPS 180 and of many MD5 suites.
    const std::string million(1'000'000, 'a');
    EXPECT_EQ(digestHex(million, 1), "7707D6AE4E027C70EEA2A935C2296F21");
    EXPECT_EQ(digestHex(million, 4), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F");
    // Piece lengths around the 64- and 128-byte blocks of the algorithms.
    const std::size_t pieces[] = {1, 63, 64, 65, 127, 128, 129, 0, 4096, 100'003};
    for (int selector = 0; selector <= 7; ++selector) {
        Digest digest(selector);
        std::size_t at = 0;
        for (std::size_t i = 0; at < million.size(); ++i) {
            const std::size_t length = std::min(pieces[i % std::size(pieces)], million.size() - at);
            digest.update(std::string_view(million).substr(at, length));
            at += length;
        }
        EXPECT_EQ(digest.finishHex(), digestHex(million, selector)) << "selector " << selector;
    }
}

TEST(Digest, FinishedOrUnavailableDigestGivesNothing) {
    Digest digest(1);
    ASSERT_TRUE(digest.available());
    digest.update("abc");
    EXPECT_EQ(digest.finishHex(), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_FALSE(digest.available());
    digest.update("abc");
    EXPECT_EQ(digest.finishHex(), "");

    Digest unknown(8);
    EXPECT_FALSE(unknown.available());
    unknown.update("abc");
    EXPECT_EQ(unknown.finishHex(), "");
}

// A failed look-up must not leave errors behind for the thread's next OpenSSL call, nor drop
// the errors that were already there.
TEST(Digest, LeavesTheOpenSslErrorQueueAsItWas) {
    ERR_clear_error();
    ERR_raise_data(ERR_LIB_USER, 42, "already there");
    std::string results;
    for (int selector = -1; selector <= 8; ++selector)
        results += digestHex("abc", selector) + ' ';
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), 42) << results;
    EXPECT_EQ(ERR_get_error(), 0ul) << results;
}
