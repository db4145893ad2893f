#ifndef JSONSCAN_H
#define JSONSCAN_H

#include <QByteArray>

// Finds where one JSON value ends in a text that may hold more than it or be cut short, without
// parsing it: strings and their escapes are skipped, brackets counted.
namespace JsonScan {

// The index just past the value that starts at from (a blank there ends nothing: skip blanks
// first); -1 when the text ends before the value does.
int valueEnd(const QByteArray &text, int from);

bool isBlank(char c);

} // namespace JsonScan

#endif // JSONSCAN_H
