// The GB18030 export encoder: every byte string encodes, a valid UTF-8 text decodes back to
// itself (with its double quotes doubled in the quoted form), and ASCII bytes stay as they are.
#include "FuzzInput.h"

#include "log/Gb18030.h"

#include <QStringDecoder>

#include <algorithm>
#include <optional>

#include <string>

namespace {

using fuzz::require;

std::optional<QString> decode(QStringDecoder::Encoding encoding, std::string_view bytes) {
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> decodeGb18030(std::string_view bytes) {
    QStringDecoder decoder("GB18030", QStringDecoder::Flag::Stateless);
    require(decoder.isValid());
    QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view utf8(reinterpret_cast<const char*>(data), size);
    std::string plain = "prefix,";
    eventlog::appendGb18030(plain, utf8);
    require(plain.starts_with("prefix,"));
    std::string quoted;
    eventlog::appendGb18030QuotesDoubled(quoted, utf8);

    const auto text = decode(QStringDecoder::Utf8, utf8);
    const auto back = decodeGb18030(std::string_view(plain).substr(7));
    const auto backQuoted = decodeGb18030(quoted);
    // Invalid bytes become U+FFFD, which GB18030 holds too: the output always decodes.
    require(back && backQuoted);
    if (text) {
        require(*back == *text);
        QString doubled = *text;
        doubled.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        require(*backQuoted == doubled);
    }
    // Without quotes, the quoted form is the plain one.
    if (utf8.find('"') == std::string_view::npos)
        require(quoted == std::string_view(plain).substr(7));
    // An ASCII text is its own encoding.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        require(std::string_view(plain).substr(7) == utf8);
    return 0;
}
