#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace brevane {

/// Whether a link label is short enough to name a definition (at most 999 characters, a
/// backslash and the character after it counting as one).
bool isLabelWithinLimit(QStringView label);

/// The "href" of a link: character references decoded, then percent-encoded (valid "%XX"
/// escapes are kept as they are).
QString normalizeDestination(QStringView destination);

/// A link title: character references decoded, then escaped for an HTML attribute.
QString normalizeTitle(QStringView title);

/// The lower-cased footnote label of a bracket text that begins with "^", or none.
std::optional<QString> footnoteLabelOf(QStringView text);

} // namespace brevane
