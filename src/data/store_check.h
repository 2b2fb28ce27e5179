#pragma once

// Checks of store files before they are trusted: a database that is to become the store, and legacy
// box files, which must read as boxes. Nothing here changes a file.

#include <QString>

namespace brevane {

/// Checks a database file that is to become the store: it opens as SQLite, passes PRAGMA quick_check
/// and has the table `store` with its five columns; when it holds rows of the known store names, at
/// least one of them decrypts with the store key. Answers whether it holds such a readable row.
/// Throws AppException with a Chinese message naming `label`.
bool checkDatabaseFile(const QString &file, const QString &label);

/// Checks a box file: every byte belongs to a good frame and every live value reads. Answers the
/// number of live records. Throws AppException with a Chinese message naming `label`.
qint64 checkBoxFile(const QString &file, const QString &label);

/// True when file is a regular file that starts with the SQLite header.
bool hasDatabaseHeader(const QString &file);

/// True when boxFile exists and nothing in it reads as a box: a folder, an unreadable file, or a
/// file that is not empty and whose first frame is damaged. (A box with good frames before a damaged
/// tail still reads as a box; opening it cuts the tail.)
bool isUnreadableBox(const QString &boxFile);

} // namespace brevane
