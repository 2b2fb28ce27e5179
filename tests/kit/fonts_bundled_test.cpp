// The bundled font files load and draw every glyph the application uses.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QRawFont>

#include "ui/kit/fonts.h"
#include "ui/kit/icons.h"
#include "ui/kit/theme.h"

namespace brevane {
namespace {

// Every CJK character and full-width mark of the application's visible texts.
const char16_t kUiCharacters[] =
    u"。一三上下不中为么二于云互些亮什今从代以件份传作使例保候入全公关其内再出击分列创删到制前剪功加务动匹单原及取口可台号"
    u"名后否启命商器图在地址域基增备复多天失夹存完定客密导将小尝局工已年序应建开式引当录您成或户打批按换据排接描搜摘操效数文"
    u"断新方日时昨是显暂更替最月有服未本权板查标检次欢正此段注活浏消添点片版理生用登的盖目码确示称移程稍端笔第简管类索级绑络"
    u"编网置者联自行表要覆览认记设访试请败贴跨载辑输达迁迎运近进远连述退选部配里重量钟链闭问闲间阿附限除随面题高默！，：？"
    u"Brevane0123456789%.·*";

// loadAppFonts returns a list that is empty on success, so a failure message can name what did not
// load. The test then looks from two sides: each file by itself, and the families that the font
// database knows afterwards.
TEST(FontsBundled, EveryFileLoadsAsAFont) {
    EXPECT_TRUE(loadAppFonts().isEmpty()) << loadAppFonts().join(", ").toStdString();
    const QDir dir(appFontDir());
    for (const QString &file : appFontFiles()) {
        SCOPED_TRACE(file.toStdString());
        // A missing file ends the whole test here, while a file that exists but is no valid font
        // is only noted, so the loop goes on to the next one.
        ASSERT_TRUE(QFileInfo::exists(dir.filePath(file)));
        const QRawFont raw(dir.filePath(file), 16);
        EXPECT_TRUE(raw.isValid());
    }
    // A file can load and still register under another family name. Requests by the constants
    // below would then silently fall back to some other font, so the names are looked up as well.
    const QStringList families = QFontDatabase::families();
    for (const char *family :
         {kTextFontFamily, kMaterialIconsFamily, kFontAwesomeFamily, kFontAwesomeBrandsFamily, kCodeFontFamily})
        EXPECT_TRUE(families.contains(QString::fromLatin1(family))) << family;
}

TEST(FontsBundled, TextFontHasEveryUiCharacterAtBothWeights) {
    const QString text = QString::fromUtf16(kUiCharacters);
    for (int weight : {400, 500, 700}) {
        // fromFont gives the face that Qt really resolved for the request. That may be a fallback,
        // which is why the family name is compared before coverage is judged.
        const QRawFont raw = QRawFont::fromFont(textFont(16, weight));
        ASSERT_TRUE(raw.isValid());
        EXPECT_EQ(raw.familyName(), QString::fromLatin1(kTextFontFamily)) << weight;
        // Gaps are gathered into one string, so a single run reports the full list for a weight
        // instead of stopping at the first character.
        QString missing;
        for (QChar c : text) {
            if (!raw.supportsCharacter(c))
                missing += c;
        }
        EXPECT_TRUE(missing.isEmpty()) << "weight " << weight << " lacks " << missing.toStdString();
    }
}

TEST(FontsBundled, HeadingsResolveToTheBoldestWeightNoHeavierThanMedium) {
    // Only Regular and Bold ship: weight 500 must not jump to Bold.
    initUiScale();
    // The styles hold scaled sizes, so the scale has to be set before either style is asked for.
    const QRawFont heading = QRawFont::fromFont(headingStyle(20).font());
    const QRawFont body = QRawFont::fromFont(bodyStyle(17).font());
    EXPECT_EQ(heading.familyName(), QString::fromLatin1(kTextFontFamily));
    EXPECT_LT(heading.weight(), 700);
    EXPECT_EQ(body.weight(), 400);
}

TEST(FontsBundled, IconFontsHaveEveryGlyphOfTheTable) {
    // SCOPED_TRACE adds the glyph's name and font to a failure, since the code point alone says
    // little.
    for (const Glyph &g : allGlyphs()) {
        SCOPED_TRACE(std::string(g.name) + " in " + iconFontName(g.font).toStdString());
        EXPECT_TRUE(fontHasGlyph(g)) << std::hex << uint(g.codePoint);
    }
}

TEST(FontsBundled, SolidAndRegularAreTellApartByWeight) {
    const QRawFont solid = QRawFont::fromFont(iconFont(IconFont::FaSolid, 16));
    const QRawFont regular = QRawFont::fromFont(iconFont(IconFont::FaRegular, 16));
    // Both faces answer to one family name, so weight is the only thing here that picks between
    // them. If the weights came out equal, a request for one style could draw the other.
    EXPECT_EQ(solid.familyName(), regular.familyName());
    EXPECT_GT(solid.weight(), regular.weight());
    // The solid face has glyphs the regular face lacks (the ruler), and the other way round nothing of ours.
    EXPECT_TRUE(solid.supportsCharacter(uint(icons::faRulerHorizontal.codePoint)));
    EXPECT_FALSE(regular.supportsCharacter(uint(icons::faRulerHorizontal.codePoint)));
}

} // namespace
} // namespace brevane

#include <QGlyphRun>
#include <QTextLayout>

namespace brevane {
namespace {

// The Material Icons font shapes an icon's name into its glyph; the code point must give the same glyph.
TEST(FontsBundled, MaterialCodePointsDrawTheNamedIcons) {
    for (const Glyph &g : allGlyphs()) {
        if (g.font != IconFont::Material)
            continue;
        SCOPED_TRACE(g.name);
        const QFont font = iconFont(g.font, 24);
        // The name is laid out as ordinary text, which lets the font's ligatures turn it into one
        // glyph.
        QTextLayout layout(QString::fromLatin1(g.name), font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        // Text that needed a fallback font for some letters would split into several runs.
        ASSERT_EQ(runs.size(), 1);
        const QList<quint32> shaped = runs.first().glyphIndexes();
        // Without a ligature every letter keeps its own glyph, so a three-letter name would give
        // three indexes.
        ASSERT_EQ(shaped.size(), 1) << "name is not a ligature of the font";
        // Glyph indexes mean something only within one font, so the code point is looked up in the
        // same font that shaped the name.
        const QList<quint32> direct = QRawFont::fromFont(font).glyphIndexesForString(glyphText(g));
        ASSERT_EQ(direct.size(), 1);
        EXPECT_EQ(direct.first(), shaped.first()) << std::hex << uint(g.codePoint);
    }
}

} // namespace
} // namespace brevane
