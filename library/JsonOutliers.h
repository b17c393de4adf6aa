#pragma once

#include <QByteArrayView>

#include <cstddef>

// Values that a JSON parser refuses although the text is valid JSON: integers
// beyond 64 bits, numbers beyond the range of a double, and nesting deeper than
// any member of ours goes. They can only sit in members the readers ignore (or
// are wrong in a member they read), so they are overwritten in place by `false`
// and blanks, which keeps the text valid JSON of the same length and makes a
// member that is read fail on its type as before. Plain C++, any thread.
namespace JsonOutliers {
// The text without a leading UTF-8 byte-order mark.
QByteArrayView withoutByteOrderMark(QByteArrayView json);

// Overwrites every outlying value of `json`; true when it changed anything.
bool neutralize(char* json, size_t length);
}
