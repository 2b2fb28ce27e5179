// Path joining, the data folder, picked-file records, and opening files and links.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "data/addresses.h"
#include "data/local_files.h"
#include "ui/kit/desktop_open.h"

namespace brevane {
namespace {

// Checks, mostly with tables of input and expected result, how path parts are joined, how the data
// folder follows from the base address, how file addresses and local paths convert, what a
// FileEntry holds for each source, and which addresses reach the URL launcher. Expected paths are
// written with forward slashes and passed through native(), so one table serves both separator
// styles. Two pieces of global state are changed: the base address, which its test puts back, and
// the launcher, which the fixture installs before each of its tests and clears afterwards.
QString native(const char *p) { return QDir::toNativeSeparators(QString::fromUtf8(p)); }

// Empty parts drop out and slashes meeting at a joint collapse into one: "/data/", "/uploads/" and
// "a.png" give "/data/uploads/a.png". A lone root keeps its slash, so "/" and "x" give "/x".
TEST(PathsJoin, JoinTable) {
    struct Case { QStringList parts; const char *expected; };
    const Case cases[] = {
        {{}, ""},
        {{"a"}, "a"},
        {{"/data", "uploads", "a.png"}, "/data/uploads/a.png"},
        {{"/data/", "/uploads/", "a.png"}, "/data/uploads/a.png"},
        {{"/", "x"}, "/x"},
        {{"rel", "sub"}, "rel/sub"},
        {{"/data", "", "a.png"}, "/data/a.png"},
        {{"/data", "名称 1", "笔记.md"}, "/data/名称 1/笔记.md"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(joinWindowsPath(c.parts), native(c.expected)) << c.parts.join('|').toStdString();
}

TEST(PathsJoin, DataPathTable) {
    struct Case { QStringList parts; std::optional<QString> root; const char *base; const char *expected; };
    const Case cases[] = {
        {{"uploads", "", "a.png"}, QStringLiteral("/srv/data"), "", "/srv/data/uploads/a.png"},
        {{"uploads", "id1"}, std::nullopt, "file:///home/u/.local/share/note", "/home/u/.local/share/note/uploads/id1"},
        {{"uploads"}, std::nullopt, "file:////home/u/app", "/home/u/app/uploads"},
        {{"note.db"}, std::nullopt, "file:///home/u/my%20notes", "/home/u/my notes/note.db"},
        {{"", ""}, QStringLiteral("/r"), "", "/r"},
        // Remote mode has no local default root: the parts alone remain.
        {{"uploads", "a"}, std::nullopt, "http://192.168.1.2:7760", "uploads/a"},
    };
    // The base address outlives this test, so the old value is kept for the end. The rows use
    // EXPECT, not ASSERT, so a failing row still reaches the line that restores it.
    const QString before = baseAddress();
    for (const Case &c : cases) {
        setBaseAddress(QString::fromUtf8(c.base));
        EXPECT_EQ(dataPath(c.parts, c.root), native(c.expected)) << c.base;
    }
    setBaseAddress(before);
}

TEST(PathsJoin, AddressesAndLocalPaths) {
    struct Case { const char *address; const char *path; };
    const Case cases[] = {
        {"file:///home/u/app", "/home/u/app"},
        {"file:////home/u/app", "/home/u/app"},
        {"file:///home/u/a%23b", "/home/u/a#b"},
        {"http://host/x", ""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(localPathFromAddress(QString::fromUtf8(c.address)), native(c.path)) << c.address;
    EXPECT_EQ(fileAddressFromPath(QStringLiteral("/home/u/app")), QStringLiteral("file:///home/u/app"));
    // An unescaped '#' would start the URL's fragment and cut the path off after "a".
    EXPECT_EQ(fileAddressFromPath(QStringLiteral("/home/u/a#b")), QStringLiteral("file:///home/u/a%23b"));
    // The two convert back and forth.
    for (const char *p : {"/home/u/笔记", "/tmp/with space", "/a/b#c?d"}) {
        const QString path = QString::fromUtf8(p);
        EXPECT_EQ(localPathFromAddress(fileAddressFromPath(path)), native(p)) << p;
    }
}

TEST(PathsFileEntry, FromPathBytesAndMap) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("y.zip"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("PK\x03\x04");
    f.close();

    const FileEntry e = fileEntryFromPath(file);
    EXPECT_EQ(e.name, QStringLiteral("y.zip"));
    // The file holds four bytes, yet size stays 0: an entry made from a path leaves the content to
    // its stream, so size is not the file's length here.
    EXPECT_EQ(e.size, 0);
    EXPECT_TRUE(e.bytes.isEmpty());
    ASSERT_TRUE(e.stream);
    EXPECT_EQ(e.stream->readAll(), QByteArray("PK\x03\x04"));

    // A file that does not exist still gives a named entry. Only the stream is missing, so test it
    // before reading.
    const FileEntry missing = fileEntryFromPath(dir.filePath(QStringLiteral("none.zip")));
    EXPECT_EQ(missing.name, QStringLiteral("none.zip"));
    EXPECT_FALSE(missing.stream);

    struct Case { const char *path; const char *name; };
    // The name is whatever follows the last slash or backslash, on whichever platform the test
    // runs. A path ending in a slash therefore has an empty name.
    const Case names[] = {{"/x/y.zip", "y.zip"}, {"C:\\x\\y.zip", "y.zip"}, {"y.zip", "y.zip"}, {"/x/", ""}};
    for (const Case &c : names) {
        const FileEntry b = fileEntryFromBytes(QString::fromUtf8(c.path), QByteArray("abc"));
        EXPECT_EQ(b.name, QString::fromUtf8(c.name)) << c.path;
        EXPECT_EQ(b.size, 3);
        EXPECT_EQ(b.bytes, QByteArray("abc"));
    }

    const FileEntry m = fileEntryFromMap({{"name", "a.png"}, {"size", 12}, {"path", "/p/a.png"}});
    EXPECT_EQ(m.name, QStringLiteral("a.png"));
    EXPECT_EQ(m.size, 12);
    EXPECT_EQ(m.path, QStringLiteral("/p/a.png"));
    EXPECT_TRUE(m.bytes.isEmpty());
    EXPECT_EQ(fileEntryFromMap({{"name", "b"}, {"bytes", QByteArray("xy")}, {"size", 2}}).bytes, QByteArray("xy"));
}

// Swaps in a launcher that only records, so no browser or desktop program starts during the tests.
// Its callback captures this and must be gone before the fixture is destroyed, which TearDown sees
// to.
class PathsLauncher : public ::testing::Test {
protected:
    void SetUp() override {
        setUrlLauncher([this](const QUrl &u) {
            launched << u;
            return accept;
        });
    }
    void TearDown() override { setUrlLauncher(nullptr); }
    QList<QUrl> launched;
    // The recording launcher's answer; set to false to play a desktop that refuses to open the
    // address.
    bool accept = true;
};

TEST_F(PathsLauncher, OpenUrlOnlyHandsOverWebAndMailAddresses) {
    struct Case { const char *address; bool opens; };
    const Case cases[] = {
        {"https://example.com/a?b=1", true}, {"http://192.168.1.5:7760/", true}, {"HTTPS://EXAMPLE.COM", true},
        {"mailto:someone@example.com", true}, {"  https://example.com  ", true},
        {"file:///etc/passwd", false},       {"/home/u/run.desktop", false},     {"javascript:alert(1)", false},
        {"smb://host/share", false},         {"ftp://host/x", false},           {"vscode://open?x", false},
        {"http://", false},                  {"mailto:", false},                {"", false},
        {"notaurl", false},
    };
    for (const Case &c : cases) {
        launched.clear();
        EXPECT_EQ(openUrl(QString::fromUtf8(c.address)), c.opens) << c.address;
        // The false result alone could also come from the launcher; the count shows that a refused
        // address never got that far.
        EXPECT_EQ(launched.size(), c.opens ? 1 : 0) << c.address;
    }
    accept = false;
    EXPECT_FALSE(openUrl(QStringLiteral("https://example.com")));
}

TEST_F(PathsLauncher, OpenWithShellKeepsTheShellResultConvention) {
    // As with ShellExecute on Windows, a value above 32 means success and 32 or less means
    // failure.
    EXPECT_LE(openWithShell(QStringLiteral("/no/such/file.pdf")), 32);
    EXPECT_LE(openWithShell(QString()), 32);
    EXPECT_TRUE(launched.isEmpty());

    QTemporaryDir dir;
    // The space and '#' show that the name is converted as a file path; parsed as address text, it
    // would lose everything from '#' on.
    const QString file = dir.filePath(QStringLiteral("说明 #1.txt"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_GT(openWithShell(file), 32);
    ASSERT_EQ(launched.size(), 1);
    EXPECT_TRUE(launched.first().isLocalFile());
    EXPECT_EQ(launched.first().toLocalFile(), file);
    accept = false;
    EXPECT_LE(openWithShell(file), 32);
}

} // namespace
} // namespace brevane
