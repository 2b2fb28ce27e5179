#pragma once

#include <cstddef>

namespace brevane {

/// One HTML5 named character reference: the name with its trailing ";" and the decoded text.
struct EntityRow {
    const char16_t *name;
    const char16_t *value;
};

/// All HTML5 named references ending in ";", sorted by name (generated).
extern const EntityRow kEntityRows[];
/// Number of rows in kEntityRows.
extern const std::size_t kEntityRowCount;

} // namespace brevane
