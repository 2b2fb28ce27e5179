// Migration between two instances on loopback: the real local server streams its archive, the
// client restores it into its own data folder; the archive is private and goes once sent or dropped.

#include "service/migration_transfer.h"

#include "service/backup_archive.h"
#include "service/backup_test_support.h"
#include "service/local_server.h"
#include "service/service_auth.h"

#include "data/addresses.h"
#include "data/api_client.h"
#include "data/app_exception.h"
#include "data/local_files.h"
#include "data/store_hub.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace brevane::test {
namespace {

// Waits on the event loop until done() holds or about five seconds passed.
bool eventually(const std::function<bool()> &done) { return QTest::qWaitFor(done, 5000); }

// A test seeds the two temporary folders, m_served behind the running server and m_local on the
// client's side, runs a migration and compares them. A failed migration must leave m_local as it
// was, so those tests hold a digest of it from before.
class Migration : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_served.isValid());
        ASSERT_TRUE(m_local.isValid());
        resetAddressesForTest();
        initAddresses(fileAddressFromPath(m_local.path()));
        m_hub = std::make_unique<StoreHub>(m_served.path());
        m_server.setConsole([](const QString &) {});
        m_server.setDataRoot(m_served.path());
        m_server.setStoreHub(m_hub.get());
        // The archiver notes the path and the permissions while the archive still exists, since it
        // is gone by the time a test can look. An empty m_archives therefore means that no archive
        // was finished at all.
        m_server.setMigrationArchiver([this]() -> QCoro::Task<QString> {
            const QString path = co_await makeMigrationArchive(m_served.path());
            m_archives.append(path);
            m_permissions.append({QFileInfo(path).permissions(), QFileInfo(QFileInfo(path).absolutePath()).permissions()});
            co_return path;
        });
        runTask(m_server.startServer(QHostAddress::LocalHost, 0, QStringLiteral("123456")));
        ASSERT_TRUE(m_server.isRunning());
        // Port 0 lets the system choose, so the address can be built only after startServer has
        // run. It replaces the local folder address set above and switches the client to the
        // server.
        setBaseAddress(QStringLiteral("http://127.0.0.1:%1").arg(m_server.boundPort()));
        // The lambda reads m_code at the time of the call, so a test can change the code after
        // SetUp.
        m_client.setAuthCodeProvider([this] { return m_code; });
    }
    void TearDown() override {
        // The server holds a raw pointer to m_hub and a callback that appends to m_archives, so it
        // stops while both are alive.
        runTask(m_server.stopServer());
        resetAddressesForTest();
    }

    QTemporaryDir m_served;
    QTemporaryDir m_local;
    std::unique_ptr<StoreHub> m_hub;
    LocalServer m_server;
    ApiClient m_client;
    // The client sends the MD5 hex of the password, not the password; it has to match the one
    // given to startServer.
    QString m_code = md5Hex("123456");
    QStringList m_archives;
    // One pair per archive: first the file's permissions, second those of the folder that holds
    // it.
    QList<std::pair<QFile::Permissions, QFile::Permissions>> m_permissions;
};

TEST_F(Migration, CopiesTheServedDataIntoTheLocalFolderAndDropsTheArchive) {
    writeNotes(m_served.path(), 30, QStringLiteral("远程笔记 "));
    writeFile(m_served.path(), QStringLiteral("uploads/n1/照片.jpg"), randomBytes(2 << 20));
    // The local folder starts with notes and an upload that the served one lacks. The comparisons
    // below thus fail if old content is merged or left behind instead of replaced.
    writeNotes(m_local.path(), 5, QStringLiteral("本地 "));
    writeFile(m_local.path(), QStringLiteral("uploads/n4/old.txt"), "old");

    runTask(migrateRemoteDataInto(m_client, m_local.path()));

    EXPECT_EQ(readNotes(m_local.path()), readNotes(m_served.path()));
    EXPECT_EQ(folderDigest(QDir(m_local.path()).filePath(QStringLiteral("uploads"))),
              folderDigest(QDir(m_served.path()).filePath(QStringLiteral("uploads"))));
    ASSERT_EQ(m_archives.size(), 1);
    // Qt reports the rights of the current user beside those of the owner, so mode 0600 appears as
    // both pairs. Exact equality also rules out any right for group or others.
    EXPECT_EQ(m_permissions[0].first, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_EQ(m_permissions[0].second & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
              QFile::Permissions());
    // Removal is a step of the server's own and may come after the client is done, hence the wait.
    EXPECT_TRUE(eventually([&] { return !QFileInfo::exists(QFileInfo(m_archives[0]).absolutePath()); }));
}

TEST_F(Migration, AWrongPasswordChangesNothing) {
    writeNotes(m_served.path(), 3);
    writeNotes(m_local.path(), 2);
    const auto before = folderDigest(m_local.path());
    // The provider picks up this value on the next request. That m_archives stays empty shows the
    // refusal came before any archive was built.
    m_code = md5Hex("wrong");
    EXPECT_THROW(runTask(migrateRemoteDataInto(m_client, m_local.path())), AppException);
    EXPECT_EQ(folderDigest(m_local.path()), before);
    EXPECT_TRUE(m_archives.isEmpty());
}

TEST_F(Migration, TheArchiveGoesWhenTheClientDrops) {
    writeNotes(m_served.path(), 3);
    // Random bytes do not compress, so the reply stays near 24 MiB and is still on its way when
    // the client drops.
    writeFile(m_served.path(), QStringLiteral("uploads/n1/big.bin"), randomBytes(24 << 20));
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(m_client.authorizedUrl({QStringLiteral("data"), QStringLiteral("migrate")})));
    request.setRawHeader("auth_code", m_code.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain"));
    QNetworkReply *reply = network.post(request, QByteArray());
    // With a full 64 KiB buffer Qt stops reading from the socket, which holds the server back
    // instead of letting the whole archive arrive.
    reply->setReadBufferSize(64 * 1024);
    // abort() also finishes the reply, which ends the wait below.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply] { reply->abort(); });
    ASSERT_TRUE(eventually([&] { return reply->isFinished(); }));
    reply->deleteLater();
    ASSERT_EQ(m_archives.size(), 1);
    // Only the file is waited for; the check of its folder follows at once, so both have to go in
    // the same turn of the event loop.
    EXPECT_TRUE(eventually([&] { return !QFileInfo::exists(m_archives[0]); }));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(m_archives[0]).absolutePath()));
}

TEST_F(Migration, AServedStoreThatCannotBeReadChangesNothing) {
    writeNotes(m_local.path(), 2);
    const auto before = folderDigest(m_local.path());
    // A store without a record, then a database no row of which decrypts.
    runSql(QDir(m_served.path()).filePath(QStringLiteral("note.db")),
           "CREATE TABLE store (id TEXT NOT NULL PRIMARY KEY, type TEXT NOT NULL, value TEXT NOT NULL, "
           "createdAt TEXT NOT NULL, updatedAt TEXT NOT NULL)");
    writeFile(m_served.path(), QStringLiteral("uploads/n1/a.txt"), "a");
    EXPECT_THROW(runTask(migrateRemoteDataInto(m_client, m_local.path())), AppException);
    EXPECT_EQ(folderDigest(m_local.path()), before);

    const QString key = storeKey();
    // The other key applies only while the notes are written. It is put back before the migration,
    // so the rows fail to decrypt there and later tests keep the usual key.
    setStoreKey(QStringLiteral("0123456789abcdef0123456789abcdef"));
    writeNotes(m_served.path(), 3);
    setStoreKey(key);
    EXPECT_THROW(runTask(migrateRemoteDataInto(m_client, m_local.path())), AppException);
    EXPECT_EQ(folderDigest(m_local.path()), before);
}

TEST_F(Migration, AnInterruptedDownloadChangesNothing) {
    writeNotes(m_local.path(), 2);
    const auto before = folderDigest(m_local.path());
    // A peer that promises more bytes than it sends, then hangs up.
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost));
    QObject::connect(&peer, &QTcpServer::newConnection, &peer, [&] {
        QTcpSocket *socket = peer.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            socket->readAll();
            // Eleven body bytes arrive out of 100000 announced. A client that took the hang-up for
            // the end of the file would try to restore a cut archive.
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nPK\x03\x04partial");
            // disconnectFromHost() closes only after the pending bytes are written, so the partial
            // body does go out.
            socket->disconnectFromHost();
        });
    });
    setBaseAddress(QStringLiteral("http://127.0.0.1:%1").arg(peer.serverPort()));
    EXPECT_THROW(runTask(migrateRemoteDataInto(m_client, m_local.path())), AppException);
    EXPECT_EQ(folderDigest(m_local.path()), before);
}

TEST_F(Migration, LocalModeMigratesNothingAndReportsSuccess) {
    writeNotes(m_local.path(), 2);
    const auto before = folderDigest(m_local.path());
    // A folder address means local mode. migrateFromRemote takes no client or folder, so this
    // address alone decides that there is nothing to fetch.
    setBaseAddress(fileAddressFromPath(m_local.path()));
    EXPECT_TRUE(runTask(migrateFromRemote()));
    EXPECT_EQ(folderDigest(m_local.path()), before);
}

} // namespace
} // namespace brevane::test
