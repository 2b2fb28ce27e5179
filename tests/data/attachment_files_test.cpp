// Free names, outside names and ids, and the pure rules of attachment files.
#include "data/app_exception.h"
#include "data/attachment_files.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace brevane;

namespace {

// uniqueFileName over a folder holding exactly these names.
QString uniqueIn(const QString &name, const QStringList &taken) {
    // The set holds full paths built with joinWindowsPath, so a taken name is found only if
    // uniqueFileName asks about folder and name joined the same way.
    const QSet<QString> paths = [&] {
        QSet<QString> out;
        for (const QString &t : taken)
            out.insert(joinWindowsPath({QStringLiteral("/dl"), t}));
        return out;
    }();
    // The lookup is an exact, case-sensitive match in memory, so no case depends on a real folder.
    return uniqueFileName(name, QStringLiteral("/dl"), [&](const QString &path) { return paths.contains(path); });
}

} // namespace

TEST(AttachmentNames, UniqueFileNames) {
    struct Case {
        const char *name;
        QStringList taken;
        const char *expected; // nullptr: "Pattern matching error"
    };
    // A free name comes back unchanged. Otherwise the part after the last underscore is counted up
    // if it is a whole number, and if not, "_1" is added. The number is rewritten in decimal: "07"
    // becomes 8 without its zero, and "0x1F" is 31 and becomes 32. The last two rows show that a
    // taken name with no extension, or with two, is an error, although the same names pass while
    // free.
    const Case cases[] = {
        {"photo.png", {}, "photo.png"},
        {"photo.png", {"photo.png"}, "photo_1.png"},
        {"photo.png", {"photo.png", "photo_1.png"}, "photo_2.png"},
        {"my_file.txt", {"my_file.txt"}, "my_file_1.txt"},
        {"scan_07.pdf", {"scan_07.pdf"}, "scan_8.pdf"},
        {"scan_0x1F.pdf", {"scan_0x1F.pdf"}, "scan_32.pdf"},
        {"a_-1.txt", {"a_-1.txt"}, "a_0.txt"},
        {"a_b.txt", {"a_b.txt"}, "a_b_1.txt"},
        // The largest 64-bit number cannot be counted up: the part is taken as text.
        {"x_9223372036854775807.txt", {"x_9223372036854775807.txt"}, "x_9223372036854775807_1.txt"},
        {"x_99999999999999999999.txt", {"x_99999999999999999999.txt"}, "x_99999999999999999999_1.txt"},
        {"README", {}, "README"},
        {"archive.tar.gz", {}, "archive.tar.gz"},
        {"README", {"README"}, nullptr},
        {"archive.tar.gz", {"archive.tar.gz"}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.expected) {
            try {
                uniqueIn(QString::fromUtf8(c.name), c.taken);
                // ADD_FAILURE records the miss and lets the loop go on, where FAIL would leave the
                // test and skip the remaining rows.
                ADD_FAILURE() << "no error";
            } catch (const AppException &error) {
                EXPECT_EQ(error.message(), QStringLiteral("Pattern matching error"));
            }
            // Error rows have no expected name, so they must not reach the comparison below.
            continue;
        }
        EXPECT_EQ(uniqueIn(QString::fromUtf8(c.name), c.taken), QString::fromUtf8(c.expected));
    }
}

TEST(AttachmentNames, WholeNumbers) {
    struct Case {
        const char *text;
        std::optional<qint64> value;
    };
    // A leading zero does not mean octal, so "08" is valid. Hexadecimal needs a digit after its
    // prefix, and the full-width digit is refused. 0x8000000000000000 is 2^63, one above the
    // largest signed 64-bit value.
    const Case cases[] = {
        {"07", 7},          {"08", 8},         {"+5", 5},    {"-12", -12},      {"0x1f", 31},  {"-0X10", -16},
        {"", std::nullopt}, {"0x", std::nullopt}, {"1a", std::nullopt}, {"0b1", std::nullopt}, {"１", std::nullopt},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", std::nullopt},
        {"0x8000000000000000", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Comparing optionals keeps "no number" apart from a parsed zero.
        EXPECT_EQ(parseWholeNumber(QString::fromUtf8(c.text)), c.value);
    }
}

TEST(AttachmentNames, OutsideIdsAndNamesAreNotOneSegment) {
    // A dot or space is refused only at the end of a name, where Windows drops it. The list below
    // accepts both inside a name, and a dot in front.
    for (const char *bad : {"", ".", "..", "../x", "a/b", "a\\b", "c:", "x\n", "x\x7f", "name.", "name "})
        EXPECT_FALSE(isSafePathSegment(QString::fromUtf8(bad))) << bad;
    for (const char *good : {"n1", "报告.pdf", ".hidden", "a..b", "a b.txt"})
        EXPECT_TRUE(isSafePathSegment(QString::fromUtf8(good))) << good;
    // An empty id never names a folder (removing it would remove every note's attachments).
    EXPECT_FALSE(attachmentFolderIn(QStringLiteral("/data"), kUploadsFolder, QString()));
    EXPECT_FALSE(attachmentFolderIn(QStringLiteral("/data"), QString(), QStringLiteral("n1")));
    // Joined as it stands, ".." would lead from the uploads folder back up to /data.
    EXPECT_FALSE(attachmentFolderIn(QStringLiteral("/data"), kUploadsFolder, QStringLiteral("..")));
    EXPECT_EQ(attachmentFolderIn(QStringLiteral("/data"), kUploadsFolder, QStringLiteral("n1")),
              joinWindowsPath({QStringLiteral("/data"), QStringLiteral("uploads"), QStringLiteral("n1")}));
}

TEST(AttachmentNames, StoredNamesExecutablesAndCase) {
    const QString stored = storedNameForPicked(QStringLiteral("photo.final.png"));
    EXPECT_TRUE(stored.endsWith(QStringLiteral(".png")));
    EXPECT_FALSE(stored.contains(QStringLiteral("photo")));
    // One dot means only the last extension is kept: ".final" is gone along with "photo".
    EXPECT_EQ(stored.count(u'.'), 1);
    const QString bare = storedNameForPicked(QStringLiteral("Makefile"));
    EXPECT_FALSE(bare.contains(u'.'));
    // The 4 is the length of ".png", so the part before the extension is equally long for both
    // names.
    EXPECT_EQ(bare.size(), stored.size() - 4);

    // Case does not matter, and the trailing dot and space of the last name must not hide its
    // ".exe".
    for (const char *name : {"setup.exe", "RUN.BAT", "x.ps1", "a.lnk", "tool.sh", "app.AppImage", "evil.exe. "})
        EXPECT_TRUE(isExecutableOrScript(QString::fromUtf8(name))) << name;
    // "exe" alone has no dot, so it is a plain name and not an extension.
    for (const char *name : {"a.png", "notes.txt", "exe", "song.mp3", "report.pdf"})
        EXPECT_FALSE(isExecutableOrScript(QString::fromUtf8(name))) << name;

    const QStringList names{QStringLiteral("photo.png"), QStringLiteral("b.txt")};
    // The result is the position in the list, or -1 when nothing matches. The last argument turns
    // on matching without regard to case.
    EXPECT_EQ(findAttachmentName(names, QStringLiteral("photo.png"), false), 0);
    EXPECT_EQ(findAttachmentName(names, QStringLiteral("Photo.PNG"), false), -1);
    EXPECT_EQ(findAttachmentName(names, QStringLiteral("Photo.PNG"), true), 0);
#if defined(Q_OS_LINUX)
    EXPECT_FALSE(fileNamesIgnoreCase());
#endif
}
