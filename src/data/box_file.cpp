/*
 * Keeps a key-value box in a file that grows by appended frames, with an index in memory holding
 * each live value and its byte range. open() shares one instance per path; a new one takes the
 * lock, settles an interrupted compaction, scans the file and cuts off a damaged tail. Every
 * change goes through write(), which appends and syncs the frames before it swaps in the new
 * index. When enough entries are deleted or replaced, compact() copies the live frames to a second
 * file and puts it in place of the first.
 */
#include "data/box_file.h"

#include "data/box_error.h"
#include "data/box_frame.h"
#include "data/box_value.h"
#include "data/durable_files.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <filesystem>
#include <map>

namespace brevane {

namespace {

// Boxes open in this process by box file path. Boxes are used from the UI thread only.
std::map<QString, std::weak_ptr<BoxFile>> &openBoxes() {
    // Weak pointers let a box close and release its lock when its last user drops it. An expired
    // entry stays until the same path is opened again.
    static std::map<QString, std::weak_ptr<BoxFile>> boxes;
    return boxes;
}

// Replaces `to` by `from` in one step (QFile::rename refuses to overwrite).
bool replaceFile(const QString &from, const QString &to) {
    std::error_code error;
    // The error_code overload reports failure by value, so callers can clean up and throw their
    // own BoxError.
    std::filesystem::rename(QFile::encodeName(from).toStdString(), QFile::encodeName(to).toStdString(), error);
    return !error;
}

// Resolves the folder, so that two spellings or a link lead to one key. The file name is added
// afterwards because the box file may not exist yet, and canonicalFilePath() is empty for a
// missing path.
QString registryKey(const QString &boxPath) {
    const QFileInfo info(boxPath);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return QDir(folder.isEmpty() ? info.absolutePath() : folder).filePath(info.fileName());
}

} // namespace

BoxPaths BoxPaths::of(const QString &folder, const QString &name) {
    const QDir dir(folder);
    const QString extension = QString::fromLatin1(kBoxExtension);
    return BoxPaths{dir.filePath(name + QLatin1Char('.') + extension),
                    dir.filePath(name + QLatin1Char('.') + extension + QLatin1Char('c')),
                    dir.filePath(name + QStringLiteral(".lock"))};
}

// A compaction file alone counts, since load() can turn it into the box.
bool BoxPaths::exist() const {
    return QFileInfo::exists(box) || QFileInfo::exists(compaction) || QFileInfo::exists(lock);
}

std::shared_ptr<BoxFile> BoxFile::open(const QString &folder, const QString &name) {
    BoxPaths paths = BoxPaths::of(folder, name);
    if (!QDir().mkpath(QFileInfo(paths.box).absolutePath()))
        throw BoxError(QStringLiteral("Cannot create the box folder: %1").arg(folder));
    const QString key = registryKey(paths.box);
    auto &boxes = openBoxes();
    // A second instance would keep its own index and end offset for the same file, so an open box
    // is handed out again.
    if (auto found = boxes.find(key); found != boxes.end()) {
        if (auto box = found->second.lock())
            return box;
        boxes.erase(found);
    }
    std::shared_ptr<BoxFile> box(new BoxFile(std::move(paths)));
    box->load();
    // Registered only after load() succeeds; if it throws, the box is destroyed and no entry is
    // left behind.
    boxes[key] = box;
    return box;
}

BoxFile::BoxFile(BoxPaths paths) : m_paths(std::move(paths)), m_lock(m_paths.lock) {
    // Staleness is decided by the owner's process id only, never by the lock file's age.
    m_lock.setStaleLockTime(0);
}

BoxFile::~BoxFile() {
    // The file is closed before the lock goes, so another process cannot take the box while this
    // one still has it open.
    m_file.close();
    m_lock.unlock();
}

void BoxFile::load() {
    if (!m_lock.tryLock(0)) {
        if (m_lock.error() == QLockFile::LockFailedError)
            throw BoxError(QStringLiteral("Box is in use by another process: %1").arg(m_paths.box));
        throw BoxError(QStringLiteral("Cannot create the box lock file: %1").arg(m_paths.lock));
    }
    // Needs the lock, as it may delete or rename files, and must run before the open below.
    // ReadWrite creates a missing box file, and its presence would make a compaction file holding
    // the only data look like an unfinished copy.
    resolveCompactionLeftover();

    m_file.setFileName(m_paths.box);
    if (!m_file.open(QIODevice::ReadWrite))
        throw BoxError(QStringLiteral("Cannot open box file %1: %2").arg(m_paths.box, m_file.errorString()));
    const QByteArray bytes = m_file.readAll();
    if (m_file.error() != QFileDevice::NoError)
        throw BoxError(QStringLiteral("Cannot read box file %1: %2").arg(m_paths.box, m_file.errorString()));

    BoxScan scan = scanBox(bytes);
    // Bytes past the part the scan accepted are damage. m_size becomes that same length, so the
    // next frame goes right behind the last valid one.
    if (scan.validLength < bytes.size())
        recover(bytes, scan.validLength);
    m_index = std::move(scan.index);
    m_deletedCount = scan.deletedCount;
    m_size = scan.validLength;
}

void BoxFile::resolveCompactionLeftover() {
    if (!QFileInfo::exists(m_paths.compaction))
        return;
    if (QFileInfo::exists(m_paths.box)) {
        // The box file was never replaced, so it is complete: drop the unfinished copy.
        if (!QFile::remove(m_paths.compaction))
            throw BoxError(QStringLiteral("Cannot remove the compaction file: %1").arg(m_paths.compaction));
        return;
    }
    // The old box file is gone: the compaction file holds the box.
    if (!replaceFile(m_paths.compaction, m_paths.box))
        throw BoxError(QStringLiteral("Cannot finish the compaction of %1").arg(m_paths.box));
    syncFolder(QFileInfo(m_paths.box).absolutePath());
}

void BoxFile::recover(const QByteArray &original, qint64 validLength) {
    std::fputs("Recovering corrupted box.\n", stderr);

    // Keep the damaged file beside the box before cutting it.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString copyPath = m_paths.box + QStringLiteral(".corrupt-") + stamp;
    // A second recovery within the same second gets the suffix "-2", the next "-3", so no earlier
    // copy is overwritten.
    for (int n = 2; QFileInfo::exists(copyPath); ++n)
        copyPath = m_paths.box + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    QFile copy(copyPath);
    // If the copy cannot be completed, it is removed and the box stays uncut, so the damaged bytes
    // are not lost.
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly) || copy.write(original) != original.size()
        || !syncFile(copy)) {
        copy.close();
        QFile::remove(copyPath);
        throw BoxError(QStringLiteral("Cannot keep a copy of the damaged box %1").arg(m_paths.box));
    }
    copy.close();

    if (!m_file.resize(validLength) || !syncFile(m_file))
        throw BoxError(QStringLiteral("Cannot recover box file %1: %2").arg(m_paths.box, m_file.errorString()));
    m_recoveryCopy = copyPath;
}

std::optional<QJsonValue> BoxFile::value(const BoxKey &key) const {
    const auto found = m_index.find(key);
    if (found == m_index.end())
        return std::nullopt;
    return found->second.value;
}

void BoxFile::write(const std::vector<Change> &changes) {
    // The file is closed here if an earlier reopen failed during compaction; this tries again.
    if (!m_file.isOpen())
        reopenBoxFile();

    // Changes are made on a copy, so an exception before the commit leaves the index and both
    // counters as they were.
    BoxIndex next = m_index;
    qint64 deleted = m_deletedCount;
    QByteArray frames;
    for (const auto &[key, value] : changes) {
        // Looks in the copy, so later changes in a batch see earlier ones. With m_size 100,
        // putting a new key twice as frames of 30 and 40 bytes leaves one entry at offset 130, one
        // deleted and m_size 170. Removing an absent key writes nothing.
        const auto found = next.find(key);
        if (!value) {
            if (found == next.end())
                continue;
            frames.append(encodeBoxFrame(key, std::nullopt));
            next.erase(found);
            ++deleted;
            continue;
        }
        const QByteArray frame = encodeBoxFrame(key, value);
        // The index holds what a later open reads back from these bytes.
        BoxEntry entry{readBoxValue(readBoxFrame(frame)->value), m_size + frames.size(),
                       static_cast<std::uint32_t>(frame.size())};
        frames.append(frame);
        if (found != next.end()) {
            found->second = std::move(entry);
            ++deleted;
        } else {
            next.emplace(key, std::move(entry));
        }
    }
    if (frames.isEmpty())
        return;

    if (!m_file.seek(m_size) || m_file.write(frames) != frames.size() || !syncFile(m_file)) {
        // The reason is saved before resize(), which can replace the error text. The resize is
        // there to cut off frames written only in part.
        const QString reason = m_file.errorString();
        m_file.resize(m_size);
        throw BoxError(QStringLiteral("Cannot write box file %1: %2").arg(m_paths.box, reason));
    }
    m_index = std::move(next);
    m_deletedCount = deleted;
    m_size += frames.size();

    // Runs after the batch is stored, so a failed compaction does not undo it.
    if (compactionDue())
        compact();
}

void BoxFile::put(const BoxKey &key, const QJsonValue &value) { write({Change{key, value}}); }

void BoxFile::remove(const BoxKey &key) { write({Change{key, std::nullopt}}); }

// Collects all keys first and removes them in one batch, so there is a single write and sync; an
// empty box writes nothing.
void BoxFile::clear() {
    std::vector<Change> changes;
    changes.reserve(m_index.size());
    for (const auto &item : m_index)
        changes.emplace_back(item.first, std::nullopt);
    write(changes);
}

bool BoxFile::compactionDue() const {
    // Below this minimum the ratio is not looked at, so a small box is not rewritten after a few
    // changes. The ratio is deleted to live entries: 90 deleted and 60 live give 1.5.
    if (m_deletedCount <= kBoxCompactionMinDeleted)
        return false;
    const auto live = static_cast<qint64>(m_index.size());
    // With no live entry left every frame is garbage.
    return live == 0 || static_cast<double>(m_deletedCount) / static_cast<double>(live) > kBoxCompactionRatio;
}

void BoxFile::compact() {
    QFile out(m_paths.compaction);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw BoxError(QStringLiteral("Cannot create the compaction file %1: %2")
                           .arg(m_paths.compaction, out.errorString()));
    // Ends in a throw on every call, so the code after a discard() does not run.
    auto discard = [&](const QString &message) {
        out.close();
        QFile::remove(m_paths.compaction);
        throw BoxError(message);
    };

    // New offsets are kept apart until the replacement succeeds, because m_index must go on
    // describing the old file. Live frames of 20 and 10 bytes at offsets 30 and 90 move to 0 and
    // 20, and m_size becomes 30.
    std::map<BoxKey, qint64> newOffsets;
    qint64 written = 0;
    for (const auto *item : entriesByOffset(m_index)) {
        const BoxEntry &entry = item->second;
        QByteArray frame;
        if (m_file.seek(entry.offset))
            frame = m_file.read(entry.length);
        // Also catches a failed seek, which leaves the frame empty.
        if (frame.size() != static_cast<qsizetype>(entry.length))
            discard(QStringLiteral("Could not compact box: Unexpected EOF."));
        if (out.write(frame) != frame.size())
            discard(QStringLiteral("Could not compact box: %1").arg(out.errorString()));
        newOffsets.emplace(item->first, written);
        written += frame.size();
    }
    if (!syncFile(out))
        discard(QStringLiteral("Could not compact box: %1").arg(out.errorString()));
    out.close();

    // Windows does not replace a file that is open, and elsewhere the old handle would go on
    // pointing at the replaced file.
    m_file.close();
    if (!replaceFile(m_paths.compaction, m_paths.box)) {
        QFile::remove(m_paths.compaction);
        // The old box is still in place and the index still matches it, so work can go on after
        // the exception.
        reopenBoxFile();
        throw BoxError(QStringLiteral("Could not compact box: cannot replace %1").arg(m_paths.box));
    }
    syncFolder(QFileInfo(m_paths.box).absolutePath());
    for (auto &[key, entry] : m_index)
        entry.offset = newOffsets.at(key);
    // Set before the reopen, so that index and size fit the new file even if opening it fails.
    m_size = written;
    m_deletedCount = 0;
    reopenBoxFile();
}

void BoxFile::reopenBoxFile() {
    m_file.close();
    m_file.setFileName(m_paths.box);
    if (!m_file.open(QIODevice::ReadWrite))
        throw BoxError(QStringLiteral("Cannot open box file %1: %2").arg(m_paths.box, m_file.errorString()));
}

} // namespace brevane
