// Start-up of the real application, each run a fresh process: from the process start to the window
// first painted and to the first note row painted, on the first-run seed folder and on a generated
// folder of 10,000 notes of about 2 KB in 50 categories, side by side in one run.
//
//   startup_bench [runs]        (default 5 runs per folder; QT_QPA_PLATFORM as set, else offscreen)

#include "app/guarded_application.h"
#include "app/startup.h"

#include "data/addresses.h"
#include "data/api_client.h"
#include "data/app_data_state.h"
#include "data/document_store.h"
#include "data/store_hub.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace brevane;

namespace {

constexpr int kNotes = 10000;
constexpr int kCategories = 50;

// The monotonic clock is shared by all processes of the machine, so a time taken in the child can
// be subtracted from one taken in the parent. Seconds are widened before the multiplication: 2 s
// and 5 ns give 2000000005.
std::int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// ---- Child: the application with two probes ------------------------------------------------------

class StartupProbe : public QObject {
public:
    // Installed on the application, the filter sees a paint event before its widget does, so the
    // times mark the start of a paint. It returns false on every path; true would swallow the
    // event and leave the widget unpainted.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType())
            return false;
        // Zero means "not taken yet", so only the first paint of any widget is recorded.
        if (!m_shownNs)
            m_shownNs = monotonicNs();
        // The row widget is recognised by its class name as text. If that class is renamed or
        // moved to another namespace, this still compiles but never matches, and the child ends
        // through its time limit. The shown time is set by now, as the test above ran first.
        if (!m_rowNs && watched->inherits("brevane::NoteListItem")) {
            m_rowNs = monotonicNs();
            std::printf("shown %lld row %lld\n", static_cast<long long>(m_shownNs), static_cast<long long>(m_rowNs));
            // Standard output is a pipe to the parent and therefore buffered; the flush hands the
            // line over at once.
            std::fflush(stdout);
            // Quitting is put off to the next turn of the event loop, so the paint event under way
            // is finished first.
            QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
        }
        return false;
    }

private:
    std::int64_t m_shownNs = 0;
    std::int64_t m_rowNs = 0;
};

int runChild(int argc, char **argv) {
    GuardedApplication app(argc, argv);
    StartupProbe probe;
    app.installEventFilter(&probe);
    // Ends a child that never paints a note row. The 20 s lie below the 30 s the parent waits, so
    // the child leaves by itself, and the non-zero code makes runOnce() report a failure.
    QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(2); });
    return runApplication(app);
}

// ---- Parent: the folders and the runs ------------------------------------------------------------

QString dataFolderOf(const QString &home) { return QDir(home).filePath(QStringLiteral("data/com.brevane.note")); }

// The folder a first start leaves: the seed written through the application's own start.
void seedFolder(const QString &home) {
    const QString folder = dataFolderOf(home);
    QDir().mkpath(folder);
    // The addresses are state of the whole process, so they are reset and pointed at this folder
    // before the hub and the data state are created.
    resetAddressesForTest();
    setCurrentNodeId(QStringLiteral("bench"));
    setBaseAddress(QStringLiteral("file:///") + folder);
    setLocalBaseAddress(baseAddress());
    StoreHub hub(folder);
    ApiClient client;
    DataCacheOptions options;
    options.callStore = hubStoreCaller(hub, client);
    AppDataState state(options);
    QCoro::waitFor(state.initAppData());
    // Saves started by the initialisation may still be pending. They have to reach the folder
    // before the state and the hub go out of scope.
    QCoro::waitFor(state.cache().flushPendingSaves());
}

void generatedFolder(const QString &home) {
    // Categories, settings and notes share this one base path; the type name given to each
    // DocumentStore keeps them apart.
    const QString base = QDir(dataFolderOf(home)).filePath(QStringLiteral("note"));
    QDir().mkpath(dataFolderOf(home));
    QList<std::pair<QString, QJsonObject>> categories;
    QStringList categoryIds;
    for (int i = 0; i < kCategories; ++i) {
        Category c;
        c.name = QStringLiteral("分类 %1").arg(i);
        c.order = i + 1;
        // The ids are collected here because the notes further down refer to their category by id.
        categoryIds.append(c.id);
        categories.append({c.id, categoryToJson(c)});
    }
    DocumentStore(QStringLiteral("category"), base).putMany(categories);
    Settings settings;
    settings.initialized = true;
    DocumentStore(QStringLiteral("setting"), base).put(settings.id, settingsToJson(settings));
    QList<std::pair<QString, QJsonObject>> notes;
    // Each note is dated 9000 s (2.5 h) after the one before, so the last lies nearly 1042 days
    // after the first. In microseconds that is far beyond 32 bits, which is why the index is
    // widened first.
    const std::int64_t firstUs = Timestamp::parse(QStringLiteral("2021-01-01T08:00:00"))->toMicrosecondsSinceEpoch();
    for (int i = 0; i < kNotes; ++i) {
        Note note(QStringLiteral("笔记 %1").arg(i));
        QString content;
        // Measured in UTF-8 bytes, where each of the two CJK characters takes three. With i = 7 a
        // line has 40 bytes, so 50 lines reach exactly 2000.
        while (content.toUtf8().size() < 2000)
            content += QStringLiteral("Markdown 正文 line %1 with some words. ").arg(i);
        note.content = content;
        // Spreads the notes evenly: notes 0, 50, 100 and so on share the first category, and each
        // category gets 200.
        note.category = categoryIds.at(i % kCategories);
        // Times spread over three years, across the zone's transitions.
        note.createdAt = Timestamp::fromMicrosecondsSinceEpoch(firstUs + std::int64_t(i) * 9000 * 1000000);
        note.updatedAt = note.createdAt;
        notes.append({note.id, noteToJson(note)});
    }
    DocumentStore(QStringLiteral("note"), base).putMany(notes);
}

struct Sample {
    double shownMs = 0;
    double rowMs = 0;
};

// Gives false when the child does not start, does not finish in 30 s, exits with a non-zero code
// or prints no result; the sample is then left untouched.
bool runOnce(const QString &home, Sample &sample) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Has to agree with dataFolderOf(), which puts the prepared files under the same "data" folder
    // of this home.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QDir(home).filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home).filePath(QStringLiteral("config")));
    // A platform chosen by the caller wins; offscreen is only the fallback, so the bench runs
    // without a display.
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    // Taken before start(), so creating the process and loading the program are part of the
    // figure.
    const std::int64_t startNs = monotonicNs();
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child")});
    if (!child.waitForFinished(30000) || child.exitCode() != 0)
        return false;
    long long shown = 0, row = 0;
    // Both numbers must be read. The format is matched from the first character of the output, so
    // anything the child prints to standard output before this line makes the run fail.
    if (std::sscanf(child.readAllStandardOutput().constData(), "shown %lld row %lld", &shown, &row) != 2)
        return false;
    sample.shownMs = double(shown - startNs) / 1e6;
    sample.rowMs = double(row - startNs) / 1e6;
    return true;
}

// With an even count this is the upper middle value: 1, 2, 3, 4 gives 3. An empty list gives 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    // Checked before the application object below is created, because the child makes its own and
    // a process may have only one.
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0 and is raised to 1, as are negative counts; without
    // an argument there are 5 runs.
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    QTemporaryDir seedHome;
    QTemporaryDir bigHome;
    // Both folders are prepared once and used by all runs, so whatever a run writes there is found
    // by the next one.
    seedFolder(seedHome.path());
    generatedFolder(bigHome.path());

    struct Folder {
        const char *name;
        QString home;
        std::vector<double> shown;
        std::vector<double> row;
    };
    Folder folders[] = {{"seed folder", seedHome.path(), {}, {}}, {"10,000 notes", bigHome.path(), {}, {}}};
    for (int i = 0; i < runs; ++i) {
        for (Folder &folder : folders) { // alternating, so both see the same machine load
            Sample sample;
            // One failed run ends the whole bench, so the medians printed below rest on complete
            // sets of runs.
            if (!runOnce(folder.home, sample)) {
                std::fprintf(stderr, "a run on the %s failed\n", folder.name);
                return 1;
            }
            folder.shown.push_back(sample.shownMs);
            folder.row.push_back(sample.rowMs);
        }
    }
    std::printf("%-14s %16s %24s   (median of %d runs, ms from process start)\n", "", "window painted",
                "first note row painted", runs);
    for (const Folder &folder : folders) {
        std::printf("%-14s %16.1f %24.1f   rows:", folder.name, median(folder.shown), median(folder.row));
        for (const double ms : folder.row)
            std::printf(" %.0f", ms);
        std::printf("\n");
    }
    return 0;
}
