// SPDX-License-Identifier: GPL-3.0-or-later
#include "filename.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <vector>

#ifdef Q_OS_UNIX
#include <unistd.h>
#else
#include <QCoreApplication>
#include <QFileInfo>
#endif

namespace FileName {

#ifdef Q_OS_UNIX

namespace {

// On Unix a hand-written decoder and encoder turn file-name bytes into a QString and back;
// elsewhere the same functions forward to Qt. Decoding steps through the bytes and lets
// sequenceLength decide between a whole character and a single kept byte. toBytes and bytes share
// one encoder, but toBytes also decodes the result again and refuses a name that does not come
// back unchanged. Arguments and the current folder pass through the same decoder, so their odd
// bytes survive too.
constexpr char16_t kKeptFirst = 0xDC80; // the byte 0x80; 0xFF is U+DCFF

bool continuation(unsigned char b, unsigned char low = 0x80, unsigned char high = 0xBF)
{
    return b >= low && b <= high;
}

/// The length of the well-formed UTF-8 sequence at `p` (RFC 3629: no overlong forms, no
/// surrogates, nothing above U+10FFFF), or 0 when the byte there starts none.
int sequenceLength(const unsigned char *p, const unsigned char *end)
{
    const unsigned char b = p[0];
    // Tested before any later byte is read, so a sequence cut off by the end gives 0 instead of a
    // read past it.
    const auto has = [&](int n) { return end - p >= n; };
    if (b < 0x80)
        return 1;
    // C0 and C1 are left out because they could only start overlong forms.
    if (b >= 0xC2 && b <= 0xDF)
        return has(2) && continuation(p[1]) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        // The second byte's range carries the exclusions. E0 80 80 would be an overlong NUL, and
        // ED B2 80 would decode to U+DC80, the very unit that stands for the kept byte 0x80, so
        // the two could not be told apart when encoding.
        const unsigned char low = b == 0xE0 ? 0xA0 : 0x80, high = b == 0xED ? 0x9F : 0xBF;
        return has(3) && continuation(p[1], low, high) && continuation(p[2]) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        // F0 80 to F0 8F would be overlong, and F4 90 80 80 would be U+110000, just past the last
        // code point.
        const unsigned char low = b == 0xF0 ? 0x90 : 0x80, high = b == 0xF4 ? 0x8F : 0xBF;
        return has(4) && continuation(p[1], low, high) && continuation(p[2]) && continuation(p[3]) ? 4 : 0;
    }
    return 0;
}

} // namespace

QString fromBytes(QByteArrayView bytes)
{
    QString name;
    name.reserve(bytes.size());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const unsigned char *end = p + bytes.size();
    while (p < end) {
        const int n = sequenceLength(p, end);
        if (n == 0) {
            name += QChar(char16_t(kKeptFirst + (p[0] - 0x80)));
            // Only this byte is consumed, so the next one may start a character: in "\xE8.png" the
            // dot is still read as a dot.
            ++p;
        } else {
            // Decoded here, not by QString::fromUtf8, which drops a byte-order mark.
            static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
            // For C3 A8, n is 2: C3 & 1F gives 3, then (3 << 6) | 28 gives E8, which is "è".
            char32_t c = p[0] & kLeadMask[n];
            for (int i = 1; i < n; ++i)
                c = (c << 6) | (p[i] & 0x3F);
            if (c < 0x10000) {
                name += QChar(char16_t(c));
            } else {
                name += QChar(QChar::highSurrogate(c));
                name += QChar(QChar::lowSurrogate(c));
            }
            p += n;
        }
    }
    return name;
}

namespace {

void appendUtf8(QByteArray &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

/// The bytes of `name`, kept bytes given back; `exact` false when something had no bytes.
QByteArray encode(const QString &name, bool &exact)
{
    exact = true;
    QByteArray out;
    out.reserve(name.size());
    const qsizetype size = name.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = name[i].unicode();
        if (u >= kKeptFirst && u <= 0xDCFF) {
            out += char(0x80 + (u - kKeptFirst));
        } else if (QChar::isHighSurrogate(u) && i + 1 < size &&
                   QChar::isLowSurrogate(name[i + 1].unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(u, name[i + 1].unicode()));
            // The low half must be skipped, as it can lie in the kept range: U+1F4A9 is D83D DCA9,
            // and DCA9 met alone would add a stray byte A9.
            ++i;
        } else if (QChar::isSurrogate(u) || u == 0) {
            exact = false;
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

} // namespace

std::optional<QByteArray> toBytes(const QString &name)
{
    bool exact = false;
    QByteArray out = encode(name, exact);
    // Kept bytes next to each other may form a UTF-8 character ("\xC3" "\xA8" is "è"): those
    // bytes name another string, the one fromBytes gives.
    if (!exact || fromBytes(out) != name)
        return std::nullopt;
    return out;
}

QByteArray bytes(const QString &name)
{
    bool exact = false;
    return encode(name, exact);
}

QStringList arguments(int argc, char **argv)
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list.push_back(fromBytes(QByteArrayView(argv[i])));
    return list;
}

QString absolute(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(name);
    std::vector<char> buffer(4096);
    // ERANGE means the path did not fit, so the buffer doubles and the call is repeated; any other
    // error ends the loop. On success the buffer is NUL-terminated, which the view built from it
    // relies on.
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return QDir::cleanPath(name); // no current folder: the name as it is
        buffer.resize(buffer.size() * 2);
    }
    return QDir::cleanPath(fromBytes(QByteArrayView(buffer.data())) + QLatin1Char('/') + name);
}

#else // Windows: Qt's conversions are exact.

QString fromBytes(QByteArrayView bytes)
{
    return QFile::decodeName(bytes.toByteArray());
}

std::optional<QByteArray> toBytes(const QString &name)
{
    return QFile::encodeName(name);
}

QByteArray bytes(const QString &name)
{
    return QFile::encodeName(name);
}

QStringList arguments(int, char **)
{
    return QCoreApplication::arguments();
}

QString absolute(const QString &name)
{
    return name.isEmpty() ? name : QFileInfo(name).absoluteFilePath();
}

#endif

std::string text(const QString &name)
{
    return bytes(name).toStdString();
}

std::string unrepresentableReason()
{
    return "its name holds characters that no file name can hold as they are (a NUL or a broken "
           "UTF-16 surrogate), and it is not changed into another name";
}

} // namespace FileName
