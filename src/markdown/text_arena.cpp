#include "markdown/text_arena.h"

#include <QtGlobal>

#include <algorithm>
#include <type_traits>
#include <utility>

namespace brevane {

// The arena takes references to a chunk in bulk through the count of QString's shared header,
// and each text adopts one of them through the DataPointer constructor. Both are Qt internals,
// written against Qt 6.4; Qt 6 keeps them fixed because inline code in every binary touches them.
// The TextArena tests check that they still behave so.
static_assert(QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(7, 0, 0),
              "TextArena counts references inside QString's header: check it against this Qt");
static_assert(std::is_same_v<QString::DataPointer, QArrayDataPointer<char16_t>>);
static_assert(std::is_base_of_v<QArrayData, QTypedArrayData<char16_t>>
              && sizeof(QTypedArrayData<char16_t>) == sizeof(QArrayData));
static_assert(std::is_same_v<decltype(std::declval<QString::DataPointer &>().d_ptr()), QTypedArrayData<char16_t> *>);
static_assert(std::is_same_v<decltype(QArrayData::ref_), QBasicAtomicInt>);
static_assert(std::is_nothrow_constructible_v<QString::DataPointer, QTypedArrayData<char16_t> *, char16_t *, qsizetype>);
static_assert(std::is_constructible_v<QString, QString::DataPointer &&>);

namespace {
// Chunks grow from a size that suits a short note to one that keeps the allocations of a long
// one few; a text above a quarter of the largest chunk gets an allocation of its own, so a kept
// text never holds much more than itself in memory.
constexpr qsizetype kFirstChunk = 512;
constexpr qsizetype kLargestChunk = 16 * 1024;
constexpr qsizetype kLargestShared = kLargestChunk / 4;
} // namespace

TextArena::~TextArena()
{
    retireChunk();
}

// Each text holds a reference to its chunk. They are taken in one step for as many texts as
// the chunk can hold (every text uses at least two units, its terminator included), and the
// ones not handed out are given back when the chunk is done.
void TextArena::startChunk(qsizetype atLeast)
{
    retireChunk();
    const qsizetype size = std::max(atLeast, std::max(m_nextChunkSize, kFirstChunk));
    m_nextChunkSize = std::min(size * 2, kLargestChunk);
    m_chunk = QString(size, Qt::Uninitialized);
    // Not shared yet, so this does not copy; from here on the tail is written through m_next.
    m_next = m_chunk.data();
    m_left = size;
    m_refsLeft = int(size / 2 + 1);
    m_chunk.data_ptr().d_ptr()->ref_.fetchAndAddRelaxed(m_refsLeft);
}

void TextArena::retireChunk()
{
    // The arena's own reference stays until m_chunk lets go, so this never frees the chunk.
    if (m_refsLeft)
        m_chunk.data_ptr().d_ptr()->ref_.fetchAndAddOrdered(-m_refsLeft);
    m_refsLeft = 0;
}

QChar *TextArena::begin(qsizetype capacity)
{
    if (capacity > kLargestShared) {
        m_single = QString(capacity, Qt::Uninitialized);
        m_start = m_single.data();
        return m_start;
    }
    // One more unit for the terminator.
    if (m_left < capacity + 1)
        startChunk(capacity + 1);
    m_start = m_next;
    return m_start;
}

QString TextArena::take(const QChar *end)
{
    const qsizetype size = end - m_start;
    if (!m_single.isNull()) {
        m_single.truncate(size);
        return std::exchange(m_single, QString());
    }
    if (size == 0)
        return QString(m_start, 0);
    m_start[size] = QChar(0);
    Q_ASSERT(m_refsLeft > 0);
    --m_refsLeft;
    QString::DataPointer piece(m_chunk.data_ptr().d_ptr(), reinterpret_cast<char16_t *>(m_start), size);
    m_next = m_start + size + 1;
    m_left -= size + 1;
    return QString(std::move(piece));
}

QString TextArena::copy(QStringView text)
{
    QChar *out = begin(text.size());
    return take(std::copy(text.begin(), text.end(), out));
}

} // namespace brevane
