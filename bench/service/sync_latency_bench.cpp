// Save-to-commit-applied latency between two instances on loopback: this process works in remote
// mode on a serving instance (tests/service_peer) in a second process. 100 saves each way; prints
// the median and the worst.
//   to peer:   from the put leaving this instance until the peer's cache applied the commit
//   from peer: from the peer's save command until this instance applied the pushed commit

#include "data/addresses.h"
#include "data/api_client.h"
#include "data/app_data_state.h"
#include "data/app_info.h"
#include "data/preferences.h"
#include "data/run_detached.h"
#include "data/service_locator.h"
#include "data/store_hub.h"
#include "service/sync_socket.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace brevane;

namespace {

// Turns the event loop while waiting, since socket traffic and the peer's output are handled by
// events on this thread. The condition is evaluated once more at the end, so one that came true
// just at the time limit still counts.
bool waitUntil(const std::function<bool()> &done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 1);
    return done();
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty. With 100
// values the median is element 50 of the sorted list, the upper of the two middle ones.
void report(const char *label, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-10s n=%zu  median %.2f ms  worst %.2f ms\n", label, ms.size(), ms[ms.size() / 2], ms.back());
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir home, peerFolder;
    setPreferencesFile(home.filePath("prefs.ini"));

    QProcess peer;
    QString peerNotes;
    int port = 0;
    QObject::connect(&peer, &QProcess::readyReadStandardOutput, [&] {
        // canReadLine() holds back a partial line until its newline has arrived. "port 40123" sets
        // the port to 40123; a "notes " line replaces the whole list known so far.
        while (peer.canReadLine()) {
            const QString line = QString::fromUtf8(peer.readLine()).trimmed();
            if (line.startsWith("port "))
                port = line.mid(5).toInt();
            else if (line.startsWith("notes "))
                peerNotes = line.mid(6);
        }
    });
    peer.start(QStringLiteral(BREVANE_SERVICE_PEER), {peerFolder.path()});
    // The port stays 0 until the peer has reported it, so nothing below can build the address
    // earlier.
    if (!waitUntil([&] { return port > 0; }, 15000)) {
        std::fprintf(stderr, "the serving instance did not start\n");
        return 1;
    }

    initAddresses(QStringLiteral("http://127.0.0.1:") + QString::number(port));
    registerService<AppInfo>(std::make_shared<AppInfo>());
    auto client = std::make_shared<ApiClient>();
    registerService<ApiClient>(client);
    auto hub = std::make_shared<StoreHub>(home.path());
    registerService<AuthCodeHolder>(std::make_shared<AuthCodeHolder>());
    // Has to come before the SyncSocketProvider lookup below, which takes its connect function
    // from the registered service.
    registerSyncClient();
    DataCacheOptions options;
    options.callStore = hubStoreCaller(*hub, *client);
    options.connectSync = lookupService<SyncSocketProvider>().connect;
    auto state = std::make_unique<AppDataState>(options);
    // Started without waiting; the loop in waitUntil drives it until the state reports ready.
    runDetached(state->initAppData());
    if (!waitUntil([&] { return state->ready(); })) {
        std::fprintf(stderr, "remote mode did not load\n");
        return 1;
    }

    constexpr int kRounds = 100;
    auto note = std::make_shared<Note>(QStringLiteral("bench"));
    std::vector<double> toPeer, fromPeer;
    for (int i = 0; i < kRounds; ++i) {
        // The same note is saved in every round, so the changing title is what tells this round's
        // commit from the one before.
        note->title = QStringLiteral("t%1").arg(i);
        state->saveNote(note);
        const QString expected = note->id + '=' + note->title;
        QElapsedTimer timer;
        // The clock starts after saveNote() and right before the flush, so the delay that normally
        // gathers saves is not part of the figure.
        timer.start();
        QCoro::waitFor(state->cache().flushPendingSaves());
        // Semicolons around both sides make the match cover a whole entry; otherwise an entry
        // ending in "=t1" would also be found in one ending in "=t10". A round that runs out of
        // time enters the figures with about 5000 ms.
        waitUntil([&] { return (';' + peerNotes + ';').contains(';' + expected + ';'); });
        toPeer.push_back(timer.nsecsElapsed() / 1e6);
    }
    for (int i = 0; i < kRounds; ++i) {
        const QString title = QStringLiteral("p%1").arg(i);
        QElapsedTimer timer;
        timer.start();
        peer.write(QStringLiteral("put peer %1\n").arg(title).toUtf8());
        waitUntil([&] {
            // The note does not exist here until the first push has been applied, hence the null
            // test before the title is compared.
            const auto n = state->findNote("peer");
            return n && n->title == title;
        });
        fromPeer.push_back(timer.nsecsElapsed() / 1e6);
    }
    report("to peer", toPeer);
    report("from peer", fromPeer);

    peer.write("quit\n");
    peer.waitForFinished(3000);
    // The state goes first, while the services it was set up with are still registered.
    state.reset();
    ServiceLocator::instance().clear();
    return 0;
}
