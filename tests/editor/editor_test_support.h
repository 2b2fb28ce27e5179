#pragma once

// Helpers shared by the editor tests.

#include <QString>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QTextLayout>

#include <optional>

namespace brevane::test {

/// The highlighter format at column `col` of line `line`, or none when the position is unstyled.
inline std::optional<QTextCharFormat> formatAt(const QTextDocument *doc, int line, int col)
{
    const QTextBlock block = doc->findBlockByNumber(line);
    if (!block.isValid() || !block.layout())
        return std::nullopt;
    for (const QTextLayout::FormatRange &r : block.layout()->formats()) {
        if (col >= r.start && col < r.start + r.length)
            return r.format;
    }
    return std::nullopt;
}

/// A note with the kinds of content a first-run welcome note shows.
inline QString sampleNote()
{
    return QStringLiteral(
        "# 欢迎您使用Brevane笔记\n"
        "\n"
        "Brevane笔记是一款基于标准 Markdown 的笔记应用，支持 **应用流转** 和 **数据流转**。\n"
        "\n"
        "## 什么是 Markdown\n"
        "\n"
        "Markdown 是一种轻量级标记语言，支持 GitHub 风格的 Markdown 和一些扩展。\n"
        "\n"
        "下面是一些简单的示例。\n"
        "\n"
        "# 一级标题\n"
        "## 二级标题\n"
        "\n"
        "*斜体*，**粗体**，***粗斜体***，~~删除线~~，`代码`，==高亮==\n"
        "\n"
        "## 列表\n"
        "\n"
        "- 列表一\n"
        "- 列表二\n"
        "- 列表三\n"
        "\n"
        "1. 第一行\n"
        "2. 第二行\n"
        "3. 第三行\n"
        "\n"
        "- [x] 已完成\n"
        "- [ ] 未完成\n"
        "\n"
        "这是一个 [链接](https://example.com)，联系 <someone@example.com>。\n"
        "\n"
        "* * *\n"
        "\n"
        "## 高亮一段代码\n"
        "\n"
        "```javascript\n"
        "function hello() {\n"
        "  console.log('**hello**');\n"
        "}\n"
        "```\n"
        "\n"
        "## 引用\n"
        "\n"
        "> Markdown 是一种轻量级标记语言。\n"
        "\n"
        "更多内容请参考 Markdown 的文档。\n");
}

} // namespace brevane::test
