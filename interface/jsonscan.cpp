/*
 * One forward pass tracks bracket depth, string and escape state, so brackets and commas inside
 * strings never end a value.
 */
#include "jsonscan.h"

namespace JsonScan {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int valueEnd(const QByteArray &text, int from)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (int i = from; i < text.size(); ++i) {
        const char c = text.at(i);
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
                // At depth 0 the string is the value itself; deeper it is a key or element.
                if (depth == 0)
                    return i + 1;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            // A bare value ends at its container's closing bracket.
            if (depth == 0)
                return i;
            if (--depth == 0)
                return i + 1;
        } else if (depth == 0 && (c == ',' || isBlank(c))) {
            // The delimiter stays outside: "12, 3" from 0 gives 2.
            return i;
        }
    }
    // A bare "12" at the text's end also lands here, since more digits could follow.
    return -1;
}

} // namespace JsonScan
