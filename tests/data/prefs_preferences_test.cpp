/*
 * Saves and reads preferences through an INI file in a temporary directory, checking both the text
 * that lands in the file and the values that come back. The fixture points the preference
 * functions at that file before a test and clears the path afterwards. Values go in either through
 * savePreference or as raw text, which lets the tests cover content that savePreference would not
 * produce.
 */
#include "data/preferences.h"

#include <QFile>
#include <QJsonArray>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace brevane {
namespace {

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        setPreferencesFile(m_dir.filePath("prefs.ini"));
    }
    // Runs before m_dir is destroyed, so the path is cleared while the directory still exists and
    // does not carry over into the next test.
    void TearDown() override { setPreferencesFile(QString()); }

    // Bypasses savePreference so that malformed text can be stored. The local QSettings writes its
    // changes out when it is destroyed on return, before the test reads the key.
    void storeRaw(const QString &key, const QString &text) {
        QSettings settings(preferencesFile(), QSettings::IniFormat);
        settings.setValue(key, text);
    }

    QTemporaryDir m_dir;
};

TEST_F(PreferencesTest, ValuesAreStoredAsTheJsonTextOfAOneEntryObject) {
    struct Case {
        QString key;
        QJsonValue value;
        QString stored;
    };
    // This value is itself JSON text but is saved as a string, so its quotes appear escaped in the
    // stored object instead of becoming a nested array.
    const QString history = QStringLiteral(R"(["http://192.168.1.5:7760","http://[::1]:7760"])");
    const std::vector<Case> cases = {
        {"viewRatio", 0.4, R"({"viewRatio":0.4})"},
        {"authCode", "e10adc3949ba59abbe56e057f20f883e", R"({"authCode":"e10adc3949ba59abbe56e057f20f883e"})"},
        {"history", history, R"({"history":"[\"http://192.168.1.5:7760\",\"http://[::1]:7760\"]"})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        ASSERT_TRUE(savePreference(c.key, c.value));
        EXPECT_EQ(readPreferenceText(c.key).value_or(QString()), c.stored);
        EXPECT_EQ(readPreferenceValue(c.key), c.value);
    }
    EXPECT_EQ(readPreference("history", QStringLiteral("[]")), history);
    // The type of the default selects how the value is read: an optional double reads a number and
    // can also answer null.
    EXPECT_EQ(readPreference("viewRatio", std::optional<double>()), 0.4);
    EXPECT_EQ(QFile::permissions(preferencesFile()) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
}

TEST_F(PreferencesTest, AbsentMissingAndUnreadableValues) {
    // Absent: the default.
    EXPECT_EQ(readPreference("viewRatio", std::optional<double>()), std::nullopt);
    EXPECT_EQ(readPreference("history", QStringLiteral("[]")), "[]");
    EXPECT_EQ(readPreference("authCode", QString()), "");

    struct Case {
        const char *name;
        QString stored;
        // Null and the default are different results. For {"other":1} the text is a valid object
        // without "k", so the answer is null even though the default is 0.5. Text that is not an
        // object gives 0.5.
        std::optional<double> ratio; // read with default 0.5
        QString text;                // read with default "dflt"
    };
    const std::vector<Case> cases = {
        {"entry missing under the key answers null", R"({"other":1})", std::nullopt, ""},
        {"not JSON falls back to the default", "{broken", 0.5, "dflt"},
        {"not an object falls back to the default", "[1,2]", 0.5, "dflt"},
        {"number where a text is expected", R"({"k":3})", 3.0, "dflt"},
        {"text where a number is expected", R"({"k":"x"})", 0.5, "x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Overwrites the same key in each round, and both reads then see that one text: {"k":3} is
        // 3.0 as a number but "dflt" as a text.
        storeRaw("k", c.stored);
        EXPECT_EQ(readPreference("k", std::optional<double>(0.5)), c.ratio);
        EXPECT_EQ(readPreference("k", QStringLiteral("dflt")), c.text);
    }
}

TEST_F(PreferencesTest, AuthCodeHolderReadsThePreference) {
    AuthCodeHolder holder;
    loadAuthCode(holder);
    EXPECT_EQ(holder.code(), "");
    savePreference(kAuthCodePreference, "abc");
    loadAuthCode(holder);
    EXPECT_EQ(holder.code(), "abc");
}

} // namespace
} // namespace brevane
