// The GB18030 export encoder: every byte string encodes; a valid UTF-8 text decodes back to
// itself; the quoted form of any byte string reads back to its very bytes (quotes doubled, a
// U+FFFD of the text doubled, a byte that is no text spelled as U+FFFD and two hex digits); and
// ASCII bytes stay as they are.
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

// Undoes the quoted form's spelling: the bytes the field was made from, none when the text is
// not a spelling the encoder can have written.
std::optional<std::string> unspell(const QString& text) {
    std::string bytes;
    const auto hex = [](QChar c) -> int {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9')
            return u - '0';
        if (u >= 'A' && u <= 'F')
            return u - 'A' + 10;
        return -1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('"')) {
            if (i + 1 >= text.size() || text[i + 1] != QLatin1Char('"'))
                return std::nullopt;
            bytes += '"';
            ++i;
        } else if (c == QChar(0xFFFD)) {
            if (i + 1 < text.size() && text[i + 1] == QChar(0xFFFD)) {
                bytes += "\xEF\xBF\xBD";
                ++i;
            } else if (i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
                bytes += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
                i += 2;
            } else {
                return std::nullopt;
            }
        } else {
            const qsizetype length = c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            bytes += text.mid(i, length).toStdString();
            i += length - 1;
        }
    }
    return bytes;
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
    if (text)
        require(*back == *text);
    // The quoted form reads back to the field's very bytes, whatever they are.
    const auto bytes = unspell(*backQuoted);
    require(bytes && *bytes == utf8);
    // A valid text without quotes or U+FFFD has the plain form as its quoted one.
    if (text && utf8.find('"') == std::string_view::npos && utf8.find("\xEF\xBF\xBD") == std::string_view::npos)
        require(quoted == std::string_view(plain).substr(7));
    // An ASCII text is its own encoding.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        require(std::string_view(plain).substr(7) == utf8);
    return 0;
}
