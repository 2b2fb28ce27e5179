#include "service/import_archive.h"

#include "service/backup_archive.h"
#include "service/backup_zip.h"

#include "data/addresses.h"
#include "data/api_client.h"
#include "data/app_exception.h"
#include "data/attachment_files.h"
#include "data/durable_files.h"
#include "data/store_check.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSet>
#include <QStorageInfo>

#include <algorithm>
#include <vector>

namespace brevane {

using namespace backupzip;

namespace {

constexpr qint64 kReadChunk = 64 * 1024;
constexpr auto kListFilter = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
// An import "<id>" = ".import-<random>" keeps, in the data root, its staging folder "<id>" (the new
// items), its plan "<id>.plan" (the new items' names, written before anything moves) and its aside
// folder "<id>.old" (the items it replaced). With the plan the state of an interrupted import can be
// read from the disk: it is finished when every new item is in the root and none is left in staging.
const QString kStagingPrefix = QStringLiteral(".import-");
const QString kPlanSuffix = QStringLiteral(".plan");
const QString kAsideSuffix = QStringLiteral(".old");

// The three paths of one import.
struct ImportPaths {
    QString staging;
    QString aside;
    QString plan;

    static ImportPaths of(const QString &root, const QString &id) {
        const QDir dir(root);
        return {dir.filePath(id), dir.filePath(id + kAsideSuffix), dir.filePath(id + kPlanSuffix)};
    }
};

[[noreturn]] void refuse(const QString &why) { throw AppException(why); }

// One archive entry that will be unpacked.
struct PlannedEntry {
    zip_uint64_t index = 0;
    QString name; // without a closing "/"
    bool folder = false;
    qint64 size = 0;
    qint64 compressedSize = 0;
};

// Everything to unpack, and the data root items it replaces.
struct ArchivePlan {
    std::vector<PlannedEntry> entries;
    QStringList tops;
    qint64 total = 0;
};

// The archive's size in bytes (the file's, or the bytes').
qint64 archiveSize(const FileEntry &archive) {
    if (!archive.path.isEmpty() && QFileInfo(archive.path).isFile())
        return QFileInfo(archive.path).size();
    return archive.bytes.size();
}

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

// True for a file name that is a legacy box's lock or compaction file: they belong to a running store.
bool isBoxWorkFile(const QString &name) {
    return name.endsWith(QLatin1String(".hivec")) || name.endsWith(QLatin1String(".lock"));
}

// True for the archive names of box files: "*.hive" in the root or directly in the box folder.
bool isBoxEntry(const QString &name) {
    if (!name.endsWith(QLatin1String(".hive")))
        return false;
    const qsizetype slashes = name.count(QLatin1Char('/'));
    return slashes == 0 || (slashes == 1 && name.section(QLatin1Char('/'), 0, 0) == legacyBoxFolderName());
}

ArchivePlan planExtraction(zip_t *zip, const QStringList &entryNames, const QString &root, const ExtractLimits &limits,
                           qint64 archiveBytes) {
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    if (count < 0)
        refuse(QStringLiteral("不是有效的备份文件"));
    if (count > limits.maxEntries)
        refuse(QStringLiteral("备份文件的条目过多"));

    ArchivePlan plan;
    QSet<QString> files;
    QSet<QString> names;
    zip_uint64_t compressed = 0;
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
        // Entries lie one after the other: together they cannot hold more compressed bytes than the
        // archive (entries that share their data are how some zip bombs multiply).
        if (!folder) {
            if (!(st.valid & ZIP_STAT_COMP_SIZE))
                refuse(QStringLiteral("备份文件已损坏: ") + rawName);
            compressed += st.comp_size;
            if (compressed > zip_uint64_t(archiveBytes))
                refuse(QStringLiteral("备份文件的条目相互重叠，可能是压缩炸弹"));
        }

        const QString top = name->section(QLatin1Char('/'), 0, 0);
        const bool nested = name->contains(QLatin1Char('/'));
        // Only the items a backup carries are unpacked; the box folder only with the boxes inside it.
        if (!belongsToBackup(top, entryNames) || (top == legacyBoxFolderName() && !nested && !folder))
            continue;
        if (top == legacyBoxFolderName() && !folder && isBoxWorkFile(*name))
            continue;
        // What becomes a store must be a file, neither a folder entry nor the folder of one.
        auto isStoreName = [&](const QString &path) { return path == entryNames.value(0) || isBoxEntry(path); };
        if (folder && isStoreName(*name))
            refuse(QStringLiteral("备份文件中的 %1 不是文件").arg(*name));
        for (qsizetype slash = name->indexOf(QLatin1Char('/')); slash > 0; slash = name->indexOf(QLatin1Char('/'), slash + 1))
            if (isStoreName(name->left(slash)))
                refuse(QStringLiteral("备份文件中的 %1 不是文件").arg(name->left(slash)));

        qint64 size = 0;
        if (!folder) {
            if (!(st.valid & ZIP_STAT_SIZE) || st.size > zip_uint64_t(limits.maxTotalBytes))
                refuse(QStringLiteral("备份文件过大"));
            size = qint64(st.size);
            if (size > limits.ratioFloor && zip_uint64_t(size) / zip_uint64_t(limits.maxRatio) > st.comp_size)
                refuse(QStringLiteral("备份文件中的 %1 解压后过大（压缩比超过 %2 倍），可能是压缩炸弹")
                           .arg(*name)
                           .arg(limits.maxRatio));
            files.insert(*name);
        }
        plan.total += size;
        if (plan.total > limits.maxTotalBytes)
            refuse(QStringLiteral("备份文件过大"));
        if (!plan.tops.contains(top))
            plan.tops.append(top);
        plan.entries.push_back({i, *name, folder, size, qint64(st.comp_size)});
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
    const bool hasStore = std::any_of(files.cbegin(), files.cend(),
                                      [&](const QString &file) { return file == database || isBoxEntry(file); });
    if (!hasStore)
        refuse(QStringLiteral("备份文件中没有数据库 ") + database);

    const QStorageInfo disk(root);
    if (disk.isValid() && disk.bytesAvailable() >= 0 && plan.total + limits.diskReserve > disk.bytesAvailable())
        refuse(QStringLiteral("磁盘空间不足"));
    return plan;
}

void unpackFile(zip_t *zip, const PlannedEntry &entry, const QString &target, const ExtractLimits &limits,
                std::vector<char> &buffer) {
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
        // More data than declared, or more than the compressed bytes can honestly hold: the size
        // checks were cheated.
        if (written > entry.size ||
            (written > limits.ratioFloor && written / limits.maxRatio > entry.compressedSize)) {
            error = QStringLiteral("备份文件中的 %1 解压后超过声明的大小，可能是压缩炸弹").arg(entry.name);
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

bool pathExists(const QString &path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Checks what will become the store before anything in the data root moves: the database (when the
// archive has one) and every box must be readable, and together they must hold a record.
void checkStagedStore(const QString &staging, const ArchivePlan &plan, const QStringList &entryNames) {
    const QString database = entryNames.value(0);
    bool readable = false;
    for (const PlannedEntry &entry : plan.entries) {
        if (entry.folder)
            continue;
        const QString file = QDir(staging).filePath(entry.name);
        const QString label = QStringLiteral("备份文件中的 ") + entry.name;
        if (entry.name == database)
            readable = checkDatabaseFile(file, label) || readable;
        else if (isBoxEntry(entry.name))
            readable = checkBoxFile(file, label) > 0 || readable;
    }
    if (!readable)
        refuse(QStringLiteral("备份文件中没有可读取的笔记数据"));
}

// The plan: the names of the new items and when the import began. Written whole or not at all.
void writePlan(const QString &path, const QStringList &tops) {
    const QJsonObject plan{{QStringLiteral("tops"), QJsonArray::fromStringList(tops)},
                           {QStringLiteral("started"), QDateTime::currentMSecsSinceEpoch()}};
    const QByteArray json = QJsonDocument(plan).toJson(QJsonDocument::Compact);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit())
        refuse(QStringLiteral("无法写入文件: ") + path);
    syncFolder(QFileInfo(path).absolutePath());
}

struct Plan {
    QString id;
    QStringList tops;
    qint64 started = 0;
};

std::optional<Plan> readPlan(const QString &root, const QString &fileName) {
    QFile file(QDir(root).filePath(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonValue tops = json.value(QStringLiteral("tops"));
    if (!tops.isArray())
        return std::nullopt;
    Plan plan{fileName.chopped(kPlanSuffix.size()), {}, qint64(json.value(QStringLiteral("started")).toDouble())};
    for (const QJsonValue &top : tops.toArray()) {
        if (!top.isString() || !isSafePathSegment(top.toString()))
            return std::nullopt;
        plan.tops.append(top.toString());
    }
    return plan;
}

// The plans in the data root, the newest first (a later import moved aside what an earlier one
// brought in, so it is undone first).
std::vector<Plan> plansOf(const QString &root) {
    std::vector<Plan> plans;
    const QStringList filter{kStagingPrefix + QLatin1Char('*') + kPlanSuffix};
    for (const QString &name : QDir(root).entryList(filter, QDir::Files | QDir::Hidden | QDir::System))
        if (std::optional<Plan> plan = readPlan(root, name))
            plans.push_back(std::move(*plan));
    std::sort(plans.begin(), plans.end(), [](const Plan &a, const Plan &b) { return a.started > b.started; });
    return plans;
}

// True when every new item is in the root and none is left in staging.
bool isFinished(const QString &root, const ImportPaths &paths, const QStringList &tops) {
    const QDir rootDir(root);
    const QDir stagingDir(paths.staging);
    return std::all_of(tops.cbegin(), tops.cend(), [&](const QString &top) {
        return pathExists(rootDir.filePath(top)) && !pathExists(stagingDir.filePath(top));
    });
}

// Puts the data root back as it was before the import: the new items that are in the root go back
// to staging (an item is new there when its staged copy is gone, since staging held them all), then
// the saved items come back. Answers whether every move worked.
bool rollBack(const QString &root, const ImportPaths &paths, const QStringList &tops, const RenameFunction &rename) {
    const QDir rootDir(root);
    const QDir stagingDir(paths.staging);
    if (!QDir().mkpath(paths.staging))
        return false;
    bool ok = true;
    for (const QString &top : tops)
        if (pathExists(rootDir.filePath(top)) && !pathExists(stagingDir.filePath(top)) &&
            !rename(rootDir.filePath(top), stagingDir.filePath(top)))
            ok = false;
    // Nothing saved may come back before every new item is out of its way.
    if (!ok)
        return false;
    for (const QString &name : QDir(paths.aside).entryList(kListFilter, QDir::Unsorted))
        if (!rename(QDir(paths.aside).filePath(name), rootDir.filePath(name)))
            ok = false;
    syncFolder(root);
    return ok;
}

// UI thread, between two store actions: moves the replaced items aside and the staged items into
// the root. On failure everything moved is put back and the plan goes; when even that fails, the
// plan stays and the next start puts the data back. Throws AppException.
void swapIntoPlace(const QString &root, const ImportPaths &paths, const QStringList &tops,
                   const QStringList &entryNames, const RenameFunction &rename) {
    const QDir rootDir(root);
    auto fail = [&](const QString &why) {
        if (rollBack(root, paths, tops, rename)) {
            QFile::remove(paths.plan);
            syncFolder(root);
        }
        refuse(why);
    };
    if (!QDir().mkdir(paths.aside))
        fail(QStringLiteral("无法创建文件夹: ") + paths.aside);
    QFile::setPermissions(paths.aside, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const QString &name : rootDir.entryList(kListFilter, QDir::Unsorted)) {
        if (name.startsWith(kStagingPrefix) || !isReplaced(name, entryNames))
            continue;
        if (!rename(rootDir.filePath(name), QDir(paths.aside).filePath(name)))
            fail(QStringLiteral("无法移动数据文件夹中的 ") + name);
    }
    for (const QString &top : tops)
        if (!rename(QDir(paths.staging).filePath(top), rootDir.filePath(top)))
            fail(QStringLiteral("无法将导入的 %1 移入数据文件夹").arg(top));
    syncFolder(root);
}

// Worker: checks the whole archive, unpacks it into staging, checks the store it brings and writes
// the plan. Answers the data root items it replaces. On failure staging is gone again.
QStringList stageArchive(const FileEntry &archive, const QStringList &entryNames, const QString &root,
                         const ImportPaths &paths, const ExtractLimits &limits) {
    const ZipHandle zip = openArchive(archive);
    const ArchivePlan plan = planExtraction(zip.get(), entryNames, root, limits, archiveSize(archive));
    if (!QDir().mkdir(paths.staging))
        refuse(QStringLiteral("无法创建文件夹: ") + paths.staging);
    QFile::setPermissions(paths.staging, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    try {
        std::vector<char> buffer(kReadChunk);
        for (const PlannedEntry &entry : plan.entries) {
            const QString target = QDir(paths.staging).filePath(entry.name);
            if (entry.folder) {
                if (!QDir().mkpath(target))
                    refuse(QStringLiteral("无法创建文件夹: ") + target);
            } else {
                unpackFile(zip.get(), entry, target, limits, buffer);
            }
        }
        checkStagedStore(paths.staging, plan, entryNames);
        writePlan(paths.plan, plan.tops);
    } catch (...) {
        removePath(paths.staging);
        throw;
    }
    return plan.tops;
}

QString randomSuffix() { return QString::number(QRandomGenerator::global()->generate64(), 36); }

// The leftover removal running on a worker, if any; an import waits for it.
QFuture<void> &pendingDiscard() {
    static QFuture<void> future;
    return future;
}

} // namespace

bool renamePath(const QString &from, const QString &to) {
    // QDir::rename moves files and folders alike and never falls back to copying.
    return !pathExists(to) && QDir().rename(from, to);
}

QCoro::Task<void> extractBackup(QStringList entryNames, QString dataRoot, FileEntry archive, ExtractLimits limits,
                                RenameFunction rename) {
    if (!QDir().mkpath(dataRoot))
        refuse(QStringLiteral("无法创建文件夹: ") + dataRoot);
    if (QFuture<void> discard = pendingDiscard(); discard.isRunning())
        co_await discard;
    const ImportPaths paths = ImportPaths::of(dataRoot, kStagingPrefix + randomSuffix());

    // The worker reads the file or the bytes, never the caller's stream object.
    archive.stream.reset();
    auto tops = std::make_shared<QStringList>();
    QFuture<QString> staged = startOnWorker([=] { *tops = stageArchive(archive, entryNames, dataRoot, paths, limits); });
    throwIfFailed(co_await staged);

    // The swap is a handful of renames on this thread, between two store actions. The replaced
    // items stay aside until the new store has loaded (discardImportLeftovers()).
    QString failure;
    try {
        swapIntoPlace(dataRoot, paths, *tops, entryNames, rename);
    } catch (const AppException &error) {
        failure = error.message();
    }
    if (failure.isEmpty())
        co_return;
    if (!pathExists(paths.plan)) {
        QFuture<QString> cleared = startOnWorker([=] {
            removePath(paths.staging);
            QDir().rmdir(paths.aside);
        });
        co_await cleared;
    }
    refuse(failure);
}

void recoverUnfinishedImports(const QString &dataRoot, RenameFunction rename) {
    for (const Plan &plan : plansOf(dataRoot)) {
        const ImportPaths paths = ImportPaths::of(dataRoot, plan.id);
        if (isFinished(dataRoot, paths, plan.tops) || !rollBack(dataRoot, paths, plan.tops, rename))
            continue;
        // Undone: staging holds only the new data now.
        QFile::remove(paths.plan);
        syncFolder(dataRoot);
        removePath(paths.staging);
        QDir().rmdir(paths.aside);
    }
    // A saved folder without a plan (written by nothing that still runs): what it holds comes back
    // where the root has nothing of that name; the rest stays.
    const QStringList asides{kStagingPrefix + QLatin1Char('*') + kAsideSuffix};
    for (const QString &name : QDir(dataRoot).entryList(asides, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString id = name.chopped(kAsideSuffix.size());
        if (pathExists(ImportPaths::of(dataRoot, id).plan))
            continue;
        const QDir aside(QDir(dataRoot).filePath(name));
        for (const QString &item : aside.entryList(kListFilter, QDir::Unsorted))
            if (!pathExists(QDir(dataRoot).filePath(item)))
                rename(aside.filePath(item), QDir(dataRoot).filePath(item));
        QDir(dataRoot).rmdir(name);
    }
}

bool discardImportLeftovers(const QString &dataRoot) {
    bool finished = false;
    QSet<QString> kept;
    for (const Plan &plan : plansOf(dataRoot)) {
        const ImportPaths paths = ImportPaths::of(dataRoot, plan.id);
        if (!isFinished(dataRoot, paths, plan.tops)) {
            kept << QFileInfo(paths.staging).fileName() << QFileInfo(paths.aside).fileName()
                 << QFileInfo(paths.plan).fileName();
            continue;
        }
        // The plan goes last: until then the next start still knows the import as finished.
        removePath(paths.aside);
        removePath(paths.staging);
        QFile::remove(paths.plan);
        finished = true;
    }
    // Unpacked data of imports that never began to move, and, after a finished import, every
    // other saved "*.old" item.
    for (const QFileInfo &item : QDir(dataRoot).entryInfoList(kListFilter, QDir::Unsorted)) {
        const QString name = item.fileName();
        if (kept.contains(name) || name.endsWith(kPlanSuffix))
            continue;
        const bool saved = name.endsWith(kAsideSuffix);
        if ((saved && finished) || (!saved && name.startsWith(kStagingPrefix)))
            removePath(item.filePath());
    }
    syncFolder(dataRoot);
    return finished;
}

void startDiscardingImportLeftovers(const QString &dataRoot) {
    // One after the other, so that an import waits for them all by waiting for the last.
    pendingDiscard() = QtConcurrent::run([dataRoot, previous = pendingDiscard()]() mutable {
        previous.waitForFinished();
        discardImportLeftovers(dataRoot);
    });
}

QCoro::Task<void> restoreDataFolder(FileEntry archive) {
    if (isRemoteMode())
        co_return;
    co_await extractBackup(backupEntries(), localPathOfAddress(baseAddress()), std::move(archive));
}

QCoro::Task<bool> importBackup(FileEntry archive) {
    setLastTransferFailure(QString());
    try {
        co_await restoreDataFolder(std::move(archive));
        co_return true;
    } catch (const AppException &error) {
        setLastTransferFailure(error.message());
    } catch (...) {
    }
    co_return false;
}

namespace {
QString &transferFailure() {
    static QString reason;
    return reason;
}
} // namespace

QString lastTransferFailure() { return transferFailure(); }

void setLastTransferFailure(const QString &reason) { transferFailure() = reason; }

} // namespace brevane
