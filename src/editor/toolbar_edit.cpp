#include "editor/toolbar_edit.h"

#include <algorithm>

namespace brevane {

WrapEdit toggleWrap(QStringView text, int base, int extent, QStringView prefix, QStringView suffix)
{
    const int length = int(text.size());
    base = std::clamp(base, 0, length);
    extent = std::clamp(extent, 0, length);
    const int start = std::min(base, extent);
    const int end = std::max(base, extent);
    const QStringView selected = text.sliced(start, end - start);

    WrapEdit edit;
    edit.from = start;
    edit.to = end;
    if (selected.contains(prefix) && selected.contains(suffix)) {
        QString freed = selected.toString();
        freed.remove(freed.indexOf(prefix), prefix.size());
        // With equal markers the one occurrence found may already be gone.
        if (const qsizetype at = freed.indexOf(suffix); !suffix.isEmpty() && at >= 0)
            freed.remove(at, suffix.size());
        edit.replacement = std::move(freed);
    } else {
        edit.replacement.reserve(prefix.size() + selected.size() + suffix.size());
        edit.replacement.append(prefix).append(selected).append(suffix);
    }
    if (start == end) {
        edit.selectionStart = edit.selectionEnd = start + int(prefix.size()) + int(selected.size());
    } else {
        // The selection ends where the replacement ends, also when only one of a pair of
        // equal markers was found and removed.
        edit.selectionStart = start;
        edit.selectionEnd = start + int(edit.replacement.size());
    }
    return edit;
}

QString applyWrapEdit(QStringView text, const WrapEdit &edit)
{
    QString out;
    out.reserve(text.size() - (edit.to - edit.from) + edit.replacement.size());
    out.append(text.first(edit.from)).append(edit.replacement).append(text.sliced(edit.to));
    return out;
}

} // namespace brevane
