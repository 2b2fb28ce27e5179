/*
 * Builds file entries from a map, a path or bytes in memory, and converts between file addresses
 * and local paths. Both slash and backslash end a folder name on every platform. Data paths start
 * at the given root, or else at the folder of the base address.
 */
#include "data/local_files.h"

#include "data/addresses.h"

#include <QDir>
#include <QFile>
#include <QUrl>

namespace brevane {

namespace {
bool isSeparator(QChar c) { return c == u'/' || c == u'\\'; }
} // namespace

QString fileNameOfPath(const QString &path) {
    qsizetype i = path.size();
    // Stops after the last separator: "a/b.txt" gives "b.txt", and a path ending in a separator
    // gives an empty name.
    while (i > 0 && !isSeparator(path.at(i - 1)))
        --i;
    return path.mid(i);
}

FileEntry fileEntryFromMap(const QVariantMap &map) {
    FileEntry e;
    e.name = map.value(QStringLiteral("name")).toString();
    e.bytes = map.value(QStringLiteral("bytes")).toByteArray();
    e.size = map.value(QStringLiteral("size")).toLongLong();
    e.path = map.value(QStringLiteral("path")).toString();
    return e;
}

FileEntry fileEntryFromPath(const QString &path) {
    FileEntry e;
    e.name = fileNameOfPath(path);
    e.path = path;
    auto file = std::make_shared<QFile>(path);
    // A file that cannot be opened still yields an entry with name and path, but no stream is set.
    if (file->open(QIODevice::ReadOnly))
        e.stream = std::move(file);
    return e;
}

FileEntry fileEntryFromBytes(const QString &path, const QByteArray &bytes) {
    FileEntry e;
    e.name = fileNameOfPath(path);
    e.bytes = bytes;
    e.size = bytes.size();
    return e;
}

QString joinWindowsPath(const QStringList &parts) {
    QString out;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString part = QDir::fromNativeSeparators(parts.at(i));
        if (i == 0) {
            out = part;
            continue;
        }
        // The length check spares a lone "/", so "/" and "a" join as "/a".
        while (out.size() > 1 && out.endsWith(u'/'))
            out.chop(1);
        while (part.startsWith(u'/'))
            part.remove(0, 1);
        if (!out.endsWith(u'/'))
            out += u'/';
        out += part;
    }
    return QDir::toNativeSeparators(out);
}

QString dataPath(const QStringList &parts, const std::optional<QString> &root) {
    QStringList all;
    all << (root ? *root : localPathFromAddress(baseAddress()));
    all << parts;
    // Null and empty strings compare equal, so both go; an empty first part would otherwise turn
    // "a" into "/a".
    all.removeAll(QString());
    return joinWindowsPath(all);
}

QString localPathFromAddress(const QString &address) {
    if (!address.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive))
        return {};
    QString rest = address.mid(5);
    // "file:////home/u" (a path glued to "file:///") names the same folder as "file:///home/u".
    while (rest.startsWith(QStringLiteral("////")))
        rest.remove(0, 1);
    return QDir::toNativeSeparators(QUrl(QStringLiteral("file:") + rest).toLocalFile());
}

QString fileAddressFromPath(const QString &path) { return QUrl::fromLocalFile(path).toString(); }

} // namespace brevane
