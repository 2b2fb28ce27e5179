/*
 * Builds small asset folders in a temporary directory, loads one for a locale with
 * loadTranslations and asks uiText what a string now reads. The table behind uiText outlives a
 * single test, so the fixture empties it on teardown. A string without an entry comes back
 * unchanged, which is why the Chinese source text is expected whenever nothing was loaded.
 */
#include "data/app_exception.h"
#include "data/translations.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace brevane {
namespace {

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class TranslationsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    void TearDown() override { setTranslationTable({}); }

    // An asset folder whose manifest lists the given locale files (name → content).
    QString assets(const QMap<QString, QByteArray> &files) {
        // A new number per call keeps the cases apart: the second folder is "2", so files written
        // for the first cannot be picked up.
        const QString folder = m_dir.filePath(QString::number(++m_count));
        QDir().mkpath(folder);
        // The fixed first entry lets each locale entry bring its own leading comma.
        QByteArray manifest = "{\"assets/images/empty_state.png\":[]";
        for (auto it = files.begin(); it != files.end(); ++it) {
            manifest += ",\"assets/" + it.key().toUtf8() + "\":[]";
            if (it.value() != "<missing>")
                writeFile(QDir(folder).filePath(it.key()), it.value());
        }
        writeFile(QDir(folder).filePath("AssetManifest.json"), manifest + "}");
        return folder;
    }

    QTemporaryDir m_dir;
    int m_count = 0;
};

TEST_F(TranslationsTest, PicksTheLocaleFileThenTheLanguageFile) {
    struct Case {
        const char *name;
        QMap<QString, QByteArray> files;
        const char *locale;
        TranslationLoad expected;
        const char *cancel; // uiText("取消") afterwards
    };
    // The map sorts locale_en.json before locale_en_US.json ('.' is below '_'), so the first case
    // also shows that manifest order does not decide.
    const std::vector<Case> cases = {
        {"full locale name first", {{"locale_en_US.json", R"({"取消":"Cancel US"})"}, {"locale_en.json", R"({"取消":"Cancel"})"}},
         "en_US.UTF-8", TranslationLoad::Loaded, "Cancel US"},
        {"then the language part", {{"locale_en.json", R"({"取消":"Cancel"})"}}, "en_US.UTF-8", TranslationLoad::Loaded, "Cancel"},
        {"no file: Chinese", {{"locale_de.json", R"({"取消":"Abbrechen"})"}}, "en_US", TranslationLoad::NoLocale, "取消"},
        {"value not a text: ignored", {{"locale_en.json", R"({"取消":1})"}}, "en", TranslationLoad::BadFile, "取消"},
        {"not JSON: ignored", {{"locale_en.json", "{oops"}}, "en", TranslationLoad::BadFile, "取消"},
        {"listed but missing: ignored", {{"locale_en.json", "<missing>"}}, "en", TranslationLoad::BadFile, "取消"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A leftover entry shows that a load ending in NoLocale or BadFile also drops the previous
        // table; otherwise uiText would answer "stale".
        setTranslationTable({{"取消", "stale"}});
        EXPECT_EQ(loadTranslations(assets(c.files), c.locale), c.expected);
        EXPECT_EQ(uiText("取消"), c.cancel);
    }
}

TEST_F(TranslationsTest, LookupIsExact) {
    setTranslationTable({{"确定", "OK"}, {"", "empty"}});
    EXPECT_EQ(uiText("确定"), "OK");
    EXPECT_EQ(uiText(" 确定"), " 确定");
    setTranslationTable({{"Save", "保存"}});
    EXPECT_EQ(uiText("save"), "save");
    EXPECT_EQ(uiText(""), "");
}

TEST_F(TranslationsTest, UnreadableManifestIsAnError) {
    EXPECT_THROW(loadTranslations(m_dir.filePath("nowhere"), "en"), AppException);
}

TEST_F(TranslationsTest, ShippedManifestLeavesTheInterfaceChinese) {
    // Loaded and NoLocale both pass here; a shipped locale file that cannot be used fails.
    EXPECT_NE(loadTranslations(QStringLiteral(BREVANE_ASSET_DIR), "zh_CN"), TranslationLoad::BadFile);
    EXPECT_EQ(uiText("全部笔记"), "全部笔记");
}

} // namespace
} // namespace brevane
