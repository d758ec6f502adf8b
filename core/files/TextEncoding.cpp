/*
 * Converts text found in picture files to UTF-8, and UTF-8 to Latin-1 where that loses nothing,
 * with QString as the step between. Comments are tested for valid UTF-8 and otherwise read as
 * Latin-1, while XMP packets are recognised by their first bytes. The functions share no state.
 */
#include "files/TextEncoding.h"

#include <QString>
#include <QStringDecoder>

std::string CommentText(const std::uint8_t* bytes, std::size_t size) {
    while (size > 0 && bytes[size - 1] == 0)
        --size;
    const char* p = reinterpret_cast<const char*>(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(QByteArrayView(p, qsizetype(size)));
    // Stateless decoding also reports a sequence cut off at the end as an error. A lone E9 is thus
    // read as Latin-1 and becomes C3 A9, while valid text is returned byte for byte.
    if (!utf8.hasError())
        return std::string(p, size);
    return Latin1ToUtf8(p, size);
}

std::optional<std::string> Latin1Of(const std::string& text) {
    const QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
    // Line feed is the only control character let through. Malformed UTF-8 decodes to U+FFFD,
    // which is above 0xFF and so is refused too.
    for (QChar c : s)
        if (c.unicode() > 0xFF || (c.unicode() < 0x20 && c != u'\n') ||
            (c.unicode() >= 0x7F && c.unicode() < 0xA0))
            return std::nullopt;
    const QByteArray latin1 = s.toLatin1();
    return std::string(latin1.constData(), std::size_t(latin1.size()));
}

std::string Latin1ToUtf8(const char* bytes, std::size_t size) {
    const QByteArray utf8 = QString::fromLatin1(bytes, qsizetype(size)).toUtf8();
    return std::string(utf8.constData(), std::size_t(utf8.size()));
}

std::vector<std::uint8_t> XmpAsUtf8(const std::vector<std::uint8_t>& xmp) {
    // The packet starts with its byte order mark or with "<" in the wider encoding.
    auto starts = [&](std::initializer_list<std::uint8_t> head) {
        return xmp.size() >= head.size() && std::equal(head.begin(), head.end(), xmp.begin());
    };
    QStringDecoder::Encoding encoding;
    // The 32-bit forms must be tried first: FF FE 00 00 also begins with FF FE, the mark of
    // UTF-16LE.
    if (starts({0, 0, 0xFE, 0xFF}) || starts({0, 0, 0, '<'}))
        encoding = QStringDecoder::Utf32BE;
    else if (starts({0xFF, 0xFE, 0, 0}) || starts({'<', 0, 0, 0}))
        encoding = QStringDecoder::Utf32LE;
    else if (starts({0xFE, 0xFF}) || starts({0, '<'}))
        encoding = QStringDecoder::Utf16BE;
    else if (starts({0xFF, 0xFE}) || starts({'<', 0}))
        encoding = QStringDecoder::Utf16LE;
    else
        return xmp;
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(
        QByteArrayView(reinterpret_cast<const char*>(xmp.data()), qsizetype(xmp.size())));
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // What a reader needs of a UTF-8 packet: no trailing 0 characters.
    while (text.endsWith(QChar(0)))
        text.chop(1);
    const QByteArray utf8 = text.toUtf8();
    return std::vector<std::uint8_t>(utf8.begin(), utf8.end());
}
