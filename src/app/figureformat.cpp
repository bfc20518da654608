// SPDX-License-Identifier: GPL-3.0-or-later
#include "figureformat.h"

#include "numberformat.h"

#include <cmath>
#include <string>

namespace {
// Formats numbers for display with two separators shared by the whole program. fromLocale() sets
// both and usePoint() changes them for later calls; text already made keeps its old ones.
// formatF() and formatN() take the rounded digits of the absolute value from digitsOf(), then add
// sign and separators themselves.
QString g_decimal = QStringLiteral(".");
QString g_grouping = QStringLiteral(",");

// The digits of |v| rounded to `decimals` places with "." as separator, rounded as the numbers
// in the files are (an exact tie away from zero: 0.125 at 2 gives "0.13"). Finite v only.
std::string digitsOf(double v, int decimals)
{
    char buf[NumberFormat::kMaxLength];
    return std::string(buf, NumberFormat::fixedPoint(buf, std::fabs(v), decimals));
}

QString nonFinite(double v)
{
    if (std::isnan(v))
        return QStringLiteral("NAN");
    return v < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
}
} // namespace

namespace FigureFormat {

void fromLocale(const QLocale &locale)
{
    g_decimal = locale.decimalPoint();
    g_grouping = locale.groupSeparator();
}

void usePoint()
{
    g_decimal = QStringLiteral(".");
    if (g_grouping == g_decimal)
        g_grouping = QStringLiteral(",");
}

QString decimalSeparator()
{
    return g_decimal;
}
QString groupSeparator()
{
    return g_grouping;
}

QString formatF(double v, int width, int decimals)
{
    QString text;
    if (!std::isfinite(v)) {
        text = nonFinite(v);
    } else {
        const std::string digits = digitsOf(v, decimals);
        text = QString::fromLatin1(digits.data(), qsizetype(digits.size()));
        text.replace(QLatin1Char('.'), g_decimal);
        // A value that rounds to zero gets no minus sign: -0.004 at two decimals has the digits
        // "0.00" and is shown so, not as "-0.00".
        const bool null = digits.find_first_not_of("0.") == std::string::npos;
        if (v < 0 && !null)
            text.prepend(QLatin1Char('-'));
    }
    return text.rightJustified(width, QLatin1Char(' '));
}

QString formatN(double v)
{
    if (!std::isfinite(v))
        return nonFinite(v);
    const std::string digits = digitsOf(v, 2);
    const std::size_t point = digits.find('.');
    QString integerPart = QString::fromLatin1(digits.data(), qsizetype(point));
    // Works from the right so that positions still to come stay valid: "1234567" gets separators
    // at 4 and then 1, giving "1,234,567". The test i > 0 keeps "123" from starting with one.
    for (qsizetype i = integerPart.size() - 3; i > 0; i -= 3)
        integerPart.insert(i, g_grouping);
    QString text = integerPart + g_decimal + QString::fromLatin1(digits.data() + point + 1, 2);
    if (v < 0 && digits.find_first_not_of("0.") != std::string::npos)
        text.prepend(QLatin1Char('-'));
    return text;
}

} // namespace FigureFormat
