/*
 * Exercises the document store directly against a real SQLite file, without a hub or app state
 * above it. Records go in as JSON objects through put or putMany and come back either as shortened
 * list copies from loadAll or whole from get. Raw SQL from the fixture looks beneath that
 * interface, to check the encrypted text or to plant rows the store would not write itself. All
 * record types share one table, so several tests check that a store leaves the rows of other types
 * alone, and that a failed operation changes nothing.
 */
#include "data/app_exception.h"
#include "data/document_store.h"
#include "data/records.h"
#include "store_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace brevane;
using brevane::test::StoreFolder;

namespace {

// Goes through the real Note type, so that the record carries its default stamps and lazy field
// list; the store depends on both.
QJsonObject noteJson(const QString &id, const QString &content) {
    Note note(QStringLiteral("t-") + id);
    note.id = id;
    note.content = content;
    return noteToJson(note);
}

// Gives an empty object when the id is absent, so later value checks fail without a crash.
QJsonObject findById(const QList<QJsonObject> &records, const QString &id) {
    for (const QJsonObject &r : records)
        if (r.value("id").toString() == id)
            return r;
    return {};
}

} // namespace

using DocumentStoreTest = StoreFolder;

// Pins the on-disk format: the literal table definition, the column order and the encryption
// prefix. A change to any of them affects databases that already exist.
TEST_F(DocumentStoreTest, RowsHoldTheExactSchemaAndEncryptedValues) {
    DocumentStore store(QStringLiteral("note"), basePath());
    const QJsonObject note = noteJson(QStringLiteral("n1"), QStringLiteral("正文"));
    store.put(QStringLiteral("n1"), note);

    QString schema;
    sql("SELECT sql FROM sqlite_master WHERE name='store'", {}, [&](sqlite3_stmt *s) {
        schema = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
    });
    EXPECT_EQ(schema, "CREATE TABLE store (id TEXT NOT NULL PRIMARY KEY, type TEXT NOT NULL, value TEXT NOT NULL, "
                      "createdAt TEXT NOT NULL, updatedAt TEXT NOT NULL)");

    QStringList row;
    // The row indexes below rely on the column order of the schema: id, type, value, createdAt,
    // updatedAt.
    sql("SELECT * FROM store", {}, [&](sqlite3_stmt *s) {
        for (int i = 0; i < 5; ++i)
            row << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, i)));
    });
    ASSERT_EQ(row.size(), 5);
    EXPECT_EQ(row[0], "n1");
    EXPECT_EQ(row[1], "note");
    EXPECT_TRUE(row[2].startsWith("encrypted_"));
    // Both stamps are also kept unencrypted in columns of their own, and must equal those inside
    // the encrypted value.
    EXPECT_EQ(row[3], note.value("createdAt").toString());
    EXPECT_EQ(row[4], note.value("updatedAt").toString());
    EXPECT_EQ(QJsonDocument::fromJson(decryptValue(row[2]).toUtf8()).object(), note);
    // Compact JSON with non-ASCII written as itself.
    EXPECT_TRUE(decryptValue(row[2]).contains(QStringLiteral("\"content\":\"正文\"")));
}

// Lists carry at most 50 characters of each lazy field and are marked as not loaded, while get
// returns the full text marked as loaded.
TEST_F(DocumentStoreTest, ListLoadsCutLazyFieldsAndGetGivesThemWhole) {
    struct Case {
        const char *id;
        int length;
    };
    // Lengths on both sides of the limit: 49 and 50 come back unchanged, 51 and 2000 come back as
    // 50, and an empty text stays empty.
    const Case cases[] = {{"short", 0}, {"at49", 49}, {"at50", 50}, {"at51", 51}, {"long", 2000}};
    DocumentStore store(QStringLiteral("note"), basePath());
    for (const Case &c : cases)
        store.put(QLatin1String(c.id), noteJson(QLatin1String(c.id), QString(c.length, QLatin1Char('x'))));

    const QList<QJsonObject> list = store.loadAll();
    ASSERT_EQ(list.size(), 5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const QJsonObject copy = findById(list, QLatin1String(c.id));
        EXPECT_EQ(copy.value("content").toString().size(), std::min(c.length, 50));
        // The default of true makes a missing flag fail as well. Even a text too short to be cut
        // must be marked as not loaded.
        EXPECT_FALSE(copy.value("loaded").toBool(true));
        const auto whole = store.get(QLatin1String(c.id));
        ASSERT_TRUE(whole.has_value());
        EXPECT_EQ(whole->value("content").toString().size(), c.length);
        EXPECT_TRUE(whole->value("loaded").toBool());
    }

    // Records without lazy fields load whole, and lazy names that are missing or not texts are left alone.
    DocumentStore categories(QStringLiteral("category"), basePath());
    Category category;
    category.name = QString(80, QLatin1Char('c'));
    categories.put(category.id, categoryToJson(category));
    QJsonObject odd = noteJson(QStringLiteral("odd"), QString(60, QLatin1Char('y')));
    // Names are separated by a bar. Here content and title shrink from 60 characters to 50, the
    // absent name is not added to the record, and the boolean onTop keeps its value.
    odd.insert("lazyFields", "content|title|nothing|onTop");
    odd.insert("title", QString(60, QLatin1Char('t')));
    store.put(QStringLiteral("odd"), odd);
    const QJsonObject loadedCategory = categories.loadAll().value(0);
    EXPECT_EQ(loadedCategory.value("name").toString().size(), 80);
    EXPECT_TRUE(loadedCategory.value("loaded").toBool());
    const QJsonObject oddCopy = findById(store.loadAll(), QStringLiteral("odd"));
    EXPECT_EQ(oddCopy.value("content").toString().size(), 50);
    EXPECT_EQ(oddCopy.value("title").toString().size(), 50);
    EXPECT_EQ(oddCopy.value("onTop"), QJsonValue(false));
    EXPECT_FALSE(oddCopy.contains("nothing"));
}

// Saving an edited list copy must not replace the full text with its shortened one. When loaded is
// false, put takes the lazy texts from the stored row and keeps the other edits.
TEST_F(DocumentStoreTest, PuttingAListCopyRestoresTheStoredTexts) {
    DocumentStore store(QStringLiteral("note"), basePath());
    const QString full(300, QLatin1Char('z'));
    store.put(QStringLiteral("n1"), noteJson(QStringLiteral("n1"), full));

    QJsonObject copy = findById(store.loadAll(), QStringLiteral("n1"));
    ASSERT_EQ(copy.value("content").toString().size(), 50);
    // The title is not a lazy field of this note, so the new one survives while the content
    // returns to 300 characters.
    copy.insert("title", QStringLiteral("renamed"));
    store.put(QStringLiteral("n1"), copy);
    const auto stored = store.get(QStringLiteral("n1"));
    EXPECT_EQ(stored->value("content").toString(), full);
    EXPECT_EQ(stored->value("title").toString(), "renamed");
    EXPECT_TRUE(stored->value("loaded").toBool());
    // The caller's object is untouched.
    EXPECT_EQ(copy.value("content").toString().size(), 50);

    // A list copy of a record that is not stored yet is stored as it is, marked loaded.
    QJsonObject fresh = noteJson(QStringLiteral("n2"), QStringLiteral("cut text"));
    fresh.insert("loaded", false);
    store.put(QStringLiteral("n2"), fresh);
    EXPECT_EQ(store.get(QStringLiteral("n2"))->value("content").toString(), "cut text");
    EXPECT_TRUE(store.get(QStringLiteral("n2"))->value("loaded").toBool());

    // The stored record is found under the copy's own id, not the key argument.
    QJsonObject other = findById(store.loadAll(), QStringLiteral("n1"));
    // The copy still carries the id n1, so its 50 characters are completed from row n1 and the
    // full 300 are written under n3.
    store.put(QStringLiteral("n3"), other);
    EXPECT_EQ(store.get(QStringLiteral("n3"))->value("content").toString(), full);
}

// A value without the encryption prefix is taken as plain JSON. Reading leaves it as it is, and
// the next put writes it encrypted.
TEST_F(DocumentStoreTest, PlainJsonRowsAreReadAndReencryptedOnPut) {
    DocumentStore store(QStringLiteral("note"), basePath());
    store.clear(); // creates the table
    const QJsonObject note = noteJson(QStringLiteral("plain"), QString(60, QLatin1Char('p')));
    sql("INSERT INTO store VALUES (?,?,?,?,?)",
        {"plain", "note", QString::fromUtf8(QJsonDocument(note).toJson(QJsonDocument::Compact)),
         note.value("createdAt").toString(), note.value("updatedAt").toString()});

    // The lazy cut applies to plain rows too: 60 characters become 50.
    EXPECT_EQ(findById(store.loadAll(), "plain").value("content").toString().size(), 50);
    EXPECT_EQ(store.get("plain").value(), note);
    store.put("plain", *store.get("plain"));
    EXPECT_TRUE(rawValue("plain").startsWith("encrypted_"));
}

// The id alone is the primary key of the shared table, so an id can belong to just one type. Each
// operation has to match the type as well, or one store could read, overwrite or delete the
// records of another.
TEST_F(DocumentStoreTest, TypesStaySeparate) {
    DocumentStore notes(QStringLiteral("note"), basePath());
    DocumentStore categories(QStringLiteral("category"), basePath());
    DocumentStore settings(QStringLiteral("setting"), basePath());
    notes.put("n1", noteJson("n1", "a"));
    notes.put("n2", noteJson("n2", "b"));
    Category category;
    categories.put(category.id, categoryToJson(category));
    Settings setting;
    settings.put(setting.id, settingsToJson(setting));

    EXPECT_FALSE(categories.get("n1").has_value()); // exists only as a note
    notes.clear();
    EXPECT_TRUE(notes.loadAll().isEmpty());
    EXPECT_EQ(categories.loadAll().size(), 1);
    EXPECT_EQ(settings.loadAll().size(), 1);

    // A key that already belongs to another type is refused and that row stays.
    const QString before = rawValue(setting.id);
    EXPECT_THROW(notes.put(setting.id, noteJson(setting.id, "takeover")), AppException);
    EXPECT_EQ(rawValue(setting.id), before);
    EXPECT_EQ(settings.get(setting.id)->value("serverPort").toInt(), 7760);

    notes.remove("does-not-exist"); // no error
    notes.remove(setting.id);       // another type's key: nothing happens
    // Left over are the one category and the one setting; clear took both notes, and the two
    // removals took nothing.
    EXPECT_EQ(rowCount(), 2);
}

// A load passes over damaged rows and counts them as long as something is readable, whereas asking
// for a damaged row by id throws.
TEST_F(DocumentStoreTest, DamagedRowsAreSkippedByLoadsAndFailOnGet) {
    DocumentStore store(QStringLiteral("note"), basePath());
    store.put("good", noteJson("good", "fine"));
    // The rows break at different stages: cipher text that gives no JSON, cipher text cut short,
    // plain text that is not JSON, JSON that is an array instead of an object, and a value that
    // decrypts to bytes that are not valid UTF-8.
    const QString damaged[][2] = {
        {"garbled", "encrypted_AAAAAAAAAAAAAAAAAAAAAA=="},
        {"truncated", encryptValue(QStringLiteral("{\"id\":\"truncated\"}")).chopped(4)},
        {"notjson", "this is not json"},
        {"notobject", "[1,2,3]"},
        {"badutf8", QStringLiteral("encrypted_") +
                        QString::fromLatin1(aesCtrEncrypt(QByteArray(kDefaultStoreKey), kCipherIv,
                                                          "{\"id\":\"badutf8\",\"title\":\"\xff\xfe\"}")
                                                .toBase64())},
    };
    for (const auto &row : damaged)
        sql("INSERT INTO store VALUES (?,?,?,?,?)", {row[0], "note", row[1], "t", "t"});

    const QList<QJsonObject> list = store.loadAll();
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].value("id").toString(), "good");
    EXPECT_EQ(store.skippedRows(), 5);
    for (const auto &row : damaged)
        EXPECT_THROW(store.get(row[0]), AppException) << row[0].toStdString();
}

TEST_F(DocumentStoreTest, LargeLoadsKeepRowOrderAcrossBatches) {
    // Enough rows for several batches decoded on helper threads, damaged ones among them.
    DocumentStore store(QStringLiteral("note"), basePath());
    QList<std::pair<QString, QJsonObject>> batch;
    QStringList expected;
    // Ids are padded to four digits, so their text order equals their number order. Contents run
    // from 60 to 66 characters, so each one has to be cut.
    for (int i = 0; i < 1000; ++i) {
        const QString id = QStringLiteral("n%1").arg(i, 4, 10, QLatin1Char('0'));
        batch.append({id, noteJson(id, QString(60 + i % 7, QChar(0x7B14)))});
    }
    store.putMany(batch);
    for (int i = 0; i < 1000; ++i) {
        const QString id = batch[i].first;
        // Hits rows 5, 102, 199 and so on up to 975, which makes 11 damaged rows spread over the
        // load and leaves 989 expected ones.
        if (i % 97 == 5)
            sql("UPDATE store SET value=? WHERE id=?", {QStringLiteral("encrypted_AAAA"), id});
        else
            expected.append(id);
    }

    const QList<QJsonObject> list = store.loadAll();
    QStringList ids;
    for (const QJsonObject &record : list) {
        ids.append(record.value("id").toString());
        // This character takes three bytes in UTF-8, so the check also shows that the limit counts
        // characters and not bytes.
        EXPECT_EQ(record.value("content").toString(), QString(50, QChar(0x7B14)));
        EXPECT_EQ(record.value("loaded"), QJsonValue(false));
    }
    // Comparing the whole list catches records that are lost, doubled or out of order when the
    // batches are joined.
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(store.skippedRows(), 1000 - expected.size());
}

// Covers a key of usable size that does not fit the data, then one of the wrong size. In both
// cases reads and writes must throw, and the stored row must stay.
TEST_F(DocumentStoreTest, AWrongStoreKeyFailsCleanly) {
    {
        DocumentStore store(QStringLiteral("note"), basePath());
        store.put("n1", noteJson("n1", "secret"));
    }
    setStoreKey(QStringLiteral("ffffffffffffffffffffffffffffffff"));
    DocumentStore store(QStringLiteral("note"), basePath());
    // Not one row reads: the load fails rather than showing an empty store.
    EXPECT_THROW(store.loadAll(), AppException);
    EXPECT_THROW(store.get("n1"), AppException);
    // A list copy cannot be restored under the wrong key: the put fails and the row is unchanged.
    QJsonObject copy = noteJson("n1", "cut");
    // Marking the note as not loaded forces put to read the stored row first, and that read is
    // what fails here. Otherwise the shortened text would replace the full one.
    copy.insert("loaded", false);
    const QString before = rawValue("n1");
    EXPECT_THROW(store.put("n1", copy), AppException);
    EXPECT_EQ(rawValue("n1"), before);

    // A key of the wrong size fails the load instead of showing an empty store.
    setStoreKey(QStringLiteral("too short"));
    EXPECT_THROW(store.loadAll(), AppException);
    // This note is complete and new, so nothing has to be read back; the put fails on the key
    // itself.
    EXPECT_THROW(store.put("n2", noteJson("n2", "x")), AppException);
    EXPECT_EQ(rowCount(), 1);
}

// The first two records are valid and come before the broken one, so an empty table afterwards
// shows that their inserts were undone too.
TEST_F(DocumentStoreTest, ManyWritesAreAllOrNothing) {
    DocumentStore store(QStringLiteral("note"), basePath());
    QJsonObject broken = noteJson("n3", "c");
    // The createdAt column is filled from the record, so leaving the field out breaks the column's
    // NOT NULL rule, and the text of that SQLite error must reach the exception.
    broken.remove("createdAt");
    const QList<std::pair<QString, QJsonObject>> batch = {
        {"n1", noteJson("n1", "a")}, {"n2", noteJson("n2", "b")}, {"n3", broken}};
    try {
        store.putMany(batch);
        ADD_FAILURE() << "a record without createdAt was stored";
    } catch (const AppException &error) {
        EXPECT_TRUE(error.message().contains("NOT NULL")) << error.message().toStdString();
    }
    EXPECT_EQ(rowCount(), 0);

    store.putMany({batch[0], batch[1]});
    EXPECT_EQ(store.loadAll().size(), 2);
    // An unknown id among the others does not stop the removal.
    store.removeMany({"n1", "n2", "missing"});
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(DocumentStoreTest, UnopenableDatabaseRaisesSqliteMessage) {
    // The base path is a folder, so "<base>.db" cannot be a database file.
    QDir(folder()).mkpath("blocked.db");
    // Constructed outside the try block: creating the store must not throw, and the failure to
    // open belongs to the first load.
    DocumentStore store(QStringLiteral("note"), QDir(folder()).filePath("blocked"));
    try {
        store.loadAll();
        ADD_FAILURE() << "opened a folder as a database";
    } catch (const AppException &error) {
        EXPECT_FALSE(error.message().isEmpty());
    }
}

// Checks the written text itself, because QJsonObject sorts its keys and a parsed record no longer
// shows the order they were stored in.
TEST_F(DocumentStoreTest, StoredTextKeepsTheKeyOrderOfEachRecordType) {
    // A record read from another instance with zone designators and keys in another order.
    const QJsonObject incoming = QJsonDocument::fromJson(
        R"({"updatedAt":"2024-03-01T10:00:00+08:00","title":"标题\"引号\"","id":"n1","zzz":1,
            "createdAt":"2024-03-01T02:00:00.5Z","content":"a\nb\\c\u0001"})").object();
    Category category;
    category.pid = QStringLiteral("p");
    struct Case {
        const char *store;
        QJsonObject record;
        QStringList keys;
    };
    const Case cases[] = {
        {"note",
         noteToJson(noteFromJson(incoming)),
         {"loaded", "id", "title", "content", "attachments", "category", "onTop", "createdAt", "updatedAt",
          "lazyFields"}},
        {"category",
         categoryToJson(category),
         {"loaded", "pid", "id", "name", "color", "order", "createdAt", "updatedAt", "lazyFields"}},
        {"setting",
         settingsToJson(Settings()),
         {"loaded", "id", "initialized", "orderType", "serverPort", "serverPassword", "serverAutoClose", "ddnsProvider",
          "ddnsDomain", "ddnsAccessKey", "ddnsAccessSecret", "createdAt", "updatedAt", "lazyFields"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.store);
        const QString id = c.record.value("id").toString();
        DocumentStore(QLatin1String(c.store), basePath()).put(id, c.record);
        const QString text = decryptValue(rawValue(id));
        QStringList written;
        const QJsonObject parsed = QJsonDocument::fromJson(text.toUtf8()).object();
        qsizetype from = 0;
        // Each search starts where the previous key was found, so a key written too early is
        // missed and the loop stops there. The shortened list then shows in the failure how far
        // the order was right. The quotes around the name keep "id" from matching inside "pid".
        for (const QString &key : c.keys) {
            const qsizetype at = text.indexOf(QLatin1Char('"') + key + QLatin1String("\":"), from);
            if (at < 0)
                break;
            written.append(key);
            from = at;
        }
        EXPECT_EQ(written, c.keys) << text.toStdString();
        EXPECT_TRUE(text.startsWith(QLatin1String("{\"loaded\":"))) << text.toStdString();
        EXPECT_EQ(parsed, c.record); // the same JSON, escapes included
        // Time stamps are written without a zone designator (a random id may well end in "Z").
        for (const char *stamp : {"createdAt", "updatedAt"}) {
            // The incoming note had one stamp ending in Z and one with +08:00, so both forms have
            // to be gone after the round trip through the Note type.
            const QString value = parsed.value(QLatin1String(stamp)).toString();
            EXPECT_FALSE(value.endsWith(QLatin1Char('Z')) || value.contains(QLatin1String("+08"))) << stamp << ": "
                                                                                                   << value.toStdString();
        }
    }
}
