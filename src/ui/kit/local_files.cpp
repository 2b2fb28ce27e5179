/*
 * Converts between local paths, file addresses and file entries, and opens files or web addresses
 * outside the application. Both opening functions check their input first and then go through
 * launch(), which uses one replaceable launcher shared by the whole process.
 */
#include "ui/kit/local_files.h"

#include "data/addresses.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace brevane {

namespace {
// An empty function means that no replacement is set and the desktop opens the address; setting an
// empty one restores that.
std::function<bool(const QUrl &)> &launcher() {
    static std::function<bool(const QUrl &)> fn;
    return fn;
}

bool launch(const QUrl &url) {
    if (launcher())
        return launcher()(url);
    return QDesktopServices::openUrl(url);
}

bool isSeparator(QChar c) { return c == u'/' || c == u'\\'; }
} // namespace

void setUrlLauncher(std::function<bool(const QUrl &)> fn) { launcher() = std::move(fn); }

// Accepts both kinds of slash on every platform. A path without a separator comes back whole, and
// one ending in a separator gives an empty name.
QString fileNameOfPath(const QString &path) {
    qsizetype i = path.size();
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

// A file that cannot be opened still yields an entry with name and path; the null stream is the
// only sign of failure. The size is not filled in here, so pickFile() sets it afterwards.
FileEntry fileEntryFromPath(const QString &path) {
    FileEntry e;
    e.name = fileNameOfPath(path);
    e.path = path;
    auto file = std::make_shared<QFile>(path);
    if (file->open(QIODevice::ReadOnly))
        e.stream = std::move(file);
    return e;
}

// Only the name is taken from the path; the entry's own path stays empty.
FileEntry fileEntryFromBytes(const QString &path, const QByteArray &bytes) {
    FileEntry e;
    e.name = fileNameOfPath(path);
    e.bytes = bytes;
    e.size = bytes.size();
    return e;
}

// Leaves exactly one separator at each joint: "/data/", "/notes" and "a.md" give
// "/data/notes/a.md", in native separators. A first part of just "/" survives, because the
// trimming stops at one character.
QString joinWindowsPath(const QStringList &parts) {
    QString out;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString part = QDir::fromNativeSeparators(parts.at(i));
        if (i == 0) {
            out = part;
            continue;
        }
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
    // An empty first part would turn the result into a rooted path, and an empty later one would
    // add a stray separator.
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

int openWithShell(const QString &path) {
    constexpr int fileNotFound = 2;
    constexpr int noAssociation = 31;
    constexpr int launched = 42;
    if (path.isEmpty() || !QFileInfo::exists(path))
        return fileNotFound;
    // The path is made absolute because a file address cannot depend on the working directory.
    return launch(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())) ? launched : noAssociation;
}

// Accepts a short list of schemes and refuses the rest, including file addresses and text without
// a scheme. "mailto:" with nothing after it is refused too.
bool isSafeExternalUrl(const QUrl &url) {
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"))
        return !url.host().isEmpty();
    if (scheme == QStringLiteral("mailto"))
        return !url.path().isEmpty();
    return false;
}

bool openUrl(const QString &address) {
    // Surrounding blanks are removed first, since strict parsing rejects malformed input instead
    // of repairing it.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!isSafeExternalUrl(url))
        return false;
    return launch(url);
}

} // namespace brevane
