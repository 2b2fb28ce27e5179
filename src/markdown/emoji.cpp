#include "markdown/emoji.h"

#include "markdown/emoji_table.h"

#include <algorithm>
#include <string_view>

namespace brevane {

std::optional<QString> lookupEmoji(QStringView name)
{
    const std::u16string_view key(reinterpret_cast<const char16_t *>(name.utf16()), std::size_t(name.size()));
    const EmojiRow *begin = kEmojiRows;
    const EmojiRow *end = kEmojiRows + kEmojiRowCount;
    const EmojiRow *it = std::lower_bound(begin, end, key, [](const EmojiRow &row, std::u16string_view k) {
        return std::u16string_view(row.name) < k;
    });
    if (it == end || std::u16string_view(it->name) != key)
        return std::nullopt;
    return QString::fromUtf16(it->value);
}

} // namespace brevane
