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

} // namespace
} // namespace brevane
