#include "markdown/parse.h"
#include "markdown/test_tree_printer.h"

#include <gtest/gtest.h>

namespace brevane {
namespace {

TEST(TreeEntry, SplitsAtEveryTerminator)
{
    const QString text = QStringLiteral("a\r\nb\rc\n");
    const auto lines = splitSourceLines(text);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].content, u"a");
    EXPECT_EQ(lines[1].content, u"b");
    EXPECT_EQ(lines[2].content, u"c");
}

} // namespace
} // namespace brevane
