/*
 * Reads the integer at the start of a text and clamps values outside the int range instead of
 * failing.
 */
#include "racepartsutil.h"

#include <limits>

namespace RaceParts {

int leadingInt(const QString &text, bool *ok)
{
    int i = 0;
    const int n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    bool any = false;
    // Only the digits 0 to 9 count, so "-12A" gives -12 with ok true and "A12" gives 0 with ok
    // false.
    while (i < n && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9')) {
        any = true;
        // Saturate instead of overflowing on absurdly long numbers.
        if (value < qint64(std::numeric_limits<int>::max()) + 1)
            value = value * 10 + (text.at(i).unicode() - '0');
        ++i;
    }
    if (ok)
        *ok = any;
    if (!any)
        return 0;
    // The sign is applied in 64 bits, so the smallest int, -2147483648, is reached without
    // overflow.
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(value);
}

} // namespace RaceParts
