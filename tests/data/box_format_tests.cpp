// Byte-level tests of the box file format: checksum, typed values, frames, keys and the index.
#include "data/box_crc.h"
#include "data/box_error.h"
#include "data/box_frame.h"
#include "data/box_index.h"
#include "data/box_key.h"
#include "data/box_value.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <gtest/gtest.h>

namespace brevane {
namespace {

// QByteArray::fromHex skips characters that are not hex digits, so a typo in a table gives shorter
// bytes and no error.
QByteArray hex(const char *digits) { return QByteArray::fromHex(digits); }

QJsonValue json(const char *text) {
    QJsonParseError error;
    // The text is wrapped in a list because QJsonDocument takes only a list or an object at the
    // top level. The single element is then taken out again.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text + "]", &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return doc.array().at(0);
}

QByteArray encoded(const QJsonValue &value) {
    QByteArray out;
    writeBoxValue(out, value);
    return out;
}

// A frame around `body` (key and value bytes) with a correct length and checksum.
QByteArray framed(const QByteArray &body) {
    QByteArray frame(4, '\0');
    // The length counts itself, the body and the checksum, hence the 8: a body of 3 bytes gives
    // 11.
    qToLittleEndian(static_cast<std::uint32_t>(body.size() + 8), frame.data());
    frame.append(body);
    char crc[4];
    // The checksum covers the length as well as the body, so it is computed after the length is
    // filled in and before the checksum itself is appended.
    qToLittleEndian(boxCrc32(frame), crc);
    frame.append(crc, 4);
    return frame;
}

TEST(BoxCrc, MatchesTheStandardCheckValueAndContinues) {
    EXPECT_EQ(boxCrc32(QByteArrayView("123456789")), 0xCBF43926U);
    // The second argument is the checksum of the bytes before, so data can be fed in pieces with
    // the same result as in one go.
    EXPECT_EQ(boxCrc32(QByteArrayView("6789"), boxCrc32(QByteArrayView("12345"))), 0xCBF43926U);
    EXPECT_EQ(boxCrc32(QByteArrayView()), 0U);
}

struct ValueCase {
    const char *json;
    const char *hex;
    bool canonical; // the writer produces exactly these bytes for the value
};

// Each value is a type byte followed by little-endian data. Integers (01) and reals (02) both hold
// a 64-bit double. Text counts UTF-8 bytes, not characters: "中a" has count 4. Lists of one type
// store bare elements, while mixed or empty lists use 0a, where every element carries its own type
// byte, as map keys and values do. In the read-only rows, 7.9 and -7.9 stored as integers are cut
// towards zero, giving 7 and -7.
const ValueCase kValueCases[] = {
    {"null", "00", true},
    {"7", "010000000000001c40", true},
    {"-3", "0100000000000008c0", true},
    {"1.5", "02000000000000f83f", true},
    {"true", "0301", true},
    {"false", "0300", true},
    {"\"中a\"", "0404000000e4b8ad61", true},
    {"\"\\ufeffa\"", "0404000000efbbbf61", true}, // a leading byte order mark is text
    {"[1,-2]", "0602000000000000000000f03f00000000000000c0", true},
    {"[0.5,2.25]", "0702000000000000000000e03f0000000000000240", true},
    {"[true,false]", "08020000000100", true},
    {"[\"x\",\"\"]", "0902000000010000007800000000", true},
    {"[null,\"y\"]", "0a0200000000040100000079", true},
    {"[]", "0a00000000", true},
    {"[1,1.5]", "0a0200000001000000000000f03f02000000000000f83f", true},
    {"[{\"a\":null}]", "0a010000000b0100000004010000006100", true},
    {"{\"a\":7,\"b\":[]}", "0b02000000040100000061010000000000001c400401000000620a00000000", true},
    // Read-only forms: byte lists, non-canonical booleans, integer map keys, fractional integers.
    {"[0,127,255]", "0503000000007fff", false},
    {"[true,false,true]", "0803000000010002", false},
    {"{\"a\":7,\"3\":true}", "0b02000000040100000061010000000000001c400100000000000008400301", false},
    {"7", "019a99999999991f40", false},
    {"-7", "019a99999999991fc0", false},
    {"[]", "0900000000", false},
};

TEST(BoxValue, ReadsAndWritesEveryTypeByteExactly) {
    for (const ValueCase &c : kValueCases) {
        SCOPED_TRACE(c.json);
        const QJsonValue expected = json(c.json);
        const QJsonValue read = readBoxValue(hex(c.hex));
        EXPECT_EQ(read, expected);
        // Rows that are not canonical have other valid bytes for the same value, so only reading
        // them is checked against the table.
        if (c.canonical) {
            EXPECT_EQ(encoded(expected).toHex(), QByteArray(c.hex));
        }
        // Whatever was read writes and reads back unchanged.
        EXPECT_EQ(readBoxValue(encoded(read)), expected);
    }
}

TEST(BoxValue, IntegersStayIntegersAndLargeNumbersStayReal) {
    // 4291611852 is too large for a signed 32-bit integer, so a narrower type on the way would
    // change it.
    const QJsonValue colour = readBoxValue(encoded(json("4291611852")));
    EXPECT_TRUE(isJsonInteger(colour));
    EXPECT_EQ(colour.toInteger(), 4291611852LL);
    // 1e300 is a whole number but far outside the 64-bit range, so it must be kept as a real.
    const QJsonValue huge = readBoxValue(encoded(json("1e300")));
    EXPECT_FALSE(isJsonInteger(huge));
    EXPECT_EQ(huge.toDouble(), 1e300);
}

TEST(BoxValue, RejectsMalformedInputWithoutReadingPastIt) {
    QByteArray deep;
    // Each step opens a list with one element. 200 must stay above kBoxMaxDepth, or the last row
    // below would be valid input.
    for (int i = 0; i < 200; ++i)
        deep += hex("0a01000000");
    deep += hex("00");
    // Counts are checked against the bytes that are left: the integer list claims 0x1fffffff
    // elements of 8 bytes each but brings only one.
    const QByteArray cases[] = {
        QByteArray(),                         // no type byte
        hex("0c00000000"),                    // reference list: not supported
        hex("ff"),                            // unknown type
        hex("01000000"),                      // truncated double
        hex("02000000000000f87f"),            // NaN
        hex("01000000000000f07f"),            // infinite integer
        hex("01003d9160e458e143"),            // 1e19: beyond 64-bit integers
        hex("04ffffffff41"),                  // text count beyond the data
        hex("0affffffff00"),                  // list count beyond the data
        hex("06ffffff1f0000000000000000"),    // integer list count beyond the data
        hex("09020000000100000078"),          // second text of a list missing
        hex("0bffffffff"),                    // map count beyond the data
        hex("0b010000000000"),                // map with a null key
        hex("0402000000c328"),                // malformed UTF-8
        hex("0402000000c0af"),                // overlong UTF-8
        hex("0403000000eda080"),              // encoded surrogate
        hex("0403000000e4b8"),                // UTF-8 cut in a character
        hex("080300000001"),                  // boolean list truncated
        hex("0000"),                          // trailing bytes
        deep,                                 // nesting deeper than allowed
    };
    for (const QByteArray &bytes : cases) {
        // The trace is cut to 16 bytes because the nested row is 1001 bytes long.
        SCOPED_TRACE(bytes.left(16).toHex().toStdString());
        EXPECT_THROW(readBoxValue(bytes), BoxError);
    }
}

TEST(BoxValue, NestingUpToTheLimitIsAccepted) {
    QByteArray bytes;
    // Exactly kBoxMaxDepth lists surround one null, so the innermost value does not count as a
    // level of its own.
    for (int i = 0; i < kBoxMaxDepth; ++i)
        bytes += hex("0a01000000");
    bytes += hex("00");
    QJsonValue value = readBoxValue(bytes);
    int depth = 0;
    while (value.isArray()) {
        value = value.toArray().at(0);
        ++depth;
    }
    EXPECT_EQ(depth, kBoxMaxDepth);
    EXPECT_TRUE(value.isNull());
}

TEST(BoxValue, RefusesValuesItCannotWrite) {
    try {
        encoded(QJsonValue(QJsonValue::Undefined));
        FAIL() << "no error";
    } catch (const BoxError &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("Cannot write, unknown type: Undefined. Did you forget to register an adapter?"));
    }
    // Integers are stored as doubles, which hold every whole number only up to 2^53. 2^63 - 1
    // would be rounded to 2^63, which is no longer a 64-bit integer, so writing must fail.
    EXPECT_THROW(encoded(QJsonValue(std::numeric_limits<qint64>::max())), BoxError);
}

TEST(BoxFrame, EncodesValueAndDeletionFramesByteExactly) {
    const QJsonObject record{{"id", "n1"}, {"title", "T"}};
    // A frame is length, key, value and checksum. An integer key is type 00 and four bytes, a text
    // key is type 01, one length byte and the text. The second row adds up to 4 + 5 + 6 + 4 = 19,
    // or 0x13. A deletion has no value bytes: 4 + 4 + 4 = 12, or 0x0c.
    const struct {
        BoxKey key;
        std::optional<QJsonValue> value;
        const char *hex;
    } cases[] = {
        {QStringLiteral("n1"), QJsonValue(record),
         "2f00000001026e310b020000000402000000696404020000006e3104050000007469746c65040100000054336599ef"},
        {std::uint32_t{5}, QJsonValue("v"), "1300000000050000000401000000763a82727b"},
        {QStringLiteral("n1"), std::nullopt, "0c00000001026e313e3f1523"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.hex);
        const QByteArray frame = encodeBoxFrame(c.key, c.value);
        EXPECT_EQ(frame.toHex(), QByteArray(c.hex));
        const auto read = readBoxFrame(frame);
        // ASSERT leaves the test here, because the lines below dereference the result.
        ASSERT_TRUE(read);
        EXPECT_EQ(read->key, c.key);
        EXPECT_EQ(read->length, static_cast<std::uint32_t>(frame.size()));
        EXPECT_EQ(read->deletion, !c.value);
        if (c.value) {
            // readBoxValue refuses trailing bytes, so this also shows that the value part ends
            // before the checksum.
            EXPECT_EQ(readBoxValue(read->value), *c.value);
        }
    }
}

TEST(BoxFrame, DamagedFramesAreReportedAsDamage) {
    const QByteArray good = hex("1300000000050000000401000000763a82727b");
    QByteArray badCrc = good;
    // Byte 10 lies in the value's text count. The frame length is still right, so only the
    // checksum can reveal the change.
    badCrc[10] = static_cast<char>(badCrc[10] ^ 0x01);
    QByteArray tooLong = good;
    // The length now says 20 while 19 bytes are present, as when the end of a frame was never
    // written.
    tooLong[0] = 0x14;
    const QByteArray cases[] = {
        QByteArray(), hex("130000"), good.left(good.size() - 1), badCrc, tooLong,
        hex("0700000000000000"), // length below 8
        hex("00000000"),         // length 0
    };
    for (const QByteArray &bytes : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        // Damage is reported as an empty result and not as an exception, which lets scanBox stop
        // there and keep what came before.
        EXPECT_FALSE(readBoxFrame(bytes));
    }
}

TEST(BoxFrame, ChecksumValidFrameWithBadKeyIsAnError) {
    // framed() supplies a correct length and checksum, so these bodies pass the damage checks and
    // fail only when the key is read. That is an exception, unlike damage.
    const QByteArray cases[] = {
        framed(QByteArray()),        // nothing after the length
        framed(hex("02")),           // key type 2
        framed(hex("000500")),       // integer key cut short
        framed(hex("01")),           // text key without its length
        framed(hex("010561")),       // text key longer than the frame
        framed(hex("0102c328")),     // text key not UTF-8
    };
    for (const QByteArray &bytes : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        try {
            readBoxFrame(bytes);
            FAIL() << "no error";
        } catch (const BoxError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("Unsupported key type. Frame might be corrupted."));
        }
    }
}

TEST(BoxFrame, TextKeysAreLimitedTo255Bytes) {
    // The length of a text key is stored in one byte, so 255 is the most it can hold.
    EXPECT_NO_THROW(encodeBoxFrame(QString(255, QLatin1Char('k')), QJsonValue()));
    EXPECT_THROW(encodeBoxFrame(QString(256, QLatin1Char('k')), QJsonValue()), BoxError);
    // The limit is on UTF-8 bytes: 86 characters of 3 bytes each are too many. Deletion frames
    // obey it too.
    EXPECT_THROW(encodeBoxFrame(QString(86, QChar(0x4E2D)), std::nullopt), BoxError); // 258 bytes
}

TEST(BoxKey, NormaliseKeyPercentEncodesEachPart) {
    // The bar separates parts and is kept, even when the parts are empty. Other characters are
    // encoded per UTF-8 byte with capital hex digits, so one Chinese character gives three groups.
    const struct {
        const char *key;
        const char *expected;
    } cases[] = {
        {"abc-XYZ_09", "abc-XYZ_09"},
        {"a|b c", "a|b%20c"},
        {"中", "%E4%B8%AD"},
        {"-_.!~*'()", "-_.!~*'()"},
        {"a/b?c#%&=+", "a%2Fb%3Fc%23%25%26%3D%2B"},
        {"||", "||"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(normaliseKey(QString::fromUtf8(c.key)), QString::fromUtf8(c.expected)) << c.key;
}

TEST(BoxIndex, OrdersIntegerKeysFirstThenTexts) {
    QByteArray bytes;
    // Integers sort by value, so 2 comes before 10, which text order would reverse. Texts sort by
    // character code: "B" is before "a", and "a" is before the longer "ab".
    const BoxKey keys[] = {QStringLiteral("b"), std::uint32_t{10}, QStringLiteral("a"), std::uint32_t{2},
                           QStringLiteral("B"), QStringLiteral("ab")};
    // Each value is the text of its own key, so the order of the index can be read from the
    // values.
    for (const BoxKey &key : keys)
        bytes += encodeBoxFrame(key, QJsonValue(boxKeyText(key)));
    const BoxScan scan = scanBox(bytes);
    QStringList order;
    for (const auto &item : scan.index)
        order << item.second.value.toString();
    EXPECT_EQ(order, QStringList({"2", "10", "B", "a", "ab", "b"}));
}

TEST(BoxIndex, LaterFramesReplaceAndDeletionsRemove) {
    const QByteArray first = encodeBoxFrame(QStringLiteral("a"), QJsonValue(1));
    const QByteArray bytes = first + encodeBoxFrame(QStringLiteral("b"), QJsonValue(2))
        + encodeBoxFrame(QStringLiteral("a"), QJsonValue(3)) + encodeBoxFrame(QStringLiteral("b"), std::nullopt)
        + encodeBoxFrame(QStringLiteral("c"), std::nullopt);
    const BoxScan scan = scanBox(bytes);
    ASSERT_EQ(scan.index.size(), 1U);
    const BoxEntry &a = scan.index.at(QStringLiteral("a"));
    EXPECT_EQ(a.value, QJsonValue(3));
    // The three frames with values are equally long: 4 + 3 + 9 + 4 = 20 bytes. The live "a" is the
    // third, so it starts at 40.
    EXPECT_EQ(a.offset, 2 * first.size());
    EXPECT_EQ(a.length, static_cast<std::uint32_t>(first.size()));
    EXPECT_EQ(scan.deletedCount, 2); // one replaced, one removed; removing the absent "c" counts nothing
    // Deletion frames count as valid data, even the one for a key that was never there.
    EXPECT_EQ(scan.validLength, bytes.size());
}

TEST(BoxIndex, StopsAtTheFirstDamagedFrame) {
    const QByteArray good = encodeBoxFrame(QStringLiteral("a"), QJsonValue(1));
    QByteArray damaged = encodeBoxFrame(QStringLiteral("b"), QJsonValue(2));
    // Flipping a bit in the last byte spoils the stored checksum and leaves the key and value
    // intact.
    damaged[damaged.size() - 1] = static_cast<char>(damaged[damaged.size() - 1] ^ 0x80);
    const BoxScan scan = scanBox(good + damaged + good);
    // The third frame is good by itself but is not looked at: everything after the damage is left
    // out of validLength.
    EXPECT_EQ(scan.validLength, good.size());
    EXPECT_EQ(scan.index.size(), 1U);
}

TEST(BoxIndex, UndecodableLiveValueIsAnError) {
    // The key is "a" and the checksum is right, but the value has the unsupported type 0c.
    const QByteArray bad = framed(hex("010161") + hex("0c00000000"));
    // Unlike a damaged frame, this does not just end the scan. As the next check shows, the error
    // depends on whether the value is still live once later frames are known.
    EXPECT_THROW(scanBox(bad), BoxError);
    // A bad value that a later frame replaced does not matter.
    EXPECT_NO_THROW(scanBox(bad + encodeBoxFrame(QStringLiteral("a"), QJsonValue(1))));
}

} // namespace
} // namespace brevane
