#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace brevane {

/// The emoji text of a shortcode name (without colons), e.g. "+1" gives "👍"; none when unknown.
std::optional<QString> lookupEmoji(QStringView name);

} // namespace brevane
