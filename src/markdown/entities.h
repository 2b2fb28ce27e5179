#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace brevane {

/// Looks up a named character reference written as "&name;" (case-sensitive).
std::optional<QString> lookupNamedEntity(QStringView reference);

/// Length of a character reference starting at `pos` ("&name;", "&#123;", "&#x1F;", any letter case), or 0.
qsizetype matchEntityAt(QStringView text, qsizetype pos);

/// Decodes one matched character reference; an unknown name gives the text back unchanged.
/// Numeric references to 0, to surrogates or above U+10FFFF give U+FFFD.
QString decodeOne(QStringView reference);

/// Replaces every character reference in `text` by its decoded form.
QString decodeEntities(QStringView text);

} // namespace brevane
