#include "data/app_exception.h"
#include "data/lazy_cut.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace brevane;

namespace {

// The reference: parse the whole text, then cut the parsed object.
QJsonObject reference(const QByteArray &json) {
    return cutLazyFields(QJsonDocument::fromJson(json).object());
}

QByteArray compact(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

} // namespace

TEST(LazyCut, TextCutMatchesTheParsedCut) {
    const QString emoji = QStringLiteral("😀");
    QStringList contents = {
        QString(),
        QString(49, 'a'),
        QString(50, 'a'),
        QString(51, 'a'),
        QString(49, 'a') + emoji + QStringLiteral("tail"), // a pair across the boundary
        QString(48, 'a') + emoji + QStringLiteral("tail"), // a pair ending exactly at 50
        QString(60, QChar(0x7B14)),                        // CJK, three UTF-8 bytes each
        QStringLiteral("line\nwith \"quotes\" and \\ and \t tabs ") + QString(40, 'x'),
        QString(45, 'a') + QStringLiteral("\u0001\u001f\u007f") + QString(10, 'b'), // escaped control characters
    };
    // Random mixes of one-, two-, three- and four-byte characters and escapes around the boundary.
    auto *rng = QRandomGenerator::global();
    const QStringList pool = {"a", "Z", "9", " ", "\"", "\\", "/", "\n", "\t", QStringLiteral("\u00e9"),
                              QStringLiteral("\u7b14"), QStringLiteral("\u8bb0"), emoji, QStringLiteral("\U0001F680")};
    for (int i = 0; i < 400; ++i) {
        QString text;
        const int length = 35 + int(rng->bounded(40));
        while (text.size() < length)
            text += pool[int(rng->bounded(pool.size()))];
        contents << text;
    }

    for (const QString &content : contents) {
        QJsonObject record{{"loaded", true},       {"id", "n1"},      {"title", QString(70, 't')},
                           {"content", content},   {"attachments", QJsonArray{"a.png"}},
                           {"nested", QJsonObject{{"content", QString(80, 'n')}, {"x", QJsonArray{1, "]"}}}},
                           {"lazyFields", "content|title|attachments|missing"}};
        const QByteArray json = compact(record);
        SCOPED_TRACE(json.toStdString());
        const QJsonObject expected = reference(json);
        EXPECT_EQ(decodeListRecord(json), expected);
        // The same text with spaces between the tokens.
        EXPECT_EQ(decodeListRecord(QJsonDocument(record).toJson(QJsonDocument::Indented)), expected);
    }

    // The scanner itself handles plain records (no fallback) and leaves the long text out.
    const QJsonObject plain{{"id", "n"}, {"content", QString(2000, QChar(0x7B14))}, {"lazyFields", "content"}};
    const auto cut = cutLazyFieldsInText(compact(plain));
    ASSERT_TRUE(cut.has_value());
    EXPECT_TRUE(cut->cut);
    EXPECT_LT(cut->json.size(), 250);
}

TEST(LazyCut, RecordsWithoutLazyFieldsStayWhole) {
    const QByteArray cases[] = {
        R"({"id":"c","name":"0123456789012345678901234567890123456789012345678901234567890","lazyFields":""})",
        R"({"id":"c","name":"0123456789012345678901234567890123456789012345678901234567890"})",
        R"({"id":"c","lazyFields":5,"loaded":true})",
        R"({})",
    };
    for (const QByteArray &json : cases) {
        SCOPED_TRACE(json.toStdString());
        EXPECT_EQ(decodeListRecord(json), QJsonDocument::fromJson(json).object());
    }
}

TEST(LazyCut, UnusualTextsFallBackToTheParser) {
    const QString long60(60, 'z');
    const QByteArray cases[] = {
        // Escaped key, duplicate key, escaped lazy names: the whole text is parsed.
        "{\"con\\u0074ent\":\"" + long60.toUtf8() + "\",\"lazyFields\":\"content\"}",
        "{\"content\":\"a\",\"content\":\"" + long60.toUtf8() + "\",\"lazyFields\":\"content\"}",
        "{\"content\":\"" + long60.toUtf8() + "\",\"lazyFields\":\"con\\u0074ent\"}",
        // An escaped high surrogate as the 50th unit.
        "{\"content\":\"" + QByteArray(49, 'a') + "\\ud83d\\ude00bc\",\"lazyFields\":\"content\"}",
    };
    for (const QByteArray &json : cases) {
        SCOPED_TRACE(json.toStdString());
        EXPECT_EQ(decodeListRecord(json), reference(json));
    }
}

TEST(LazyCut, DamagedTextsFailEvenInTheDroppedPart) {
    const QByteArray head = "{\"lazyFields\":\"content\",\"content\":\"" + QByteArray(60, 'a');
    const QByteArray cases[] = {
        head + "\xff\"}",            // bad UTF-8 after the cut
        head + "\xed\xa0\x80\"}",    // an encoded surrogate
        head + "\\u12G4\"}",         // bad hex
        head + "\\\xe7\xac\x94\"}",   // a backslash before a multi-byte character
        head + "\"",                 // unterminated object
        head,                        // unterminated text
        head + "\"} trailing",       // text after the object
        "[1,2]",
        "not json",
    };
    for (const QByteArray &json : cases) {
        SCOPED_TRACE(json.toStdString());
        EXPECT_THROW(decodeListRecord(json), AppException);
    }
    // What the parser tolerates (an unknown escape, a raw control character) is tolerated alike.
    for (const QByteArray &json : {head + "\\q\"}", head + "\x01\"}"}) {
        SCOPED_TRACE(json.toStdString());
        EXPECT_EQ(decodeListRecord(json), reference(json));
    }
}

TEST(LazyCut, DroppedPartIsCheckedLikeTheParser) {
    // Random bytes after the cut: well-formed and broken UTF-8 (overlong forms, surrogates, beyond
    // U+10FFFF, stray and missing continuation bytes), escapes good and bad, long ASCII runs. The scan
    // must fail exactly where the parser fails, and answer the parsed cut elsewhere.
    const QByteArray pool[] = {"a",        "Markdown line with some words ", "\\n", "\\\\", "\\\"", "\\u00e9",
                               "\\u12G4", "\\q",     "\xe7\xac\x94",  "\xe6\xad\xa3", "\xc3\xa9", "\xf0\x9f\x98\x80",
                               "\xe0\xa0\x80", "\xe0\x9f\xbf", "\xed\x9f\xbf", "\xed\xa0\x80", "\xef\xbf\xbe",
                               "\xf4\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xc0\xaf", "\xc2", "\x80", "\xbf", "\xff",
                               "\xe7\xac", "\\\xe7\xac\x94", "\x01"};
    auto *rng = QRandomGenerator::global();
    int failures = 0;
    for (int i = 0; i < 3000; ++i) {
        QByteArray tail;
        const int pieces = 1 + int(rng->bounded(12));
        for (int k = 0; k < pieces; ++k)
            tail += pool[rng->bounded(int(std::size(pool)))];
        const QByteArray json = "{\"loaded\":true,\"content\":\"" + QByteArray(55, 'x') + tail +
                                "\",\"title\":\"t\",\"lazyFields\":\"content\"}";
        SCOPED_TRACE(json.toStdString());
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
        if (error.error != QJsonParseError::NoError) {
            ++failures;
            EXPECT_THROW(decodeListRecord(json), AppException);
        } else {
            EXPECT_EQ(decodeListRecord(json), cutLazyFields(doc.object()));
        }
    }
    EXPECT_GT(failures, 300); // both kinds were tried
    EXPECT_LT(failures, 2700);
}

TEST(LazyCut, LoadedIsFalseInTheCutText) {
    const QByteArray long60(60, 'z');
    const QByteArray cases[] = {
        "{\"loaded\":true,\"content\":\"" + long60 + "\",\"lazyFields\":\"content\"}",
        "{\"content\":\"" + long60 + "\",\"lazyFields\":\"content\"}",             // no `loaded` yet
        "{ \"content\" : \"short\" , \"loaded\" : null , \"lazyFields\":\"content\" }", // nothing cut
        "{\"loaded\":false,\"content\":\"short\",\"lazyFields\":\"content\"}",
    };
    for (const QByteArray &json : cases) {
        SCOPED_TRACE(json.toStdString());
        const auto cut = cutLazyFieldsInText(json);
        ASSERT_TRUE(cut.has_value());
        EXPECT_TRUE(cut->cut);
        const QJsonObject parsed = QJsonDocument::fromJson(cut->json).object();
        EXPECT_EQ(parsed.value("loaded"), QJsonValue(false));
        EXPECT_EQ(parsed, reference(json));
    }
}
