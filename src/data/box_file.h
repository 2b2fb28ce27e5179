#pragma once

#include "data/box_index.h"

#include <QFile>
#include <QJsonValue>
#include <QLockFile>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace brevane {

/// Extension of box files; the compaction file appends "c".
inline constexpr char kBoxExtension[] = "hive";

/// Deleted entries needed before a compaction is considered.
inline constexpr qint64 kBoxCompactionMinDeleted = 60;
/// Ratio of deleted to live entries above which a box is compacted.
inline constexpr double kBoxCompactionRatio = 0.15;

/// The three files of the box `name` in `folder`.
struct BoxPaths {
    QString box;        ///< the frames
    QString compaction; ///< present only while a compaction runs
    QString lock;       ///< held while the box is open

    /// Paths of box `name` (used as given) in `folder`.
    static BoxPaths of(const QString &folder, const QString &name);
    /// True when any of the three files exists.
    bool exist() const;
};

/// An open box file: its lock, its index, and appending, recovery and compaction.
/// One object per box file in the process; use open() to share it.
class BoxFile {
public:
    /// Opens the box, or returns the box already open in this process for the same file.
    /// Takes the lock, resolves a compaction file left by a crash, reads the frames and cuts a
    /// damaged tail (keeping a copy of the original file). Throws BoxError.
    static std::shared_ptr<BoxFile> open(const QString &folder, const QString &name);

    ~BoxFile();
    BoxFile(const BoxFile &) = delete;
    BoxFile &operator=(const BoxFile &) = delete;

    /// The live entries in key order.
    const BoxIndex &index() const { return m_index; }
    /// The value under `key`, if any.
    std::optional<QJsonValue> value(const BoxKey &key) const;

    /// One change: a value to set, or nothing to remove the key.
    using Change = std::pair<BoxKey, std::optional<QJsonValue>>;

    /// Appends one frame per changed key (removing an absent key changes nothing), updates the
    /// index, makes the bytes durable, then compacts when due. Throws BoxError; when the frames
    /// could not be written the file and the index stay as they were.
    void write(const std::vector<Change> &changes);
    /// Sets `key` to `value`.
    void put(const BoxKey &key, const QJsonValue &value);
    /// Removes `key`.
    void remove(const BoxKey &key);
    /// Removes every key.
    void clear();

    /// Entries replaced or removed since the last compaction.
    qint64 deletedCount() const { return m_deletedCount; }
    /// Where the original file was copied when open cut a damaged tail; empty otherwise.
    QString recoveryCopyPath() const { return m_recoveryCopy; }
    /// The box's file paths.
    const BoxPaths &paths() const { return m_paths; }

private:
    explicit BoxFile(BoxPaths paths);
    void load();
    void resolveCompactionLeftover();
    void recover(const QByteArray &original, qint64 validLength);
    bool compactionDue() const;
    void compact();
    void reopenBoxFile();

    BoxPaths m_paths;
    QLockFile m_lock;
    QFile m_file;
    BoxIndex m_index;
    qint64 m_size = 0;
    qint64 m_deletedCount = 0;
    QString m_recoveryCopy;
};

} // namespace brevane
