#include "service/import_archive.h"

#include "service/backup_archive.h"
#include "service/backup_zip.h"

#include "data/addresses.h"
#include "data/api_client.h"
#include "data/app_exception.h"
#include "workspace/attachment_files.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QStorageInfo>

#include <vector>

namespace brevane {

using namespace backupzip;

namespace {

constexpr qint64 kReadChunk = 64 * 1024;
constexpr auto kListFilter = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
// Names of the staging folder (new data) and the aside folder (old data, also ending ".old").
const QString kStagingPrefix = QStringLiteral(".import-");

[[noreturn]] void refuse(const QString &why) { throw AppException(why); }

// One archive entry that will be unpacked.
struct PlannedEntry {
    zip_uint64_t index = 0;
    QString name; // without a closing "/"
    bool folder = false;
    qint64 size = 0;
};

// Everything to unpack, and the data root items it replaces.
struct ArchivePlan {
    std::vector<PlannedEntry> entries;
    QStringList tops;
    qint64 total = 0;
};

ZipHandle openArchive(const FileEntry &archive) {
    int code = 0;
    zip_t *zip = nullptr;
    if (!archive.path.isEmpty() && QFileInfo(archive.path).isFile()) {
        zip = zip_open(nativePath(archive.path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    } else if (!archive.bytes.isEmpty()) {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t *source =
            zip_source_buffer_create(archive.bytes.constData(), zip_uint64_t(archive.bytes.size()), 0, &error);
        if (source) {
            zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
            if (!zip)
                zip_source_free(source);
        }
        code = zip_error_code_zip(&error);
        zip_error_fini(&error);
    } else {
        refuse(QStringLiteral("备份文件为空"));
    }
    if (!zip)
        refuse(QStringLiteral("不是有效的备份文件: ") + zipErrorText(code));
    return ZipHandle(zip);
}

// The entry's name without its closing "/" when every segment is one safe name: nothing absolute,
// no drive letter, no "." or ".." segment, no backslash, colon or control character.
std::optional<QString> confinedName(QString name) {
    if (name.endsWith(QLatin1Char('/')))
        name.chop(1);
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return std::nullopt;
    for (const QString &segment : name.split(QLatin1Char('/')))
        if (!isSafePathSegment(segment))
            return std::nullopt;
    return name;
}

// True for entries that unpack to something other than a plain file or folder (links, devices).
bool isSpecialEntry(zip_t *zip, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0)
        return true;
    if (system != ZIP_OPSYS_UNIX)
        return false;
    const zip_uint32_t type = (attributes >> 16) & 0170000;
    return type != 0 && type != 0100000 && type != 0040000;
}

ArchivePlan planExtraction(zip_t *zip, const QStringList &entryNames, const QString &root, const ExtractLimits &limits) {
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    if (count < 0)
        refuse(QStringLiteral("不是有效的备份文件"));
    if (count > limits.maxEntries)
        refuse(QStringLiteral("备份文件的条目过多"));

    ArchivePlan plan;
    QSet<QString> files;
    QSet<QString> names;
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        const char *raw = zip_get_name(zip, i, ZIP_FL_ENC_GUESS);
        if (!raw || zip_stat_index(zip, i, 0, &st) != 0)
            refuse(QStringLiteral("备份文件已损坏: ") + zipErrorText(zip));
        const QString rawName = QString::fromUtf8(raw);
        const std::optional<QString> name = confinedName(rawName);
        if (!name)
            refuse(QStringLiteral("备份文件包含无效的路径: ") + rawName);
        if (isSpecialEntry(zip, i))
            refuse(QStringLiteral("备份文件包含链接: ") + rawName);
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
            refuse(QStringLiteral("备份文件已加密: ") + rawName);
        if (names.contains(*name))
            refuse(QStringLiteral("备份文件包含重复的条目: ") + rawName);
        names.insert(*name);

        const bool folder = rawName.endsWith(QLatin1Char('/'));
        const QString top = name->section(QLatin1Char('/'), 0, 0);
        const bool nested = name->contains(QLatin1Char('/'));
        // Only the items a backup carries are unpacked; the box folder only with what is inside it.
        if (!belongsToBackup(top, entryNames) || (top == legacyBoxFolderName() && !nested && !folder))
            continue;

        qint64 size = 0;
        if (!folder) {
            if (!(st.valid & ZIP_STAT_SIZE) || st.size > zip_uint64_t(limits.maxTotalBytes))
                refuse(QStringLiteral("备份文件过大"));
            size = qint64(st.size);
            files.insert(*name);
        }
        plan.total += size;
        if (plan.total > limits.maxTotalBytes)
            refuse(QStringLiteral("备份文件过大"));
        if (!plan.tops.contains(top))
            plan.tops.append(top);
        plan.entries.push_back({i, *name, folder, size});
    }

    // A file may not also be the folder of another entry.
    for (const PlannedEntry &entry : plan.entries) {
        if (entry.folder && files.contains(entry.name))
            refuse(QStringLiteral("备份文件包含重复的条目: ") + entry.name);
        for (qsizetype slash = entry.name.indexOf(QLatin1Char('/')); slash > 0;
             slash = entry.name.indexOf(QLatin1Char('/'), slash + 1))
            if (files.contains(entry.name.left(slash)))
                refuse(QStringLiteral("备份文件包含重复的条目: ") + entry.name);
    }

    // The archive must hold a store: the database, or a legacy box.
    const QString database = entryNames.value(0);
    const bool hasStore = std::any_of(files.cbegin(), files.cend(), [&](const QString &file) {
        return file == database || (file.endsWith(QLatin1Char('.') + QLatin1String("hive")) &&
                                    (!file.contains(QLatin1Char('/')) ||
                                     file.section(QLatin1Char('/'), 0, 0) == legacyBoxFolderName()));
    });
    if (!hasStore)
        refuse(QStringLiteral("备份文件中没有数据库 ") + database);

    const QStorageInfo disk(root);
    if (disk.isValid() && disk.bytesAvailable() >= 0 && plan.total + limits.diskReserve > disk.bytesAvailable())
        refuse(QStringLiteral("磁盘空间不足"));
    return plan;
}

void unpackFile(zip_t *zip, const PlannedEntry &entry, const QString &target, std::vector<char> &buffer) {
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        refuse(QStringLiteral("无法创建文件夹: ") + QFileInfo(target).absolutePath());
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        refuse(QStringLiteral("无法创建文件 %1: %2").arg(target, file.errorString()));
    zip_file_t *data = zip_fopen_index(zip, entry.index, 0);
    if (!data)
        refuse(QStringLiteral("无法读取 %1: %2").arg(entry.name, zipErrorText(zip)));
    qint64 written = 0;
    QString error;
    for (;;) {
        const zip_int64_t n = zip_fread(data, buffer.data(), buffer.size());
        if (n < 0) {
            error = QStringLiteral("无法读取 %1: %2").arg(entry.name, QString::fromUtf8(zip_file_strerror(data)));
            break;
        }
        if (n == 0)
            break;
        written += n;
        // More data than declared: the size checks were cheated.
        if (written > entry.size) {
            error = QStringLiteral("备份文件过大: ") + entry.name;
            break;
        }
        if (file.write(buffer.data(), n) != n) {
            error = QStringLiteral("无法写入文件 %1: %2").arg(target, file.errorString());
            break;
        }
    }
    zip_fclose(data);
    if (error.isEmpty() && written != entry.size)
        error = QStringLiteral("备份文件已损坏: ") + entry.name;
    if (error.isEmpty() && !file.flush())
        error = QStringLiteral("无法写入文件 %1: %2").arg(target, file.errorString());
    if (!error.isEmpty())
        refuse(error);
}

void removePath(const QString &path) {
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else if (info.exists() || info.isSymLink())
        QFile::remove(path);
}

// Worker: checks the whole archive, then unpacks it into staging. Answers the data root items it
// replaces. On failure staging is gone again.
QStringList stageArchive(const FileEntry &archive, const QStringList &entryNames, const QString &root,
                         const QString &staging, const ExtractLimits &limits) {
    const ZipHandle zip = openArchive(archive);
    const ArchivePlan plan = planExtraction(zip.get(), entryNames, root, limits);
    if (!QDir().mkdir(staging))
        refuse(QStringLiteral("无法创建文件夹: ") + staging);
    QFile::setPermissions(staging, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    try {
        std::vector<char> buffer(kReadChunk);
        for (const PlannedEntry &entry : plan.entries) {
            const QString target = QDir(staging).filePath(entry.name);
            if (entry.folder) {
                if (!QDir().mkpath(target))
                    refuse(QStringLiteral("无法创建文件夹: ") + target);
            } else {
                unpackFile(zip.get(), entry, target, buffer);
            }
        }
    } catch (...) {
        removePath(staging);
        throw;
    }
    return plan.tops;
}

// True for the data root items that an import moves aside: the backup's items and the files that
// the stores would replay onto new data (database journals, box compaction files).
bool isReplaced(const QString &name, const QStringList &entryNames) {
    if (belongsToBackup(name, entryNames) || name.endsWith(QStringLiteral(".hivec")))
        return true;
    for (const QString &entry : entryNames) {
        if (!entry.endsWith(QLatin1String(".db")))
            continue;
        for (const char *journal : {"-journal", "-wal", "-shm"})
            if (name.endsWith(entry + QLatin1String(journal)))
                return true;
    }
    return false;
}

// UI thread: moves the replaced items into aside and the staged items into the root. Answers
// whether it worked; on failure every completed move has been undone (as far as the disk allows).
bool swapIntoPlace(const QString &root, const QString &staging, const QString &aside, const QStringList &tops,
                   const QStringList &entryNames, const RenameFunction &rename) {
    const QDir rootDir(root);
    QStringList movedAside;
    QStringList movedIn;
    auto undo = [&] {
        for (auto it = movedIn.crbegin(); it != movedIn.crend(); ++it)
            rename(rootDir.filePath(*it), QDir(staging).filePath(*it));
        for (auto it = movedAside.crbegin(); it != movedAside.crend(); ++it)
            rename(QDir(aside).filePath(*it), rootDir.filePath(*it));
        return false;
    };
    const QString stagingName = QFileInfo(staging).fileName();
    const QString asideName = QFileInfo(aside).fileName();
    for (const QString &name : rootDir.entryList(kListFilter, QDir::Unsorted)) {
        if (name == stagingName || name == asideName || !isReplaced(name, entryNames))
            continue;
        if (!rename(rootDir.filePath(name), QDir(aside).filePath(name)))
            return undo();
        movedAside.append(name);
    }
    for (const QString &top : tops) {
        if (!rename(QDir(staging).filePath(top), rootDir.filePath(top)))
            return undo();
        movedIn.append(top);
    }
    return true;
}

QString randomSuffix() { return QString::number(QRandomGenerator::global()->generate64(), 36); }

} // namespace

bool renamePath(const QString &from, const QString &to) {
    // QDir::rename moves files and folders alike and never falls back to copying.
    return !QFileInfo::exists(to) && QDir().rename(from, to);
}

QCoro::Task<void> extractBackup(QStringList entryNames, QString dataRoot, FileEntry archive, ExtractLimits limits,
                                RenameFunction rename) {
    if (!QDir().mkpath(dataRoot))
        refuse(QStringLiteral("无法创建文件夹: ") + dataRoot);
    const QString suffix = randomSuffix();
    const QString staging = QDir(dataRoot).filePath(kStagingPrefix + suffix);
    const QString aside = QDir(dataRoot).filePath(kStagingPrefix + suffix + QStringLiteral(".old"));

    // The worker reads the file or the bytes, never the caller's stream object.
    archive.stream.reset();
    auto tops = std::make_shared<QStringList>();
    QFuture<QString> staged = startOnWorker([=] { *tops = stageArchive(archive, entryNames, dataRoot, staging, limits); });
    throwIfFailed(co_await staged);

    // The swap is a handful of renames on this thread, between two store actions.
    const bool swapped = QDir().mkdir(aside) && swapIntoPlace(dataRoot, staging, aside, *tops, entryNames, rename);
    if (!swapped) {
        QFuture<QString> cleared = startOnWorker([=] {
            removePath(staging);
            // Kept when something could not be moved back: it then holds the only copy.
            QDir().rmdir(aside);
        });
        co_await cleared;
        refuse(QStringLiteral("无法替换数据文件夹中的数据"));
    }

    // The old data, every earlier "*.old" leftover and the staging folders of interrupted imports
    // go; a failure here leaves only leftovers.
    QFuture<QString> cleared = startOnWorker([=] {
        for (const QFileInfo &item : QDir(dataRoot).entryInfoList(kListFilter, QDir::Unsorted))
            if (item.fileName().endsWith(QLatin1String(".old")) || item.fileName().startsWith(kStagingPrefix))
                removePath(item.filePath());
    });
    co_await cleared;
}

QCoro::Task<void> restoreDataFolder(FileEntry archive) {
    if (isRemoteMode())
        co_return;
    co_await extractBackup(backupEntries(), localPathOfAddress(baseAddress()), std::move(archive));
}

QCoro::Task<bool> importBackup(FileEntry archive) {
    try {
        co_await restoreDataFolder(std::move(archive));
        co_return true;
    } catch (...) {
        co_return false;
    }
}

} // namespace brevane
