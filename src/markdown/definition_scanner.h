#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace brevane {

/// Reads one link reference definition from the start of a text (lines joined with "\n").
class DefinitionScanner {
public:
    explicit DefinitionScanner(QStringView source) : m_source(source) {}

    /// Scans; true when a definition was read.
    bool scan();

    /// The raw label between the brackets.
    QStringView label() const { return m_label; }
    /// The raw destination.
    QStringView destination() const { return m_destination; }
    /// The raw title, if any.
    std::optional<QStringView> title() const { return m_title; }
    /// Where the text after the definition begins.
    qsizetype endPosition() const { return m_pos; }

private:
    bool atEnd() const { return m_pos >= m_source.size(); }
    QChar peekChar() const { return m_source[m_pos]; }
    qsizetype skipWhitespace(bool newlines);
    bool readLabel();
    bool readDestination();
    bool readTitle();

    QStringView m_source;
    qsizetype m_pos = 0;
    QStringView m_label;
    QStringView m_destination;
    std::optional<QStringView> m_title;
};

} // namespace brevane
