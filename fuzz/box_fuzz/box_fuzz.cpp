// libFuzzer target over the box reader. Every input must either read or fail with BoxError;
// whatever reads must write and read back unchanged. One input in eight also goes through a real
// box file: open (with recovery), append, reopen.
#include "data/box_error.h"
#include "data/box_file.h"
#include "data/box_frame.h"
#include "data/box_index.h"
#include "data/box_value.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace brevane;

// Aborts rather than throws, so a failed check cannot end up in the BoxError handlers below and
// the fuzzer records it as a crash.
void check(bool condition, const char *what) {
    if (!condition) {
        std::fprintf(stderr, "box_fuzz: %s\n", what);
        std::abort();
    }
}

// Encodes each entry of the index as a frame of its own, so scanning that frame must consume all
// its bytes and yield exactly one entry with the same key and value.
void roundTrip(const BoxScan &scan) {
    for (const auto &[key, entry] : scan.index) {
        const QByteArray frame = encodeBoxFrame(key, entry.value); // must not throw for read values
        const BoxScan again = scanBox(frame);
        check(again.validLength == frame.size(), "re-encoded frame does not scan whole");
        check(again.index.size() == 1 && again.index.begin()->first == key, "key changed");
        check(again.index.begin()->second.value == entry.value, "value changed");
    }
}

void throughFile(QByteArrayView data) {
    // One directory serves all inputs of the process, so whatever the previous input left there is
    // removed first.
    static QTemporaryDir dir;
    const BoxPaths paths = BoxPaths::of(dir.path(), QStringLiteral("fuzz"));
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files))
        QFile::remove(QDir(dir.path()).filePath(name));
    {
        // The enclosing block closes the file, and so flushes it, before BoxFile opens it.
        QFile file(paths.box);
        check(file.open(QIODevice::WriteOnly), "cannot write the box file");
        file.write(data.data(), data.size());
    }
    std::size_t live = 0;
    try {
        auto box = BoxFile::open(dir.path(), QStringLiteral("fuzz"));
        box->put(QStringLiteral("fuzz-key"), QJsonValue(QStringLiteral("v")));
        // Counted after the put, so it includes the added key whether or not the input already
        // held it. The box is released at the end of the try block, before the reopening.
        live = box->index().size();
    } catch (const BoxError &) {
        return;
    }
    // Outside the try on purpose: once a box has opened and taken an append, a BoxError on
    // reopening is a failure and must escape.
    auto box = BoxFile::open(dir.path(), QStringLiteral("fuzz"));
    check(box->index().size() == live, "reopened box lost entries");
    check(box->value(QStringLiteral("fuzz-key")) == QJsonValue(QStringLiteral("v")), "appended value lost");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *bytes, std::size_t size) {
    const QByteArrayView data(reinterpret_cast<const char *>(bytes), static_cast<qsizetype>(size));
    try {
        roundTrip(scanBox(data));
    } catch (const BoxError &) {
    }
    // A separate try, so bytes rejected as a box are still tried as a single value.
    try {
        const QJsonValue value = readBoxValue(data);
        QByteArray out;
        writeBoxValue(out, value);
        check(readBoxValue(out) == value, "value round trip changed the value");
    } catch (const BoxError &) {
    }
    if (size > 0 && bytes[0] % 8 == 0)
        throughFile(data);
    return 0;
}
