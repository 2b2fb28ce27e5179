#include "markdown/text_arena.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace brevane {
namespace {

bool nullTerminated(const QString &s)
{
    return s.constData()[s.size()] == QChar(0);
}

// Short texts past several chunk boundaries, an empty one and one too large to share.
std::vector<QString> sampleInputs()
{
    std::vector<QString> inputs;
    for (int i = 0; i < 3000; ++i)
        inputs.push_back(QString::number(i) + u',' + QString(i % 37, QChar(u'a' + i % 26)));
    inputs.push_back(QString());
    inputs.push_back(QString(20000, u'z'));
    inputs.push_back(QStringLiteral("after the large one"));
    return inputs;
}

TEST(TextArena, TextsComeOutWhole)
{
    const std::vector<QString> inputs = sampleInputs();
    std::vector<QString> texts;
    {
        TextArena arena;
        for (const QString &in : inputs)
            texts.push_back(arena.copy(in));
        // Written through begin/take, trimmed shorter than the room asked for.
        QChar *out = arena.begin(10);
        *out++ = u'x';
        *out++ = u'y';
        texts.push_back(arena.take(out));
    }
    ASSERT_EQ(texts.size(), inputs.size() + 1);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(texts[i], inputs[i]) << i;
        EXPECT_TRUE(nullTerminated(texts[i])) << i;
        EXPECT_FALSE(texts[i].isNull()) << i;
    }
    EXPECT_EQ(texts.back(), u"xy");
    EXPECT_TRUE(nullTerminated(texts.back()));
    // Neighbours share their allocation.
    EXPECT_TRUE(texts[1].data_ptr().isSharedWith(texts[2].data_ptr()));
}

TEST(TextArena, ChangingOneTextLeavesTheOthers)
{
    std::vector<QString> texts;
    auto arena = std::make_unique<TextArena>();
    for (const char16_t *s : {u"alpha", u"beta", u"gamma", u"delta"})
        texts.push_back(arena->copy(QStringView(s)));
    texts[1] += QStringLiteral(" and more text than the room after it");
    texts[2][0] = u'G';
    texts[3].truncate(2);
    arena.reset();
    EXPECT_EQ(texts[0], u"alpha");
    EXPECT_EQ(texts[1], u"beta and more text than the room after it");
    EXPECT_EQ(texts[2], u"Gamma");
    EXPECT_EQ(texts[3], u"de");
    for (const QString &t : texts)
        EXPECT_TRUE(nullTerminated(t));

    // The last holder of a chunk may grow its text in place over its dead neighbours' room.
    QString last = texts[0];
    texts.clear();
    // Its chunk has no other holder left: the arena gave back what it had taken ahead.
    EXPECT_TRUE(last.isDetached());
    last.append(QStringLiteral("-beyond"));
    last.prepend(u'>');
    EXPECT_EQ(last, u">alpha-beyond");
    EXPECT_TRUE(nullTerminated(last));
}

// What the arena relies on in Qt's string storage, checked on the Qt it runs with: the shared
// header counts holders in ref_, a copy adds one, a string made over part of an allocation from
// a DataPointer adopts a reference taken ahead, and a change to a shared text copies it out.
TEST(TextArena, QtStringStorageBehavesAsTheArenaAssumes)
{
    QString chunk(32, u'a');
    for (qsizetype i = 0; i < chunk.size(); ++i)
        chunk[i] = QChar(char16_t(u'a' + i % 26));
    QString::DataPointer &storage = chunk.data_ptr();
    QArrayData *header = storage.d_ptr();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->ref_.loadRelaxed(), 1);
    {
        const QString copy = chunk;
        EXPECT_EQ(header->ref_.loadRelaxed(), 2);
    }
    EXPECT_EQ(header->ref_.loadRelaxed(), 1);

    header->ref_.fetchAndAddRelaxed(2);
    char16_t *start = storage.data() + 4;
    QString piece(QString::DataPointer(storage.d_ptr(), start, 5));
    QString other(QString::DataPointer(storage.d_ptr(), start + 6, 3));
    EXPECT_EQ(header->ref_.loadRelaxed(), 3);
    EXPECT_EQ(piece.constData(), reinterpret_cast<const QChar *>(start));
    EXPECT_EQ(piece, u"efghi");
    EXPECT_EQ(other, u"klm");
    EXPECT_TRUE(piece.data_ptr().isSharedWith(storage));
    EXPECT_FALSE(piece.isDetached());

    piece[0] = u'E';
    EXPECT_EQ(piece, u"Efghi");
    EXPECT_EQ(chunk.mid(4, 5), u"efghi");
    EXPECT_EQ(header->ref_.loadRelaxed(), 2);
    other = QString();
    EXPECT_EQ(header->ref_.loadRelaxed(), 1);
    EXPECT_TRUE(chunk.isDetached());
}

} // namespace
} // namespace brevane
