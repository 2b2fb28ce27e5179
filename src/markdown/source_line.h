#pragma once

#include <QStringView>


namespace brevane {

/// One line as the block pass reads it: a view of the line without its terminator (or of
/// what is left after a container marker or indentation was removed). The viewed text must
/// outlive the line.
struct SourceLine {
    /// A line over `content`; `lead` and `isBlank` are computed here.
    explicit SourceLine(QStringView content, int tabRemainder = 0);

    QStringView content;
    /// Columns of a partly consumed tab to give back as spaces when the line becomes code text.
    int tabRemainder;
    /// The first character after up to three spaces, or NUL when the line ends before it:
    /// every block start marker is found there.
    QChar lead;
    /// True when the content holds only spaces and tabs.
    bool isBlank;
};

/// True when `text` holds only spaces and tabs.
bool isBlankText(QStringView text);

// The parse keeps one per line of the note, so the record stays small.
static_assert(sizeof(SourceLine) <= 24);

inline SourceLine::SourceLine(QStringView content, int tabRemainder)
    : content(content), tabRemainder(tabRemainder)
{
    qsizetype i = 0;
    while (i < 3 && i < content.size() && content[i] == u' ')
        ++i;
    lead = i < content.size() ? content[i] : QChar();
    isBlank = i == content.size() || ((lead == u' ' || lead == u'\t') && isBlankText(content.sliced(i)));
}

} // namespace brevane
