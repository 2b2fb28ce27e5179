// Renders the kit gallery offscreen to kit_gallery.png in the build folder, for a look by eye.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include "ui/kit/gallery.h"
#include "ui/kit/icons.h"
#include "ui/kit/swipe.h"
#include "ui/kit/theme.h"
#include "ui/kit/toast.h"

namespace brevane {
namespace {

TEST(LookGallery, RendersEveryIconWithInk) {
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    const QPalette palette = app->palette();
    const QString sheet = app->styleSheet();
    buildAppTheme(app);
    {
        KitGallery gallery;
        gallery.resize(1100, gallery.sizeHint().height());
        gallery.show();
        auto *row = gallery.findChild<SwipeRow *>(QStringLiteral("gallerySwipeRow"));
        ASSERT_NE(row, nullptr);
        QCoreApplication::processEvents();
        row->open(false);
        showToast(QStringLiteral("已复制到剪贴板"), &gallery);
        QTest::qWait(1000); // the toast's insertion delay and animation

        // Every glyph widget draws something.
        const auto glyphs = gallery.findChildren<IconGlyph *>();
        EXPECT_GE(glyphs.size(), qsizetype(allGlyphs().size()));
        for (IconGlyph *g : glyphs) {
            const QImage img = g->grab().toImage();
            int ink = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    ink += QColor(img.pixel(x, y)).lightnessF() < 0.8 ? 1 : 0;
            EXPECT_GT(ink, 4) << g->glyph().name;
        }

        const QImage shot = gallery.grab().toImage();
        const QString out = QDir(QStringLiteral(QT_TESTCASE_BUILDDIR "/../..")).absoluteFilePath(QStringLiteral("kit_gallery.png"));
        EXPECT_TRUE(shot.save(out)) << out.toStdString();
    }
    app->setStyleSheet(sheet);
    app->setPalette(palette);
}

} // namespace
} // namespace brevane
