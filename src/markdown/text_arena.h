#pragma once

#include <QString>
#include <QStringView>

namespace brevane {

/// Texts of one parse written side by side into shared allocations. Each text comes out as a
/// QString of its own: null-terminated and implicitly shared with the chunk it lives in, so
/// changing one copies it out first and any of them may outlive the arena. A parse then makes
/// one allocation per chunk instead of one per text.
class TextArena {
public:
    TextArena() = default;
    ~TextArena();
    TextArena(const TextArena &) = delete;
    TextArena &operator=(const TextArena &) = delete;

    /// Room for a text of at most `capacity` characters: write it from the returned start, then
    /// hand its end to take(). No other text may be begun in between.
    QChar *begin(qsizetype capacity);
    /// The text written since begin(), ending before `end`.
    QString take(const QChar *end);
    /// A copy of `text`.
    QString copy(QStringView text);

private:
    void startChunk(qsizetype atLeast);
    void retireChunk();

    QString m_chunk;           // the chunk being filled
    QChar *m_next = nullptr;   // its unused tail, written only through this pointer once shared
    qsizetype m_left = 0;
    int m_refsLeft = 0;        // references to the chunk taken ahead for texts not handed out yet
    qsizetype m_nextChunkSize = 0;
    QString m_single;          // a text too large for chunks, in an allocation of its own
    QChar *m_start = nullptr;  // start of the text being written
};

} // namespace brevane
