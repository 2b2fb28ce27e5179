// What the preview and the editor show on screen: the pixels of known regions (a code block's
// box, a quote's bar, headings in their colour, pictures and their error box, the two panes).
#include <gtest/gtest.h>

#include "data/seed.h"
#include "editor/markdown_editor.h"
#include "editor/note_editor.h"
#include "editor/preview_view.h"
#include "editor/style_sheet.h"
#include "ui/kit/theme.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>

#include <cstdlib>
#include <optional>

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

// A grab of a preview and the way from document coordinates to its pixels.
struct PreviewShot {
    QImage image;
    QPoint origin;
    QColor background; ///< the colour behind the text (the preview's own is clear)

    QColor at(QPointF documentPoint) const { return image.pixelColor((documentPoint + origin).toPoint()); }
};

PreviewShot grabPreview(MarkdownPreview &preview, int height)
{
    preview.resize(620, height);
    preview.show();
    QApplication::processEvents();
    const QImage image = preview.grab().toImage();
    return {image, preview.browser()->viewport()->mapTo(&preview, QPoint(0, 0)),
            image.pixelColor(image.width() - 1, image.height() - 1)};
}

bool near(const QColor &a, const QColor &b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QTextBlock blockStarting(QTextDocument *doc, const QString &text)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (b.text().startsWith(text))
            return b;
    }
    return {};
}

QRectF blockRect(const QTextBlock &block)
{
    return block.document()->documentLayout()->blockBoundingRect(block);
}

// The recorded box around a block, with its rectangle.
std::optional<std::pair<PreviewBox, QRectF>> boxAround(MarkdownPreview &preview, const QTextBlock &block, bool bordered)
{
    const PreviewContent &content = preview.browser()->content();
    for (const PreviewBox &box : content.boxes) {
        if (box.first.position() <= block.position() && block.position() <= box.last.position() &&
            bool(box.decoration.border) == bordered)
            return std::pair{box, PreviewBrowser::boxRect(box, preview.document()->textWidth())};
    }
    return std::nullopt;
}

// The darkest pixel of a block's text, which is the text colour at a glyph's stem.
QColor darkestIn(const PreviewShot &shot, const QRectF &rect)
{
    QColor darkest = Qt::white;
    for (int y = int(rect.top()); y < int(rect.bottom()); ++y)
        for (int x = int(rect.left()); x < int(rect.right()); ++x) {
            const QColor c = shot.at(QPointF(x, y));
            if (c.lightness() < darkest.lightness())
                darkest = c;
        }
    return darkest;
}

QColor textColorOf(const QTextBlock &block)
{
    return block.begin().fragment().charFormat().foreground().color();
}

TEST(PreviewLook, RichSampleShowsBoxesBarsHeadingsAndPictures)
{
    QTemporaryDir dir;
    QImage red(40, 30, QImage::Format_ARGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(dir.filePath(QStringLiteral("red.png"))));
    MarkdownPreview rich(richSample(dir.path()), PreviewOptions{}, noteStyleSheet());
    const PreviewShot shot = grabPreview(rich, 1500);
    QTextDocument *doc = rich.document();

    // The code block sits on its grey box, inset from the box's edge.
    const QTextBlock code = blockStarting(doc, QStringLiteral("#include"));
    ASSERT_TRUE(code.isValid());
    const auto pre = boxAround(rich, code, false);
    ASSERT_TRUE(pre);
    ASSERT_TRUE(pre->first.decoration.background);
    EXPECT_TRUE(near(shot.at(pre->second.topLeft() + QPointF(8, 8)), *pre->first.decoration.background));
    EXPECT_TRUE(near(shot.at(QPointF(pre->second.right() - 8, pre->second.bottom() - 8)), *pre->first.decoration.background));
    EXPECT_TRUE(near(shot.at(QPointF(pre->second.left() + 8, pre->second.bottom() + 4)), shot.background));

    // The quote has its bar on the left and grey text.
    const QTextBlock quoted = blockStarting(doc, QStringLiteral("引用的第一段"));
    const auto quote = boxAround(rich, quoted, true);
    ASSERT_TRUE(quote);
    const BoxBorder bar = *quote->first.decoration.border;
    const double middle = blockRect(quoted).center().y();
    EXPECT_TRUE(near(shot.at(QPointF(quote->second.left() + bar.left / 2, middle)), bar.color));
    EXPECT_TRUE(near(shot.at(QPointF(quote->second.left() + bar.left + 4, middle)), shot.background));
    EXPECT_TRUE(near(darkestIn(shot, blockRect(quoted)), textColorOf(quoted), 40));

    // Headings in their colour, the first with its rule below.
    for (const QString &heading : {QStringLiteral("一级标题"), QStringLiteral("三级标题")}) {
        SCOPED_TRACE(heading.toStdString());
        const QTextBlock block = blockStarting(doc, heading);
        ASSERT_TRUE(block.isValid());
        EXPECT_TRUE(near(darkestIn(shot, blockRect(block)), textColorOf(block), 40));
    }
    const auto rule = boxAround(rich, blockStarting(doc, QStringLiteral("一级标题")), true);
    ASSERT_TRUE(rule);
    // A one-pixel rule at a fractional height covers parts of two rows.
    const double x = rule->second.center().x();
    EXPECT_TRUE(near(darkestIn(shot, QRectF(x, rule->second.bottom() - 1.5, 1, 2)), rule->first.decoration.border->color, 12));
    EXPECT_TRUE(near(shot.at(QPointF(x, rule->second.bottom() - 4)), shot.background));

    // The picture in red, the missing one as its light error box.
    const QTextBlock pictures = blockStarting(doc, QString(QChar::ObjectReplacementCharacter));
    ASSERT_TRUE(pictures.isValid());
    const QTextLine line = pictures.layout()->lineAt(0);
    const QPointF origin = blockRect(pictures).topLeft();
    const double redX = origin.x() + line.cursorToX(0) + 20;
    const double boxX = origin.x() + line.cursorToX(2) + 10;
    EXPECT_TRUE(near(shot.at(QPointF(redX, origin.y() + line.y() + line.ascent() - 5)), Qt::red));
    EXPECT_TRUE(near(shot.at(QPointF(boxX, origin.y() + line.y() + line.ascent() - 10)), QColor(0xF0, 0xF0, 0xF0)));
}

TEST(PreviewLook, WelcomeNoteHeadingsAndCode)
{
    MarkdownPreview welcome(welcomeNoteContent(), PreviewOptions{}, noteStyleSheet());
    const PreviewShot shot = grabPreview(welcome, 2400);
    QTextDocument *doc = welcome.document();
    const QTextBlock title = doc->begin();
    EXPECT_TRUE(near(darkestIn(shot, blockRect(title)), textColorOf(title), 40));
    // Every code box on screen is painted grey behind its text.
    int boxes = 0;
    for (const PreviewBox &box : welcome.browser()->content().boxes) {
        const QRectF r = PreviewBrowser::boxRect(box, doc->textWidth());
        if (!box.decoration.background || box.decoration.radius <= 0 || r.bottom() + shot.origin.y() > shot.image.height() ||
            r.height() < 20)
            continue;
        ++boxes;
        EXPECT_TRUE(near(shot.at(r.topLeft() + QPointF(6, 6)), *box.decoration.background));
    }
    EXPECT_GT(boxes, 0);
}

TEST(PreviewLook, EditorSideBySidePanes)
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
    // The source pane white, the preview pane light grey, side by side under the white toolbar.
    auto inset = [&](const QWidget *pane) {
        return image.pixelColor(pane->mapTo(&editor, QPoint(px(6), pane->height() - px(8))));
    };
    EXPECT_TRUE(near(inset(editor.editorPane()), Qt::white, 0));
    EXPECT_TRUE(near(inset(editor.previewPane()), greyShade(0.96), 1));
    EXPECT_LT(editor.editorPane()->geometry().right(), editor.previewPane()->geometry().left());
    EXPECT_TRUE(near(image.pixelColor(editor.toolbar()->mapTo(&editor, QPoint(editor.toolbar()->width() / 2, 2))), Qt::white, 0));
}

} // namespace
} // namespace brevane
