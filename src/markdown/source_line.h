#pragma once

#include <QStringView>

#include <optional>

namespace brevane {

/// One line as the block pass reads it: a view of the line without its terminator (or of
/// what is left after a container marker or indentation was removed). The viewed text must
/// outlive the line.
struct SourceLine {
    /// A line over `content`; `lead` and `isBlank` are computed here.
    explicit SourceLine(QStringView content, std::optional<int> tabRemainder = std::nullopt);

    QStringView content;
    /// Columns of a partly consumed tab to give back as spaces when the line becomes code text.
    std::optional<int> tabRemainder;
    /// The first character after up to three spaces, or NUL when the line ends before it:
    /// every block start marker is found there.
    QChar lead;
    /// True when the content holds only spaces and tabs.
    bool isBlank;
};

/// True when `text` holds only spaces and tabs.
bool isBlankText(QStringView text);

inline SourceLine::SourceLine(QStringView content, std::optional<int> tabRemainder)
    : content(content), tabRemainder(tabRemainder)
{
    qsizetype i = 0;
    while (i < 3 && i < content.size() && content[i] == u' ')
        ++i;
    lead = i < content.size() ? content[i] : QChar();
    isBlank = i == content.size() || ((lead == u' ' || lead == u'\t') && isBlankText(content.sliced(i)));
}

} // namespace brevane
