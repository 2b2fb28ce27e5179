#pragma once

// The text transformation behind every toolbar button, as a pure function over a text and a
// selection.

#include <QString>
#include <QStringView>

namespace brevane {

/// One toolbar edit: replace [from, to) of the text by `replacement`, then select
/// [selectionStart, selectionEnd) (equal ends give a caret).
struct WrapEdit {
    int from = 0;
    int to = 0;
    QString replacement;
    int selectionStart = 0;
    int selectionEnd = 0;
    bool operator==(const WrapEdit &) const = default;
};

/// Wraps the selection [min(base, extent), max(base, extent)) in prefix and suffix, or, when
/// the selected text holds both (an empty suffix always counts as held), removes the first
/// occurrence of the prefix and then the first occurrence of the suffix. A collapsed selection
/// gives a caret right after the inserted prefix; otherwise the new selection covers the
/// replacement. Offsets outside the text are clamped to it.
WrapEdit toggleWrap(QStringView text, int base, int extent, QStringView prefix, QStringView suffix);

/// The text after applying an edit.
QString applyWrapEdit(QStringView text, const WrapEdit &edit);

} // namespace brevane
