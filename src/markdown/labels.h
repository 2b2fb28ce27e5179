#pragma once

#include <QString>
#include <QStringView>

namespace brevane {

/// The key of a link label: white space trimmed at both ends, runs of spaces, tabs, CR and LF
/// collapsed to one space, then full Unicode case folding.
QString normalizeLabel(QStringView label);

} // namespace brevane
