#pragma once

#include <cstddef>

namespace brevane {

/// One emoji shortcode: its name (without colons) and the emoji text.
struct EmojiRow {
    const char16_t *name;
    const char16_t *value;
};

/// The emoji shortcodes, sorted by name (generated).
extern const EmojiRow kEmojiRows[];
/// Number of rows in kEmojiRows.
extern const std::size_t kEmojiRowCount;

} // namespace brevane
