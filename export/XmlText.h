#pragma once

#include <QByteArray>
#include <QStringView>

// `text` as UTF-8 XML character data: "&", "<", ">" and quotes escaped, and every
// character that XML 1.0 forbids (controls other than tab, LF and CR, lone
// surrogates, U+FFFE and U+FFFF) removed, so no input can end an element.
QByteArray xmlEscaped(QStringView text);
