/*
 * Checks how notes, categories, settings, timestamps and ids are turned into JSON or text and
 * back. Decoding is tried with empty, complete and wrongly typed objects: absent keys take
 * defaults, while wrong types raise AppException. Round trips compare the encoded JSON, so the
 * record types need no comparison of their own. Timestamps are followed down to the microsecond
 * and across time zones.
 */
#include "data/app_exception.h"
#include "data/records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace brevane;

namespace {

// Text that is not a JSON object gives an empty object here instead of an error, so a mistyped
// literal would decode to the defaults.
QJsonObject parse(const char *json) { return QJsonDocument::fromJson(json).object(); }

} // namespace

TEST(RecordsJson, EmptyObjectsDecodeToTheDefaults) {
    const Note a = noteFromJson({});
    const Note b = noteFromJson({});
    EXPECT_EQ(a.title, "");
    EXPECT_EQ(a.content, "");
    EXPECT_EQ(a.category, "0");
    EXPECT_EQ(a.lazyFields, "content");
    EXPECT_TRUE(a.loaded);
    EXPECT_FALSE(a.onTop);
    EXPECT_TRUE(a.attachments.isEmpty());
    EXPECT_FALSE(a.id.isEmpty());
    EXPECT_NE(a.id, b.id);

    // An explicit null is treated like an absent key for both fields.
    const Category c = categoryFromJson(parse(R"({"color":null,"pid":null})"));
    // The value is above 2147483647, the largest signed 32-bit integer, hence the LL suffix and
    // the 64-bit field.
    EXPECT_EQ(c.color, 4291611852LL);
    EXPECT_FALSE(c.pid.has_value());
    EXPECT_EQ(c.order, 0);
    EXPECT_EQ(c.lazyFields, "");

    // A stored 0 must be kept as a value and not be taken for an absent setting, while the other
    // fields fall back to their defaults.
    const Settings s = settingsFromJson(parse(R"({"serverAutoClose":0})"));
    EXPECT_EQ(s.serverAutoClose, 0);
    EXPECT_EQ(s.serverPort, 7760);
    EXPECT_EQ(s.orderType, "createdAt");
    EXPECT_EQ(s.ddnsProvider, "aliyun");
    EXPECT_FALSE(s.initialized);
    EXPECT_EQ(s.lazyFields, "");
}

TEST(RecordsJson, EncodeDecodeKeepsEveryField) {
    Note note(QStringLiteral("标题"));
    note.content = QStringLiteral("# 内容 😀");
    note.attachments = {QStringLiteral("a.png"), QStringLiteral("b c.mp3")};
    note.category = QStringLiteral("cat1");
    // Both flags are set to the opposite of their defaults, so a flag lost on the way would come
    // back different and fail the comparison.
    note.onTop = true;
    note.loaded = false;
    note.createdAt = *Timestamp::parse(QStringLiteral("2024-02-29T23:59:58.123456"));
    const QJsonObject noteJson = noteToJson(note);
    EXPECT_EQ(noteToJson(noteFromJson(noteJson)), noteJson);
    // The last three digits are finer than the milliseconds of QDateTime, so they survive only if
    // Timestamp carries them separately.
    EXPECT_EQ(noteJson.value("createdAt").toString(), "2024-02-29T23:59:58.123456");

    Category category;
    category.pid = QStringLiteral("parent");
    category.name = QStringLiteral("工作");
    category.color = 4291611852LL;
    category.order = 3;
    const QJsonObject categoryJson = categoryToJson(category);
    EXPECT_EQ(categoryToJson(categoryFromJson(categoryJson)), categoryJson);
    // The colour goes through the JSON text as a 64-bit integer.
    const QJsonObject reparsed = QJsonDocument::fromJson(QJsonDocument(categoryJson).toJson()).object();
    EXPECT_EQ(categoryFromJson(reparsed).color, 4291611852LL);
    // A category without a parent writes the key with null. QJsonObject::value gives an undefined
    // value for an absent key, and isNull is false for that.
    EXPECT_TRUE(categoryToJson(Category()).value("pid").isNull());
    EXPECT_TRUE(categoryToJson(Category()).contains("pid"));

    Settings settings;
    settings.initialized = true;
    // Kept as text: read as a number, the leading zero would be lost.
    settings.serverPassword = QStringLiteral("012345");
    settings.ddnsAccessSecret = QStringLiteral("s3cr3t");
    settings.serverAutoClose = 0;
    const QJsonObject settingsJson = settingsToJson(settings);
    EXPECT_EQ(settingsToJson(settingsFromJson(settingsJson)), settingsJson);
    // A setting added to or removed from settingsToJson changes this count, so the number must be
    // updated with it.
    EXPECT_EQ(settingsJson.keys().size(), 14);
}

TEST(RecordsJson, WrongTypesFailToDecode) {
    struct Case {
        const char *json;
        // Selects the decoder in the switch below, where anything other than 0 or 1 goes to
        // settingsFromJson.
        int type; // 0 note, 1 category, 2 settings
    };
    // Values are not converted to fit: 1.5 is no order, "7760" in quotes is no port, and true is
    // no number. 1e12 is a whole number but lies far above 65535, the highest port.
    const Case cases[] = {
        {R"({"title":1})", 0},          {R"({"attachments":[1]})", 0},    {R"({"attachments":"a"})", 0},
        {R"({"onTop":"yes"})", 0},      {R"({"createdAt":"yesterday"})", 0}, {R"({"createdAt":5})", 0},
        {R"({"id":7})", 0},             {R"({"color":"red"})", 1},        {R"({"order":1.5})", 1},
        {R"({"pid":3})", 1},            {R"({"serverPort":"7760"})", 2},  {R"({"serverAutoClose":true})", 2},
        {R"({"serverPort":1e12})", 2},
    };
    for (const Case &c : cases) {
        const QJsonObject json = parse(c.json);
        SCOPED_TRACE(c.json);
        switch (c.type) {
        case 0:
            EXPECT_THROW(noteFromJson(json), AppException);
            break;
        case 1:
            EXPECT_THROW(categoryFromJson(json), AppException);
            break;
        default:
            EXPECT_THROW(settingsFromJson(json), AppException);
            break;
        }
    }
    // Unknown keys are ignored.
    EXPECT_NO_THROW(noteFromJson(parse(R"({"whatever":[1,2]})")));
}

TEST(RecordsJson, TimestampsRoundTripTheirDigits) {
    struct Case {
        const char *in;
        const char *out;
    };
    // The output has six fraction digits when there are microseconds beyond the millisecond, and
    // three otherwise. Extra digits are cut, not rounded: .1234567 becomes .123456, where rounding
    // would give .123457. A missing time part counts as zero.
    const Case cases[] = {
        {"2024-01-02T03:04:05.678901", "2024-01-02T03:04:05.678901"},
        {"2024-01-02T03:04:05.678", "2024-01-02T03:04:05.678"},
        {"2024-01-02T03:04:05.000001", "2024-01-02T03:04:05.000001"},
        {"2024-01-02T03:04:05", "2024-01-02T03:04:05.000"},
        {"2024-01-02 03:04", "2024-01-02T03:04:00.000"},
        {"2024-01-02", "2024-01-02T00:00:00.000"},
        {"2024-01-02T03:04:05.1234567", "2024-01-02T03:04:05.123456"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        const auto t = Timestamp::parse(QLatin1String(c.in));
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->toString(), QLatin1String(c.out));
        EXPECT_EQ(Timestamp::parse(t->toString())->toString(), t->toString());
    }
    // A time read with a zone is the same instant, written as local time without a zone.
    const auto localText = [](const char *utc, const char *fraction) {
        // The expected text is computed in the time zone of the machine running the test, so the
        // cases hold in any zone.
        const QDateTime at = QDateTime::fromString(QLatin1String(utc), Qt::ISODate).toLocalTime();
        return at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1String(fraction);
    };
    // In this table `out` holds just the expected fraction. The date and time before it come from
    // utcOf at the same index.
    const Case zoned[] = {
        {"2024-01-02T03:04:05.5Z", ".500"},
        {"2024-01-02T05:04:05.000001+02:00", ".000001"},
        {"2024-01-01T00:30:00-0100", ".000"},
        {"2024-07-01T12:00:00z", ".000"},
    };
    // The same instants in UTC, in the order of `zoned`: 05:04:05 at +02:00 is 03:04:05, and 00:30
    // at -0100 is 01:30. Both arrays and the loop bound must grow together.
    const char *utcOf[] = {"2024-01-02T03:04:05Z", "2024-01-02T03:04:05Z", "2024-01-01T01:30:00Z", "2024-07-01T12:00:00Z"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(zoned[i].in);
        const auto t = Timestamp::parse(QLatin1String(zoned[i].in));
        ASSERT_TRUE(t.has_value());
        EXPECT_EQ(t->toString(), localText(utcOf[i], zoned[i].out));
        // The first case has half a second, hence the 500. The microsecond of the second case is
        // below the resolution of QDateTime and adds nothing.
        EXPECT_EQ(t->toDateTime().toMSecsSinceEpoch(),
                  QDateTime::fromString(QLatin1String(utcOf[i]), Qt::ISODate).toMSecsSinceEpoch() +
                      (i == 0 ? 500 : 0));
        EXPECT_EQ(*Timestamp::parse(t->toString()), *t);
    }
    // Dates must exist in the calendar, so February 30 fails even in a leap year, and a trailing
    // character makes the whole text invalid.
    for (const char *bad : {"", "yesterday", "2024-13-01", "2024-02-30", "2024-01-02T25:00", "2024-01-02T03:04:05x"})
        EXPECT_FALSE(Timestamp::parse(QLatin1String(bad)).has_value()) << bad;

    const Timestamp now = Timestamp::now();
    EXPECT_FALSE(now.toString().endsWith('Z'));
    EXPECT_EQ(*Timestamp::parse(now.toString()), now);
    // Both times share the same millisecond, so the comparison has to include the microseconds.
    EXPECT_LT(*Timestamp::parse(QStringLiteral("2024-01-02T03:04:05.000001")),
              *Timestamp::parse(QStringLiteral("2024-01-02T03:04:05.000002")));
}

TEST(RecordsJson, IdsAreShortRandomAndUrlSafe) {
    struct Case {
        std::uint32_t value;
        const char *text;
    };
    // The digits run from 0 to 9 and then from a to n, so 23 is "n" and 24 is "10". 7962624 is 24
    // to the fifth power and thus the first number with six digits. Zero still gives one digit.
    for (const Case &c : {Case{0, "0"}, Case{23, "n"}, Case{24, "10"}, Case{7962624, "100000"},
                          Case{12345678, "1d51b6"}, Case{99999999, "cd9j2f"}})
        EXPECT_EQ(toBase24(c.value), QLatin1String(c.text));

    const QRegularExpression urlSafe(QStringLiteral("^[A-Za-z0-9_-]{8,}$"));
    QSet<QString> shortIds;
    QSet<QString> nodeIds;
    for (int i = 0; i < 2000; ++i) {
        const QString id = newShortId();
        EXPECT_TRUE(urlSafe.match(id).hasMatch()) << id.toStdString();
        shortIds.insert(id);
        nodeIds.insert(newBase24Id());
    }
    // No repeats are accepted among the short ids, while the base-24 ids may collide now and then.
    EXPECT_EQ(shortIds.size(), 2000);
    // Draws from a seeded generator: far more than one distinct value.
    EXPECT_GT(nodeIds.size(), 1900);
}
