/*
 * Samples the generated server password many times and looks for required fragments in the welcome
 * note. The password checks rest on chance, with bounds wide enough that a uniform generator
 * practically always passes.
 */
#include "data/seed.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

namespace brevane {
namespace {

TEST(SeedContent, ServerPasswordIsSixRandomDigits) {
    const QRegularExpression sixDigits("^[0-9]{6}$");
    QSet<QString> seen;
    QSet<QChar> firstDigits;
    for (int i = 0; i < 200; ++i) {
        const QString password = generateServerPassword();
        ASSERT_TRUE(sixDigits.match(password).hasMatch()) << password.toStdString();
        seen.insert(password);
        firstDigits.insert(password.at(0));
    }
    // Leaves room for a few repeats among 200 draws from a million possible passwords.
    EXPECT_GT(seen.size(), 190);
    // With uniform digits, the chance of no leading zero in 200 draws is 0.9 to the power of 200,
    // under one in a billion.
    EXPECT_TRUE(firstDigits.contains(QChar('0'))); // leading zeros are possible
}

TEST(SeedContent, WelcomeNoteDemonstratesMarkdown) {
    const QString content = welcomeNoteContent();
    EXPECT_TRUE(content.startsWith("# 欢迎您使用Brevane笔记\n"));
    for (const char *part : {"**应用流转**", "**数据流转**", "## 什么是 Markdown", "下面是一些简单的示例。", "# 一级标题",
                             "## 二级标题", "*斜体*", "**粗体**", "***粗斜体***", "## 列表", "- 列表一", "* 列表一",
                             "+ 列表一", "1. 第一行", "GFM task list", "- [x]", "- [ ]", "* * *", "## 高亮一段代码",
                             "```javascript", "## 引用", "> "}) {
        EXPECT_TRUE(content.contains(QString::fromUtf8(part))) << part;
    }
    EXPECT_EQ(seedCategories().size(), 4);
}

} // namespace
} // namespace brevane
