// Renders the welcome note and a rich sample offscreen into PNG files beside the build, to look
// at the preview; asserts only that the pictures are not blank.
#include <gtest/gtest.h>

#include "data/seed.h"
#include "editor/markdown_editor.h"
#include "editor/note_editor.h"
#include "editor/preview_view.h"
#include "editor/style_sheet.h"
#include "ui/kit/theme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

namespace brevane {
namespace {

QString richSample(const QString &imageFolder)
{
    return QStringLiteral(
        "# 一级标题\n\n"
        "Setext 二级\n---\n\n"
        "### 三级标题\n\n"
        "段落里有 *斜体*、**粗体**、***粗斜体***、~~删除线~~、`行内代码`、==高亮== 和 :smile: 表情，\n"
        "还有一个 [链接](https://example.com) 与脚注[^1]。  \n"
        "硬换行之后的一行。\n\n"
        "> 引用的第一段\n>\n> - 引用里的列表\n\n"
        "1. 第一项\n2. 第二项\n   - 嵌套项\n   - [x] 嵌套任务\n\n"
        "5. 从五开始\n6. 第六\n\n"
        "- [x] 已完成\n- [ ] 未完成\n\n"
        "| 名称 | 数量 | 说明 |\n|:--|:-:|--:|\n| 苹果 | 3 | 红 |\n| 香蕉 | 5 | |\n| 橙子 | 7 | 酸甜 |\n| 梨 | 9 | 脆 |\n\n"
        "```cpp\n#include <vector>\n// 注释\nint main() { return 42; }\n```\n\n"
        "```\nplain text block\n```\n\n"
        "***\n\n"
        "![图](%1/red.png) ![缺失](%1/missing.png)\n\n"
        "[^1]: 脚注的内容。\n")
        .arg(imageFolder);
}

QString shotPath(const QString &name)
{
    QDir dir(QCoreApplication::applicationDirPath());
    dir.cdUp();
    dir.cdUp();
    return dir.filePath(name);
}

bool grabTo(MarkdownPreview &preview, const QString &name, int height)
{
    preview.resize(620, height);
    preview.show();
    QApplication::processEvents();
    const QImage image = preview.grab().toImage();
    image.save(shotPath(name));
    // Not blank: some pixel differs from the top-left one.
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

TEST(PreviewLook, WelcomeAndRichSamplePictures)
{
    QTemporaryDir dir;
    QImage red(40, 30, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(dir.filePath(QStringLiteral("red.png"))));

    MarkdownPreview welcome(welcomeNoteContent(), PreviewOptions{}, noteStyleSheet());
    EXPECT_TRUE(grabTo(welcome, QStringLiteral("preview_welcome.png"), 1900));
    MarkdownPreview rich(richSample(dir.path()), PreviewOptions{}, noteStyleSheet());
    EXPECT_TRUE(grabTo(rich, QStringLiteral("preview_rich.png"), 1300));
}

TEST(PreviewLook, EditorSideBySidePicture)
{
    MarkdownEditorOptions options;
    options.text = welcomeNoteContent();
    options.mode = kSideBySide;
    options.textStyle = noteEditorTextStyle();
    options.insets = QMargins(px(12), px(16), 0, px(16));
    MarkdownEditor editor(options);
    ASSERT_TRUE(qobject_cast<MarkdownPreview *>(editor.preview()));
    editor.resize(1000, 800);
    editor.show();
    QApplication::processEvents();
    const QImage image = editor.grab().toImage();
    EXPECT_TRUE(image.save(shotPath(QStringLiteral("preview_editor.png"))));
}

} // namespace
} // namespace brevane
