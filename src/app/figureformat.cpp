// SPDX-License-Identifier: GPL-3.0-or-later
#include "figureformat.h"

#include <charconv>
#include <cmath>

namespace {
QString g_dezimal = QStringLiteral(".");
QString g_tausender = QStringLiteral(",");

QString nichtEndlich(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}
} // namespace

namespace FigureFormat {

void ausLocale(const QLocale &locale)
{
    g_dezimal = locale.decimalPoint();
    g_tausender = locale.groupSeparator();
}

void punktSetzen()
{
    g_dezimal = QStringLiteral(".");
    if (g_tausender == g_dezimal)
        g_tausender = QStringLiteral(",");
}

QString dezimalTrenner() { return g_dezimal; }
QString tausenderTrenner() { return g_tausender; }

std::string festkomma(double v, int decimals)
{
    // Many more digits than needed, then round by hand: an exact binary tie such as 0.125
    // shows up as "...5000..." and goes away from zero, as the figures always did.
    constexpr int extra = 25;
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed,
                                   decimals + extra);
    std::string s(buf, res.ptr);
    const std::size_t punkt = s.find('.');
    const std::size_t ende = punkt + 1 + std::size_t(decimals); // first digit that goes away
    const bool aufrunden = s[ende] >= '5';
    s.erase(decimals == 0 ? punkt : ende);
    if (aufrunden) {
        int i = int(s.size()) - 1;
        for (; i >= 0; --i) {
            if (s[std::size_t(i)] == '.')
                continue;
            if (s[std::size_t(i)] == '9') {
                s[std::size_t(i)] = '0';
            } else {
                ++s[std::size_t(i)];
                break;
            }
        }
        if (i < 0)
            s.insert(s.begin(), '1');
    }
    return s;
}

QString formatF(double v, int width, int decimals)
{
    QString text;
    if (!std::isfinite(v)) {
        text = nichtEndlich(v);
    } else {
        const std::string digits = festkomma(v, decimals);
        text = QString::fromLatin1(digits.data(), qsizetype(digits.size()));
        text.replace(QLatin1Char('.'), g_dezimal);
        const bool null = digits.find_first_not_of("0.") == std::string::npos;
        if (v < 0 && !null)
            text.prepend(QLatin1Char('-'));
    }
    return text.rightJustified(width, QLatin1Char(' '));
}

QString formatN(double v)
{
    if (!std::isfinite(v))
        return nichtEndlich(v);
    const std::string digits = festkomma(v, 2);
    const std::size_t punkt = digits.find('.');
    QString ganz = QString::fromLatin1(digits.data(), qsizetype(punkt));
    for (qsizetype i = ganz.size() - 3; i > 0; i -= 3)
        ganz.insert(i, g_tausender);
    QString text = ganz + g_dezimal + QString::fromLatin1(digits.data() + punkt + 1, 2);
    if (v < 0 && digits.find_first_not_of("0.") != std::string::npos)
        text.prepend(QLatin1Char('-'));
    return text;
}

} // namespace FigureFormat
