/*
 * Pins down the stored and transmitted cipher formats from outside and inside. One test has the
 * openssl tool decrypt a stored value, others check padding, key streams, payload keys and strict
 * Base64 decoding, and bad input must end in an AppException. The store key used by encryptValue()
 * and decryptValue() is shared state that outlives a test, so tests that touch it belong in the
 * CipherTest fixture, which puts the default back.
 */
#include "data/app_exception.h"
#include "data/cipher.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace brevane;

namespace {

// Decrypts with the openssl command line tool (CTR without padding), returning the raw plain bytes.
QByteArray opensslDecrypt(const QByteArray &key, const QByteArray &cipher) {
    // The tool takes key and IV as hex. Closing the write channel signals the end of input,
    // without which openssl would keep waiting for more. If it fails to run, the result is empty
    // and the caller's size check reports it.
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-ctr"), QStringLiteral("-nopad"),
                   QStringLiteral("-K"), QString::fromLatin1(key.toHex()), QStringLiteral("-iv"),
                   QString::fromLatin1(QByteArray(kCipherIv).toHex())});
    openssl.write(cipher);
    openssl.closeWriteChannel();
    openssl.waitForFinished();
    return openssl.readAllStandardOutput();
}

class CipherTest : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so a key set by one test can't leak into the next.
    void TearDown() override { setStoreKey(QString::fromLatin1(kDefaultStoreKey)); }
};

} // namespace

TEST_F(CipherTest, StoredValueIsReproducedByOpenssl) {
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        GTEST_SKIP() << "openssl not installed";
    // Long enough for several counter blocks; non-ASCII written as UTF-8.
    const QString json = QStringLiteral(R"({"id":"x","content":"%1 笔记 😀"})").arg(QString(70, QLatin1Char('m')));
    // The JSON is 105 bytes in UTF-8: 70 for the filler, 6 for the two Chinese characters, 4 for
    // the emoji and 25 for the rest. Padding brings it to 112, seven blocks, with a pad of 7.
    const QString stored = encryptValue(json);
    ASSERT_TRUE(stored.startsWith(QLatin1String("encrypted_")));
    // The prefix "encrypted_" is 10 characters long; the Base64 text starts right after it.
    const QByteArray cipher = QByteArray::fromBase64(stored.mid(10).toLatin1());
    ASSERT_EQ(cipher.size() % 16, 0);

    QByteArray plain = opensslDecrypt(QByteArray(kDefaultStoreKey), cipher);
    ASSERT_EQ(plain.size(), cipher.size());
    // The last byte gives the number of padding bytes, and each of them holds that same number.
    // The range is asserted before the value is used to cut.
    const int pad = plain.back();
    ASSERT_GE(pad, 1);
    ASSERT_LE(pad, 16);
    EXPECT_EQ(plain.right(pad), QByteArray(pad, char(pad)));
    plain.chop(pad);
    EXPECT_EQ(plain, json.toUtf8());
    EXPECT_EQ(decryptValue(stored), json);
}

TEST_F(CipherTest, PaddingAlwaysAddsBytes) {
    const QByteArray key(kDefaultStoreKey);
    // A length that already fills its blocks gains a whole one: 15 gives 16, but 16 gives 32 and
    // 32 gives 48. That way the last byte can be read as a pad count for every length, 0 included.
    for (int size : {0, 1, 15, 16, 17, 31, 32}) {
        const QByteArray plain(size, 'a');
        const QByteArray cipher = aesCtrEncrypt(key, kCipherIv, plain);
        EXPECT_EQ(cipher.size(), (size / 16 + 1) * 16) << size;
        EXPECT_EQ(aesCtrDecrypt(key, kCipherIv, cipher), plain);
    }
}

TEST_F(CipherTest, EveryLengthAndKeyGivesTheSameStream) {
    // Short values reuse a stream worked out once per key, values past 1 MB go through the cipher
    // directly; both are the same counter-mode stream, also when keys take turns.
    const QByteArray keyA(kDefaultStoreKey);
    // Differs from keyA only in the case of its letters and keeps the length; the ASSERT_NE below
    // makes sure that the two streams really differ.
    const QByteArray keyB = QByteArray(kDefaultStoreKey).toUpper();
    const qsizetype longest = (qsizetype(1) << 20) + 100;
    // Encrypting zero bytes yields the key stream itself, since x ^ 0 is x. The padding at the end
    // is not zero, but the loops below read only the first size bytes, at most longest.
    const QByteArray streamA = aesCtrEncrypt(keyA, kCipherIv, QByteArray(longest, '\0'));
    const QByteArray streamB = aesCtrEncrypt(keyB, kCipherIv, QByteArray(longest, '\0'));
    ASSERT_NE(streamA.left(64), streamB.left(64));
    const QByteArray third = QByteArray(kDefaultStoreKey).replace('7', '8');
    // The sizes lie on both sides of 4096 and of 1 MB: 1 << 20 is the limit itself, and longest is
    // 100 bytes past it.
    for (const qsizetype size : {qsizetype(1), qsizetype(100), qsizetype(4095), qsizetype(4097), qsizetype(70000),
                                 qsizetype(1) << 20, longest}) {
        // keyA comes back at the end, after two other keys have been in use, so a stream kept or
        // rebuilt wrongly would show up here. The loop uses pointers so that the key in turn can
        // be told by its address.
        for (const QByteArray *key : {&keyA, &keyB, &third, &keyA}) {
            if (key == &third) {
                aesCtrEncrypt(third, kCipherIv, QByteArray(size, 'x')); // a third key pushes one out
                continue;
            }
            const QByteArray plain(size, 'p');
            const QByteArray cipher = aesCtrEncrypt(*key, kCipherIv, plain);
            const QByteArray &stream = key == &keyA ? streamA : streamB;
            QByteArray expected = plain;
            for (qsizetype i = 0; i < size; ++i)
                expected[i] = char(expected[i] ^ stream[i]);
            // left(size) drops the padding, which the expected bytes don't include; the decryption
            // below covers it.
            ASSERT_EQ(cipher.left(size), expected) << size;
            ASSERT_EQ(aesCtrDecrypt(*key, kCipherIv, cipher), plain) << size;
        }
    }
}

// A value without the "encrypted_" prefix passes through decryptValue() as it is.
TEST_F(CipherTest, PlainValuesAreReadUnchanged) {
    EXPECT_EQ(decryptValue(QStringLiteral(R"({"id":"a"})")), QStringLiteral(R"({"id":"a"})"));
}

TEST_F(CipherTest, BadValuesRaiseClearErrors) {
    const QString good = encryptValue(QStringLiteral(R"({"id":"abc","title":"hello"})"));
    // Each case gets past the simpler checks to hit its own: "@@@@" has a valid length but bad
    // characters, and 15 bytes make 20 proper Base64 characters that decode to less than one
    // block. Cutting 3 characters leaves a length that is no multiple of four.
    const QString cases[] = {
        QStringLiteral("encrypted_"),                         // nothing after the prefix
        good.left(good.size() - 3),                           // truncated Base64
        QStringLiteral("encrypted_@@@@"),                     // outside the alphabet
        QStringLiteral("encrypted_") + QString::fromLatin1(QByteArray(15, 'x').toBase64()), // not whole blocks
        QStringLiteral("encrypted_笔记笔记"),                 // not even Latin-1
    };
    for (const QString &value : cases) {
        SCOPED_TRACE(value.toStdString());
        try {
            decryptValue(value);
            ADD_FAILURE() << "no error";
        } catch (const AppException &error) {
            EXPECT_FALSE(error.message().isEmpty());
            EXPECT_EQ(error.type(), AppException::kAppException);
        }
    }

    // A wrong key: the padding check or the JSON parse catches it, never garbage as success silently.
    setStoreKey(QStringLiteral("00000000000000000000000000000000"));
    bool failed = false;
    try {
        // Counter mode can't tell a wrong key by itself, so an exception and a different text both
        // count as refused. Only getting the original text back fails the test.
        failed = decryptValue(good) != QStringLiteral(R"({"id":"abc","title":"hello"})");
    } catch (const AppException &) {
        failed = true;
    }
    EXPECT_TRUE(failed);

    // Another IV does not give the plain text back.
    const QByteArray cipher = aesCtrEncrypt(QByteArray(kDefaultStoreKey), kCipherIv, "{\"id\":\"abc\"}");
    bool ivRefused = false;
    try {
        ivRefused = aesCtrDecrypt(QByteArray(kDefaultStoreKey), "0000000000000000", cipher) != "{\"id\":\"abc\"}";
    } catch (const AppException &) {
        ivRefused = true;
    }
    EXPECT_TRUE(ivRefused);

    // Keys or IVs of the wrong size are refused.
    setStoreKey(QStringLiteral("short"));
    EXPECT_THROW(encryptValue(QStringLiteral("{}")), AppException);
    // The key has the right 32 bytes, so only the 15-byte IV can cause the error.
    EXPECT_THROW(aesCtrEncrypt(QByteArray(32, 'k'), QByteArray(15, 'i'), "x"), AppException);
}

// A payload key is always 32 characters: longer addresses lose their end, shorter ones get '0' in
// front. An address of 21 characters gets 11 zeros, one of 10 gets 22.
TEST_F(CipherTest, PayloadKeyCutsOrPads) {
    struct Case {
        QString address;
        QString key;
    };
    const Case cases[] = {
        {QStringLiteral("0123456789abcdef0123456789abcdef"), QStringLiteral("0123456789abcdef0123456789abcdef")},
        {QStringLiteral("http://[fe80::1c2b:3d4e:5f60:7182]:7760"), QStringLiteral("http://[fe80::1c2b:3d4e:5f60:718")},
        {QStringLiteral("0123456789"), QString(22, QLatin1Char('0')) + QStringLiteral("0123456789")},
        {QStringLiteral("http://127.0.0.1:7760"), QStringLiteral("00000000000http://127.0.0.1:7760")},
        {QString(), QString(32, QLatin1Char('0'))},
    };
    for (const Case &c : cases)
        EXPECT_EQ(payloadKey(c.address), c.key) << c.address.toStdString();
}

TEST_F(CipherTest, PayloadsDecryptOnlyUnderTheirAddress) {
    const QString text = QStringLiteral(R"({"success":true,"message":"success","data":["中"]})");
    const QString payload = encryptPayload(QStringLiteral("http://127.0.0.1:7760"), text);
    EXPECT_EQ(decryptPayload(QStringLiteral("http://127.0.0.1:7760"), payload), text);
    // The key comes from the address as written, so two spellings of the same host give different
    // payloads.
    EXPECT_NE(payload, encryptPayload(QStringLiteral("http://localhost:7760"), text));
    EXPECT_THROW(decryptPayload(QStringLiteral("http://127.0.0.1:7760"), payload.left(payload.size() - 2)),
                 AppException);
    EXPECT_THROW(decryptPayload(QStringLiteral("http://127.0.0.1:7760"), QStringLiteral("not base64!")),
                 AppException);
}

TEST(AppExceptionText, NamesTypeAndMessage) {
    // authError() carries no message, so its text ends right after "Message:".
    EXPECT_EQ(AppException::authError().toString(), QStringLiteral("AppException: Type:AuthError, Message:"));
    const AppException e(QStringLiteral("boom"));
    EXPECT_EQ(e.toString(), QStringLiteral("AppException: Type:AppException, Message:boom"));
    EXPECT_STREQ(e.what(), "AppException: Type:AppException, Message:boom");
    EXPECT_FALSE(e.isAuthError());
}

TEST(Base64Strict, MatchesTheStandardOnEveryLengthAndRefusesEveryBadCharacter) {
    QByteArray bytes;
    // Mixes the index into the bytes so that they vary widely, high-bit values included. 300 is a
    // multiple of 3, so the full text is 400 characters without padding.
    for (int i = 0; i < 300; ++i)
        bytes.append(char((i * 131 + 7) ^ (i >> 3)));
    // Running through every length covers all three endings, with no, one or two '=' signs, after
    // bodies of many sizes.
    for (int length = 0; length <= bytes.size(); ++length) {
        const QByteArray plain = bytes.left(length);
        const QByteArray text = plain.toBase64();
        ASSERT_EQ(decodeBase64Strict(text), plain) << length;
    }
    // A character outside the alphabet anywhere (inside the fast blocks or the tail) is an error.
    const QByteArray text = bytes.toBase64();
    for (qsizetype pos = 0; pos < text.size(); ++pos) {
        // '-' and '_' belong to the URL-safe alphabet, and blanks and line breaks are skipped by
        // lenient decoders; here each is an error. The values 0x80 and 0xff are negative where
        // char is signed, which would matter to a table lookup.
        for (const char bad : {'*', '-', '_', ' ', '\n', char(0x80), char(0xff), '\0', '='}) {
            // The last two places are where padding may stand, so an '=' there is not tried as a
            // bad character.
            if (bad == '=' && pos >= text.size() - 2)
                continue;
            // A fresh copy each time, so exactly one character is wrong and its position alone is
            // tested.
            QByteArray broken = text;
            broken[pos] = bad;
            EXPECT_THROW(decodeBase64Strict(broken), AppException) << pos << " " << int(bad);
        }
    }
    EXPECT_THROW(decodeBase64Strict("QUJD="), AppException); // length not a multiple of four
    EXPECT_THROW(decodeBase64Strict("QU=D"), AppException);  // padding inside
}
