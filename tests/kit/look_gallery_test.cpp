// The kit gallery offscreen: every icon draws. (A picture of it for a look by eye comes from the
// application started with --kit-gallery.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "ui/kit/gallery.h"
#include "ui/kit/icons.h"
#include "ui/kit/swipe.h"
#include "ui/kit/theme.h"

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
    }
    app->setStyleSheet(sheet);
    app->setPalette(palette);
}

} // namespace
} // namespace brevane
