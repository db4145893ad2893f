#ifndef RACEPARTSUTIL_H
#define RACEPARTSUTIL_H

#include <QString>

namespace RaceParts {

// The integer a "%d" conversion reads from the start of the text: leading blanks, an optional
// sign, then digits up to the first other character. ok is false when no digit was read.
int leadingInt(const QString &text, bool *ok = nullptr);

// leadingInt, or fallback when the text holds no leading integer.
inline int leadingIntOr(const QString &text, int fallback)
{
    bool ok = false;
    const int v = leadingInt(text, &ok);
    return ok ? v : fallback;
}

} // namespace RaceParts

#endif // RACEPARTSUTIL_H
