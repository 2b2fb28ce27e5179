// A serving instance for the remote-mode tests and benchmarks: a local-mode data state over its
// own data folder with the local server on 127.0.0.1. It takes commands on stdin, one a line, and
// reports on stdout:
//   put <id> <title>       save a note with that id and title        stop   the server
//   content <id> <text>    save its text ("\n" a line break, "\\" a backslash)
//   delete <id>            delete the note                           start [password]   the server
//   quit
// Lines out: "port <n>" once the server is bound, then every time its cached notes change
// "notes <id>=<title>;…" (sorted by id) followed by one "text <id> <text>" per note.
// Arguments: data folder, service password, save delay in ms (default 0).
//
// With "import <data folder> <archive> <n>" it imports the archive instead and kills itself with
// SIGKILL just before the n-th rename of the swap (n past the last rename: right after the import,
// before anything is cleaned up; 0: never); "recover <data folder> <n>" does the same to the start's
// recovery of interrupted imports. Unless killed it prints "renames <count>" and ends.

#include "peer_lines.h"

#include "data/addresses.h"
#include "data/api_client.h"
#include "data/app_data_state.h"
#include "data/app_info.h"
#include "data/preferences.h"
#include "data/run_detached.h"
#include "data/service_locator.h"
#include "data/store_hub.h"
#include "service/backup_archive.h"
#include "service/import_archive.h"
#include "service/local_server.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace brevane;
using test::escapedLine;
using test::unescapedLine;

namespace {

void say(const QString &line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void reportNotes(const AppDataState &state) {
    QStringList entries;
    QStringList texts;
    for (const auto &note : state.notes()) {
        entries << note->id + QLatin1Char('=') + note->title;
        texts << QStringLiteral("text ") + note->id + QLatin1Char(' ') + escapedLine(note->content);
    }
    entries.sort();
    say(QStringLiteral("notes ") + entries.join(QLatin1Char(';')));
    for (const QString &line : std::as_const(texts))
        say(line);
}

QCoro::Task<void> run(QString folder, QString password, int saveDelayMs) {
    initAddresses(QUrl::fromLocalFile(folder).toString());
    registerService<AppInfo>(std::make_shared<AppInfo>());
    auto client = std::make_shared<ApiClient>();
    registerService<ApiClient>(client);
    auto hub = std::make_shared<StoreHub>(folder);
    registerService<StoreHub>(hub);
    registerService<AuthCodeHolder>(std::make_shared<AuthCodeHolder>());
    auto server = std::make_shared<LocalServer>();
    server->setConsole([](const QString &) {});
    registerService<LocalServer>(server);

    DataCacheOptions options;
    options.callStore = hubStoreCaller(*hub, *client);
    options.subscribeLocal = hubCommitSubscriber(*hub);
    options.saveDelayMs = saveDelayMs;
    auto *state = new AppDataState(options);
    QObject::connect(state, &AppDataState::changed, [state] { reportNotes(*state); });
    co_await state->initAppData();

    co_await server->startServer(QHostAddress::LocalHost, 0, password);
    const int port = server->boundPort();
    say(QStringLiteral("port ") + QString::number(port));

    auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(input, &QSocketNotifier::activated, [state, server, port, password]() mutable {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer - 1);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        static QString pending;
        pending += QString::fromUtf8(buffer, int(n));
        while (pending.contains(QLatin1Char('\n'))) {
            const QString line = pending.section(QLatin1Char('\n'), 0, 0);
            pending = pending.section(QLatin1Char('\n'), 1);
            const QStringList words = line.split(QLatin1Char(' '));
            const QString command = words.value(0);
            if (command == QLatin1String("put")) {
                auto note = state->findNote(words.value(1));
                if (!note) {
                    note = std::make_shared<Note>();
                    note->id = words.value(1);
                }
                note->title = words.mid(2).join(QLatin1Char(' '));
                state->saveNote(note);
            } else if (command == QLatin1String("content")) {
                auto note = state->findNote(words.value(1));
                if (!note) {
                    note = std::make_shared<Note>(words.value(1));
                    note->id = words.value(1);
                }
                note->content = unescapedLine(line.section(QLatin1Char(' '), 2));
                state->saveNote(note);
            } else if (command == QLatin1String("delete")) {
                if (auto note = state->findNote(words.value(1)))
                    runDetached([](QPointer<AppDataState> s, std::shared_ptr<Note> n) -> QCoro::Task<void> {
                        if (s)
                            co_await s->deleteNote(n);
                    }(state, note));
            } else if (command == QLatin1String("stop")) {
                runDetached(server->stopServer());
            } else if (command == QLatin1String("start")) {
                if (words.size() > 1)
                    password = words.value(1);
                runDetached(server->startServer(QHostAddress::LocalHost, port, password));
            } else if (command == QLatin1String("quit")) {
                QCoreApplication::quit();
            }
        }
    });
}

// A rename that kills this process just before its n-th call.
RenameFunction killingRename(int killAt, std::shared_ptr<int> calls) {
    return [killAt, calls](const QString &from, const QString &to) {
        if (++*calls == killAt)
            ::raise(SIGKILL);
        return renamePath(from, to);
    };
}

QCoro::Task<void> importThenStop(QString folder, QString archive, int killAt) {
    auto calls = std::make_shared<int>(0);
    try {
        co_await extractBackup(backupEntries(), folder, fileEntryFromPath(archive), {}, killingRename(killAt, calls));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "import failed: %s\n", error.what());
    }
    if (killAt == *calls + 1)
        ::raise(SIGKILL);
    say(QStringLiteral("renames ") + QString::number(*calls));
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("import") && argc == 5) {
        runDetached(importThenStop(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), std::atoi(argv[4])));
        return app.exec();
    }
    if (mode == QLatin1String("recover") && argc == 4) {
        auto calls = std::make_shared<int>(0);
        recoverUnfinishedImports(QString::fromLocal8Bit(argv[2]), killingRename(std::atoi(argv[3]), calls));
        say(QStringLiteral("renames ") + QString::number(*calls));
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: service_peer <data folder> [password]\n");
        return 2;
    }
    setPreferencesFile(QString::fromLocal8Bit(argv[1]) + QStringLiteral("/preferences.ini"));
    runDetached(run(QString::fromLocal8Bit(argv[1]), argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString(),
                    argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : 0));
    const int code = app.exec();
    ServiceLocator::instance().clear();
    return code;
}
