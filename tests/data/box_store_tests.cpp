// Tests of the box store on real files: loading fixtures, exact bytes after writes, compaction,
// recovery of damaged tails, leftover compaction files and the lock.
#include "data/app_exception.h"
#include "data/box_crc.h"
#include "data/box_file.h"
#include "data/box_frame.h"
#include "data/box_store.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace brevane {
namespace {

QByteArray hex(const char *digits) { return QByteArray::fromHex(digits); }

// {"id":"n1","title":"T"} under text key "n1".
const char kPutN1[] = "2f00000001026e310b020000000402000000696404020000006e3104050000007469746c65040100000054336599ef";
// Deletion of "n1".
const char kDeleteN1[] = "0c00000001026e313e3f1523";
// "v" under integer key 5.
const char kPutInt5[] = "1300000000050000000401000000763a82727b";

// The tests compare the file's bytes with frames written out by hand or built by encodeBoxFrame.
// Closing matters in them: a box stays open as long as a store object on it lives, and only a
// store made after that reads the file anew.
class BoxStoreTest : public ::testing::Test {
protected:
    QString folder() const { return m_dir.path(); }
    QString boxPath(const QString &name = QStringLiteral("note")) const {
        return BoxPaths::of(folder(), name).box;
    }

    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. If the file
    // cannot be opened, the result is an empty array.
    QByteArray fileBytes(const QString &path) const {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }
    QByteArray boxBytes() const { return fileBytes(boxPath()); }

    // Replaces the whole content. The file is closed on return, so the bytes are on disk before a
    // store opens them.
    void writeFile(const QString &path, const QByteArray &bytes) const {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // Returned by pointer so that a test can close the box with reset(). Written as
    // store()->loadAll(), the store lives for that one statement and the box is closed again after
    // it.
    std::unique_ptr<LegacyBoxStore> store(const QString &name = QStringLiteral("note")) const {
        return std::make_unique<LegacyBoxStore>(name, folder());
    }

    QStringList corruptCopies() const {
        return QDir(folder()).entryList({QStringLiteral("*.corrupt-*")}, QDir::Files);
    }

    static QJsonObject record(const QString &id, const QString &title = QStringLiteral("T")) {
        return QJsonObject{{"id", id}, {"title", title}};
    }

    QTemporaryDir m_dir;
};

TEST_F(BoxStoreTest, LoadsAFixtureInKeyOrderWithoutChangingIt) {
    // Key "a0" is written last in the file but must come first in the load, so the order follows
    // the keys and not the positions in the file.
    const QByteArray other = encodeBoxFrame(QStringLiteral("a0"), QJsonValue(record("a0", "first")));
    const QByteArray fixture = hex(kPutN1) + hex(kPutInt5) + other;
    writeFile(boxPath(), fixture);

    auto box = store();
    // Integer key 5 holds a text, which is not a record, so the load leaves it out.
    const QList<QJsonObject> all = box->loadAll();
    // ASSERT, since the next lines index into the list.
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0], record("a0", "first"));
    EXPECT_EQ(all[1], record("n1"));
    EXPECT_EQ(box->get("n1"), record("n1"));
    EXPECT_EQ(box->get("missing"), std::nullopt);
    // Closed before the bytes are compared, so that closing is shown to write nothing either.
    box.reset();
    EXPECT_EQ(boxBytes(), fixture);
}

// The file is a log: each change adds a frame at the end and earlier frames stay as they are. The
// comparison is made on hex text, so frames are joined by joining their digits.
TEST_F(BoxStoreTest, PutAndDeleteAppendExactlyTheExpectedFrames) {
    auto box = store(QStringLiteral("Note")); // box names are lower-cased
    box->put("n1", record("n1"));
    EXPECT_EQ(boxBytes().toHex(), QByteArray(kPutN1));
    // Putting an identical record is not skipped; it adds a second copy of the frame.
    box->put("n1", record("n1"));
    EXPECT_EQ(boxBytes().toHex(), QByteArray(kPutN1) + kPutN1);
    box->remove("n1");
    const QByteArray expected = QByteArray(kPutN1) + kPutN1 + kDeleteN1;
    EXPECT_EQ(boxBytes().toHex(), expected);
    box->remove("n1"); // nothing left to remove: no frame
    box->remove("never");
    EXPECT_EQ(boxBytes().toHex(), expected);
    box.reset();
    // A fresh open replays put, put, delete in file order, and the deletion must win over both
    // puts.
    EXPECT_EQ(store()->get("n1"), std::nullopt);
}

// In the key "a|b c" the space becomes "%20" and "|" stays. Put, get and remove must all convert
// alike, or a record could be written under a key that is never found again.
TEST_F(BoxStoreTest, KeysAreNormalisedBeforeTheyReachTheFile) {
    auto box = store();
    box->put("a|b c", record("x"));
    EXPECT_TRUE(boxBytes().contains("a|b%20c"));
    EXPECT_EQ(box->get("a|b c"), record("x"));
    // The percent sign of this key becomes "%25", so the lookup is for another key than the one
    // stored above.
    EXPECT_EQ(box->get("a|b%20c"), std::nullopt); // "%" itself is encoded again
    box->remove("a|b c");
    EXPECT_TRUE(box->loadAll().isEmpty());
}

TEST_F(BoxStoreTest, RecordsRoundTripThroughTheFile) {
    // One record with each kind of value that could change on the way: booleans, text beyond
    // ASCII, an empty array, an integer over 32 bits, a fraction, null, and nested lists and
    // objects.
    const QJsonObject note{{"loaded", true},
                           {"id", "Xy_9-abc"},
                           {"title", "标题 \"quoted\""},
                           {"content", QString(5000, QChar(0x6587))},
                           {"attachments", QJsonArray()},
                           {"files", QJsonArray{"a.png", "b c.mp3"}},
                           {"category", "0"},
                           {"onTop", false},
                           {"color", 4291611852LL},
                           {"order", 7},
                           {"ratio", 0.25},
                           {"pid", QJsonValue()},
                           {"nested", QJsonObject{{"list", QJsonArray{1, "two", QJsonValue()}}}}};
    // The writing store is gone after this statement, so the get below has to decode the file
    // instead of answering from memory.
    store()->put("Xy_9-abc", note);
    // The integer 7 travels as the double 7.0 with type 1.
    EXPECT_TRUE(boxBytes().contains(hex("010000000000001c40")));
    const auto read = store()->get("Xy_9-abc");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, note);
    // An empty array must not come back as null or as an empty object.
    EXPECT_TRUE(read->value("attachments").isArray());
    EXPECT_EQ(read->value("color").toInteger(), 4291611852LL);
}

// Compaction rewrites the file with one frame per live key. It needs more than 60 replaced or
// removed entries, and also a large enough share of them, which the next test covers.
TEST_F(BoxStoreTest, CompactsAfterMoreThanSixtyOverwrites) {
    auto box = store();
    // Runs 61 times: the first put creates the entry and the other 60 each replace one.
    for (int i = 0; i <= 60; ++i)
        box->put("n1", record("n1", QString::number(i)));
    // One put and 60 overwrites: 60 deleted entries are not yet enough.
    const QByteArray lastFrame = encodeBoxFrame(QStringLiteral("n1"), QJsonValue(record("n1", "60")));
    // The file holds 61 frames. Those with the titles 0 to 9 are a byte shorter than the last one,
    // so the bound is 60 frames and not 61.
    EXPECT_GT(boxBytes().size(), 60 * lastFrame.size());
    // The 61st overwrite crosses the limit. This put's own frame is the only one left after the
    // rewrite.
    box->put("n1", record("n1"));
    EXPECT_EQ(boxBytes().toHex(), QByteArray(kPutN1));
    EXPECT_FALSE(QFile::exists(BoxPaths::of(folder(), "note").compaction));
    // Offsets were recomputed: appending and reopening still agree.
    box->put("n2", record("n2"));
    box.reset();
    const QList<QJsonObject> all = store()->loadAll();
    // A wrong offset after the rewrite would have put the "n2" frame in the wrong place, and this
    // fresh load would not find both records.
    EXPECT_EQ(all, QList<QJsonObject>({record("n1"), record("n2")}));
}

// The count of 60 alone is not enough: deleted entries must also exceed 0.15 of the live ones.
TEST_F(BoxStoreTest, CompactionWaitsForTheDeletedRatio) {
    auto box = store();
    QList<std::pair<QString, QJsonObject>> many;
    // Keys are padded to three digits, k000 to k499. They are all new, so this batch adds no
    // deleted entries.
    for (int i = 0; i < 500; ++i)
        many.append({QStringLiteral("k%1").arg(i, 3, 10, QLatin1Char('0')), record(QString::number(i))});
    box->putMany(many);
    const qint64 initial = boxBytes().size();
    for (int i = 0; i < 70; ++i)
        box->put("k000", record("again"));
    // 70 deleted against 500 live is a ratio of 0.14: the file keeps growing.
    EXPECT_GT(boxBytes().size(), initial);
    // 75 / 500 is exactly 0.15 and must not yet compact, so it takes the sixth put. Had the
    // rewrite come one put earlier, this last frame would follow it and the size below would be
    // one frame too large.
    for (int i = 0; i < 6; ++i)
        box->put("k000", record("again"));
    // 76 / 500 > 0.15: compacted to one frame per live key.
    qint64 compacted = 0;
    // Adds up one frame per key, with the newest value for k000. Only sizes are compared, so the
    // order of frames does not matter here.
    for (const auto &[key, value] : many)
        compacted += encodeBoxFrame(key, QJsonValue(key == "k000" ? record("again") : value)).size();
    EXPECT_EQ(boxBytes().size(), compacted);
    EXPECT_EQ(box->loadAll().size(), 500);
}

TEST_F(BoxStoreTest, ClearAppendsDeletionsAndCompactsAnEmptyBox) {
    auto box = store();
    box->putMany({{"a", record("a")}, {"b", record("b")}});
    const QByteArray before = boxBytes();
    box->clear();
    // Two deletions are too few for a compaction, so the old frames stay and one deletion frame
    // per key follows, in key order.
    EXPECT_EQ(boxBytes(), before + encodeBoxFrame(QStringLiteral("a"), std::nullopt)
                              + encodeBoxFrame(QStringLiteral("b"), std::nullopt));
    EXPECT_TRUE(box->loadAll().isEmpty());

    QList<std::pair<QString, QJsonObject>> many;
    for (int i = 0; i < 61; ++i)
        many.append({QString::number(i), record(QString::number(i))});
    box->putMany(many);
    box->clear(); // 61 deleted and nothing live: compacts to nothing
    // The deletion frames are dropped along with the rest, so the file ends at zero bytes. With no
    // live entry at all, the ratio must not keep the compaction from happening.
    EXPECT_EQ(boxBytes().size(), 0);
    // The next frame has to start at the beginning of the emptied file; the fresh load below would
    // not find it otherwise.
    box->put("z", record("z"));
    box.reset();
    EXPECT_EQ(store()->loadAll(), QList<QJsonObject>({record("z")}));
}

// The batch has a good record ahead of one whose 300-character key is refused. Neither may reach
// the file, so a bad entry must be noticed before the first byte is written.
TEST_F(BoxStoreTest, PutManyAndRemoveManyWriteAllOrNothing) {
    auto box = store();
    box->put("keep", record("keep"));
    const QByteArray before = boxBytes();
    EXPECT_THROW(box->putMany({{"a", record("a")}, {QString(300, QLatin1Char('x')), record("long")}}),
                 AppException);
    EXPECT_EQ(boxBytes(), before);
    // The entries in memory must be as unchanged as the file; "a" may not show up here.
    EXPECT_EQ(box->loadAll().size(), 1);
    box->putMany({{"a", record("a")}, {"b", record("b")}});
    // A key that is not in the box is passed over without an error, and the others are still
    // removed.
    box->removeMany({"a", "b", "absent"});
    EXPECT_EQ(box->loadAll(), QList<QJsonObject>({record("keep")}));
}

// Reading stops at the first frame that is damaged. The file is cut there, after its full content
// was saved under a "corrupt-" name, and intact frames behind the damage are cut away too.
TEST_F(BoxStoreTest, DamagedTailIsCutAfterKeepingACopy) {
    const QByteArray good = hex(kPutN1);
    const QByteArray next = encodeBoxFrame(QStringLiteral("n2"), QJsonValue(record("n2")));
    QByteArray badCrc = next;
    // Flips one bit between the length field and the stored checksum. The length stays right, so
    // only the checksum comparison can notice it.
    badCrc[12] = static_cast<char>(badCrc[12] ^ 0x20);
    const struct {
        const char *name;
        QByteArray tail;
    } cases[] = {
        {"cut frame", next.left(next.size() - 3)},
        {"checksum mismatch", badCrc + next},
        {"length below 8", hex("0500000000") + next},
        {"three stray bytes", hex("2f0000")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the copy made by the previous row, so that exactly one is expected each time.
        for (const QString &copy : corruptCopies())
            QFile::remove(QDir(folder()).filePath(copy));
        writeFile(boxPath(), good + c.tail);

        auto box = store();
        EXPECT_EQ(box->loadAll(), QList<QJsonObject>({record("n1")}));
        EXPECT_EQ(boxBytes(), good);
        const QStringList copies = corruptCopies();
        ASSERT_EQ(copies.size(), 1);
        // The copy holds the file as it was before the cut, damaged tail included.
        EXPECT_EQ(fileBytes(QDir(folder()).filePath(copies[0])), good + c.tail);

        // The new frame must land directly behind the last good one. Any leftover damage in
        // between would hide it from the next open.
        box->put("n3", record("n3"));
        box.reset();
        EXPECT_EQ(store()->loadAll(), QList<QJsonObject>({record("n1"), record("n3")}));
    }
}

// Five bytes cannot hold a frame, as a length below 8 already counts as damage, so the cut falls
// at the very start of the file.
TEST_F(BoxStoreTest, FiveByteFileOpensEmptyAndIsTruncated) {
    writeFile(boxPath(), hex("0102030405"));
    EXPECT_TRUE(store()->loadAll().isEmpty());
    EXPECT_EQ(boxBytes().size(), 0);
}

// A right checksum means the bytes are what was once written, so this is not treated as a damaged
// tail: loading fails, and nothing is cut or copied.
TEST_F(BoxStoreTest, UnreadableFrameWithValidChecksumFailsWithoutTouchingTheFile) {
    // Key type 7 inside a frame whose checksum is right.
    QByteArray frame = hex("0c000000070161");
    // With this byte there are 8, and the 4 of the checksum make 12, the length in the first
    // field.
    frame += hex("00");
    QByteArray crc(4, '\0');
    const std::uint32_t sum = boxCrc32(frame);
    // Stores the checksum with its lowest byte first, taking the bits at shifts 0, 8, 16 and 24.
    for (int i = 0; i < 4; ++i)
        crc[i] = static_cast<char>((sum >> (8 * i)) & 0xFF);
    frame += crc;
    // A good frame comes first, so the test also shows that the load does not return just the part
    // it could read.
    const QByteArray fixture = hex(kPutN1) + frame;
    writeFile(boxPath(), fixture);
    try {
        store()->loadAll();
        // Reached only when nothing was thrown. FAIL returns from the test without throwing, so
        // the catch below does not swallow it.
        FAIL() << "no error";
    } catch (const AppException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Unsupported key type. Frame might be corrupted."));
    }
    EXPECT_EQ(boxBytes(), fixture);
    EXPECT_TRUE(corruptCopies().isEmpty());
}

TEST_F(BoxStoreTest, LeftoverCompactionFileIsResolvedAtOpen) {
    const BoxPaths paths = BoxPaths::of(folder(), "note");
    const QByteArray complete = hex(kPutN1);
    // Ten bytes of the frame, like a compaction that stopped while writing.
    const QByteArray partial = complete.left(10);

    // Both files: the box file was never replaced, the compaction file is discarded.
    writeFile(paths.box, complete);
    writeFile(paths.compaction, partial);
    EXPECT_EQ(store()->loadAll(), QList<QJsonObject>({record("n1")}));
    EXPECT_FALSE(QFile::exists(paths.compaction));
    EXPECT_EQ(boxBytes(), complete);

    // Only the compaction file: it becomes the box file.
    ASSERT_TRUE(QFile::remove(paths.box));
    writeFile(paths.compaction, complete);
    // Must hold before the box is opened, or a folder with only the compaction file would be taken
    // for one without a box.
    EXPECT_TRUE(LegacyBoxStore::boxExists(folder(), "note"));
    EXPECT_EQ(store()->loadAll(), QList<QJsonObject>({record("n1")}));
    EXPECT_FALSE(QFile::exists(paths.compaction));
    EXPECT_EQ(boxBytes(), complete);
}

// The lock belongs to the open box and not to one store object: two stores in this process share
// it, and it goes when the last of them is gone.
TEST_F(BoxStoreTest, LockFileIsHeldWhileOpenAndRefusesAnotherHolder) {
    const BoxPaths paths = BoxPaths::of(folder(), "note");
    {
        auto first = store();
        first->put("n1", record("n1"));
        EXPECT_TRUE(QFile::exists(paths.lock));
        // A second store on the same box in this process shares the open box.
        auto second = store();
        EXPECT_EQ(second->get("n1"), record("n1"));
        second->remove("n1");
        EXPECT_EQ(first->get("n1"), std::nullopt);
    }
    EXPECT_FALSE(QFile::exists(paths.lock));

    // Takes the lock file directly, as another program would. tryLock(0) does not wait.
    QLockFile other(paths.lock);
    ASSERT_TRUE(other.tryLock(0));
    // The store has to give up with an exception, not read or change a box that someone else
    // holds.
    EXPECT_THROW(store()->loadAll(), AppException);
    other.unlock();
    EXPECT_NO_THROW(store()->loadAll());
}

TEST_F(BoxStoreTest, BoxExistsWhenAnyOfItsFilesExists) {
    EXPECT_FALSE(LegacyBoxStore::boxExists(folder(), "note"));
    writeFile(QDir(folder()).filePath("note.db"), "SQLite format 3");
    EXPECT_FALSE(LegacyBoxStore::boxExists(folder(), "note"));
    const BoxPaths paths = BoxPaths::of(folder(), "note");
    // One file at a time: each is removed at the end of its round, so no other can be the reason
    // for the answer.
    for (const QString &path : {paths.box, paths.compaction, paths.lock}) {
        SCOPED_TRACE(path.toStdString());
        writeFile(path, QByteArray());
        EXPECT_TRUE(LegacyBoxStore::boxExists(folder(), "note"));
        EXPECT_TRUE(LegacyBoxStore::boxExists(folder(), "NOTE"));
        QFile::remove(path);
    }
    EXPECT_EQ(paths.box, QDir(folder()).filePath("note.hive"));
    EXPECT_EQ(paths.compaction, QDir(folder()).filePath("note.hivec"));
    EXPECT_EQ(paths.lock, QDir(folder()).filePath("note.lock"));
    // An empty name, the dot names and names with either slash could point outside the folder or
    // at no file. Constructor and load stand in one statement, so it does not matter which of them
    // throws.
    for (const char *bad : {"", ".", "..", "../note", "a/b", "a\\b"}) {
        EXPECT_FALSE(LegacyBoxStore::isValidBoxName(bad)) << bad;
        EXPECT_THROW(LegacyBoxStore(bad, folder()).loadAll(), AppException) << bad;
    }
}

TEST_F(BoxStoreTest, UnwritableValueFailsThePutAndLeavesTheFile) {
    auto box = store();
    box->put("n1", record("n1"));
    const QByteArray before = boxBytes();
    // Integers are stored as doubles, and no double holds 9223372036854775807 exactly. The put is
    // refused instead of storing a rounded number.
    EXPECT_THROW(box->put("n2", QJsonObject{{"big", std::numeric_limits<qint64>::max()}}), AppException);
    EXPECT_EQ(boxBytes(), before);
    // The refused record must not stay in memory either, where it would look saved until the next
    // open.
    EXPECT_EQ(box->get("n2"), std::nullopt);
}

} // namespace
} // namespace brevane
