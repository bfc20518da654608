// SPDX-License-Identifier: GPL-3.0-or-later
#include "figureformat.h"

#include "numberformat.h"

#include <cmath>
#include <string>

namespace {
QString g_dezimal = QStringLiteral(".");
QString g_tausender = QStringLiteral(",");

// The digits of |v| rounded to `decimals` places with "." as separator, rounded as the numbers
// in the files are (an exact tie away from zero: 0.125 at 2 gives "0.13"). Finite v only.
std::string digitsOf(double v, int decimals)
{
    char buf[NumberFormat::kMaxLength];
    return std::string(buf, NumberFormat::fixedPoint(buf, std::fabs(v), decimals));
}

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

QString formatF(double v, int width, int decimals)
{
    QString text;
    if (!std::isfinite(v)) {
        text = nichtEndlich(v);
    } else {
        const std::string digits = digitsOf(v, decimals);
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
    const std::string digits = digitsOf(v, 2);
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
