// Texts between the program and Qt. The program keeps 8-bit texts: its own and its documents' are
// Windows-1252 bytes (a data library's "I\xB2C:"), those from Tcl and from file names UTF-8.
#include <QFile>
#include <QStringDecoder>
#include <array>
#include <optional>

#include "platform/kit/qt/qt_internal.h"

namespace kit::qtimpl {
namespace {

// The characters of the bytes 0x80 to 0x9F; the five bytes the code page leaves free stand for the
// control characters of the same number, so that every byte has a character and back.
constexpr std::array<char16_t, 32> kHigh = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                            0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool isAscii(const char* data, qsizetype size) {
    for (qsizetype i = 0; i < size; ++i)
        if (static_cast<unsigned char>(data[i]) >= 0x80) return false;
    return true;
}

// The text of valid UTF-8 (no overlong form, surrogate or code beyond U+10FFFF); none otherwise.
std::optional<QString> fromStrictUtf8(const char* data, qsizetype size) {
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(QByteArrayView(data, size));
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// The Windows-1252 byte of a character; none when the code page has no such character.
std::optional<char> cp1252Byte(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == c) return static_cast<char>(0x80 + i);
    return std::nullopt;
}

}  // namespace

QString qs(const std::string& s) {
    const auto size = static_cast<qsizetype>(s.size());
    if (isAscii(s.data(), size)) return QString::fromLatin1(s.data(), size);
    if (std::optional<QString> utf8 = fromStrictUtf8(s.data(), size)) return *utf8;
    QString text(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(s[static_cast<std::size_t>(i)]);
        text[i] = b >= 0x80 && b < 0xA0 ? QChar(kHigh[b - 0x80]) : QChar(b);
    }
    return text;
}

std::string ss(const QString& s) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(s.size()));
    for (const QChar c : s) {
        const std::optional<char> b = cp1252Byte(c.unicode());
        if (!b) return s.toUtf8().toStdString();
        bytes.push_back(*b);
    }
    // Bytes that would read as UTF-8 (a typed "Ã©") go as UTF-8, so that they read back as typed.
    if (!isAscii(bytes.data(), static_cast<qsizetype>(bytes.size())) &&
        fromStrictUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())))
        return s.toUtf8().toStdString();
    return bytes;
}

QString qfileName(const std::string& path) {
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string fileNameBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace kit::qtimpl
