// Uploads, removals and the bounds of what a request may carry.
#include "server_fixture.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTcpSocket>

using namespace brevane;
using namespace brevane::test;

namespace {

// The defaults together name the target uploads/n1/a.txt and make a part the server takes, so a
// test changes just the field it is about and a refusal can be put down to that field.
struct PartHeaders {
    QByteArray index = "0";
    QByteArray path = "n1";
    QByteArray file = "a.txt";
    QByteArray basePath = "uploads";
};

class Uploads : public ServerTest {
protected:
    // One part as the application's client sends it: QHttpMultiPart with its own part headers.
    HttpResult upload(const QList<std::pair<PartHeaders, QByteArray>> &parts, const QList<QByteArray> &skip = {}) {
        // Created without a parent because the reply that will own it exists only after post(); it
        // is handed over further down.
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const auto &[headers, bytes] : parts) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArray("form-data; name=\"file\""));
            part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
            const QList<QPair<QByteArray, QByteArray>> named = {
                {"index", headers.index}, {"path", headers.path}, {"file", headers.file},
                {"basePath", headers.basePath}, {"progress", "50"}};
            // Leaving a header out is a different request from sending it empty: skip covers the
            // first, an empty field in PartHeaders the second.
            for (const auto &[name, value] : named)
                if (!skip.contains(name))
                    part.setRawHeader(name, value);
            part.setBody(bytes);
            multi->append(part);
        }
        QNetworkRequest request(QUrl(base() + QStringLiteral("/file/upload?auth_code=") + QString::fromLatin1(kCode)));
        request.setRawHeader("auth_code", kCode);
        QNetworkReply *reply = nam->post(request, multi);
        // The network manager reads the multipart while it sends, so the object must live as long
        // as the reply. As a child of the reply it is also deleted along with it.
        multi->setParent(reply);
        waitUntil([reply] { return reply->isFinished(); });
        HttpResult result;
        // Without an HTTP answer the attribute is an invalid variant and toInt() gives 0, so a
        // broken connection never passes for a 500 or a 200.
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.body = reply->readAll();
        reply->deleteLater();
        return result;
    }

    // The marker text keeps a file that cannot be opened apart from one that exists and is empty,
    // which would read as an empty array.
    QByteArray readData(const QString &relative) {
        QFile file(dataPath(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
};

TEST_F(Uploads, ChunksOfOneFileArriveInOrder) {
    // The length is given because the zero byte would otherwise end the text. The written bytes
    // are 4 + 1 + 1 + 7 + 2 = 15, and the literal's own closing zero makes 16. The line break with
    // two dashes looks like the start of a boundary, so a parser that splits on that alone would
    // cut the chunk short.
    const QByteArray binary("\r\n--\0\xff binary\r\n", 16);
    PartHeaders head;
    // A browser-style path: the expected file name is only what follows the last backslash, and
    // its non-ASCII characters must survive the trip through a raw header.
    head.file = "C:\\fakepath\\文件.bin";
    // Index 0 begins the file and indexes 1 and 2 append to it, so three chunks of 16 bytes must
    // give 48 bytes in sending order.
    for (int i = 0; i < 3; ++i) {
        head.index = QByteArray::number(i);
        EXPECT_TRUE(opened(upload({{head, binary}})).success);
    }
    EXPECT_EQ(readData(QStringLiteral("uploads/n1/文件.bin")), binary + binary + binary);
    // Index 0 empties the file again.
    head.index = "0";
    upload({{head, "new"}});
    EXPECT_EQ(readData(QStringLiteral("uploads/n1/文件.bin")), "new");
}

TEST_F(Uploads, UnsafeTargetsAndMissingHeadersWriteNothing) {
    writeDataFile(QStringLiteral("note.db"), "database");
    // Taken after note.db is written, so that the comparison at the end sees only what the refused
    // uploads may have added or removed.
    const QStringList before = dataFiles();
    // Takes a pointer to the member to change, so each case differs from the accepted defaults in
    // exactly one field.
    const auto with = [](QByteArray PartHeaders::*field, const QByteArray &value) {
        PartHeaders h;
        h.*field = value;
        return h;
    };
    // The cases cover empty values, parent steps, an absolute path, a base folder other than
    // uploads and separators inside a name. From uploads/n1, "x/../../note.db" would resolve to
    // uploads/note.db, outside the note's folder. "dir\" has nothing left after its last
    // backslash, in contrast to the fakepath name accepted above.
    const QList<PartHeaders> refused = {
        with(&PartHeaders::basePath, ""),           with(&PartHeaders::basePath, ".."),
        with(&PartHeaders::basePath, "uploads/.."), with(&PartHeaders::basePath, "other"),
        with(&PartHeaders::basePath, "/tmp"),       with(&PartHeaders::path, ""),
        with(&PartHeaders::path, ".."),             with(&PartHeaders::path, "a/b"),
        with(&PartHeaders::path, "..\\.."),         with(&PartHeaders::file, ""),
        with(&PartHeaders::file, ".."),             with(&PartHeaders::file, "x/../../note.db"),
        with(&PartHeaders::file, "dir\\"),
    };
    for (const PartHeaders &h : refused) {
        const HttpResult result = upload({{h, "evil"}});
        EXPECT_EQ(result.status, 500) << h.basePath.toStdString() << " | " << h.path.toStdString() << " | "
                                      << h.file.toStdString();
    }
    // Here basePath is absent, where the first case of the list sent it empty; both must end in
    // 500.
    EXPECT_EQ(upload({{PartHeaders(), "x"}}, {"basePath"}).status, 500);
    EXPECT_EQ(dataFiles(), before);
    // An overwrite in place would leave the set of files unchanged, so the content is read back as
    // well.
    EXPECT_EQ(readData(QStringLiteral("note.db")), "database");

}

TEST_F(Uploads, APartWithoutBasePathStopsTheRequestAfterEarlierParts) {
    // Built by hand: the second part lacks basePath, the third is fine but must not be written.
    const QByteArray body = "--B\r\nindex: 0\r\npath: n1\r\nfile: one.txt\r\nbasePath: uploads\r\n\r\n1\r\n"
                            "--B\r\nindex: 0\r\npath: n1\r\nfile: two.txt\r\n\r\n2\r\n"
                            "--B\r\nindex: 0\r\npath: n1\r\nfile: three.txt\r\nbasePath: uploads\r\n\r\n3\r\n"
                            "--B--\r\n";
    const HttpResult result = send("POST", QStringLiteral("/file/upload"), body,
                                   {{"auth_code", kCode}, {"Content-Type", "multipart/form-data; boundary=B"}});
    EXPECT_EQ(result.status, 500);
    // Parts take effect one after another and are not rolled back: the first file stays although
    // the request as a whole answers 500.
    EXPECT_EQ(readData(QStringLiteral("uploads/n1/one.txt")), "1");
    EXPECT_EQ(readData(QStringLiteral("uploads/n1/three.txt")), "<missing>");
}

TEST_F(Uploads, MalformedMultipartBodiesWriteNothing) {
    const QStringList before = dataFiles();
    // This body is valid even without a line break after the closing boundary. It is sent whole at
    // the end, with the boundary parameter in quotes, to show that the failures before it come
    // from the changes made in the cases.
    const QByteArray good = "--B\r\nindex: 0\r\npath: n1\r\nfile: t.txt\r\nbasePath: uploads\r\n\r\ndata\r\n--B--";
    // Cutting 10 bytes removes "ata", the line break and "--B--", so the first body ends after the
    // "d" of its data with no closing boundary. The others have a header line without a colon, no
    // boundary parameter, a type that is not multipart, and a boundary that never occurs in the
    // body.
    const QList<QPair<QByteArray, QByteArray>> cases = {
        {"multipart/form-data; boundary=B", good.left(good.size() - 10)}, // truncated
        {"multipart/form-data; boundary=B", "--B\r\nindex 0\r\n\r\nx\r\n--B--"},
        {"multipart/form-data", good},
        {"application/octet-stream", good},
        {"multipart/form-data; boundary=C", good},
    };
    for (const auto &[type, body] : cases) {
        const HttpResult result =
            send("POST", QStringLiteral("/file/upload"), body, {{"auth_code", kCode}, {"Content-Type", type}});
        EXPECT_EQ(result.status, 500) << type.toStdString();
    }
    EXPECT_EQ(dataFiles(), before);
    // The same body complete is written.
    EXPECT_TRUE(opened(send("POST", QStringLiteral("/file/upload"), good,
                            {{"auth_code", kCode}, {"Content-Type", "multipart/form-data; boundary=\"B\""}}))
                    .success);
    // The line break before the closing boundary belongs to the delimiter, so it must not appear
    // in the file.
    EXPECT_EQ(readData(QStringLiteral("uploads/n1/t.txt")), "data");
}

TEST_F(Uploads, RemovalIsConfinedToOneNoteFolder) {
    writeDataFile(QStringLiteral("note.db"), "database");
    writeDataFile(QStringLiteral("uploads/n1/a.txt"), "a");
    writeDataFile(QStringLiteral("uploads/n1/b.txt"), "b");
    writeDataFile(QStringLiteral("uploads/n2/c.txt"), "c");
    const QStringList before = dataFiles();
    const auto remove = [&](const QString &path, const QString &file, const QString &basePath) {
        return post(QStringLiteral("/file/remove"),
                    sealed(QJsonObject{{"path", path}, {"file", file}, {"basePath", basePath}}));
    };
    // An empty file name stands for the whole folder, so a wrong path beside it would reach far:
    // an empty path would mean uploads itself, and "n1/.." leads to the same place. With "." as
    // base the target would lie outside uploads.
    const QList<std::tuple<QString, QString, QString>> refused = {
        {"", "", ""}, {"", "", "uploads"}, {"..", "", "uploads"}, {"n1", "..", "uploads"},
        {"n1", "../../note.db", "uploads"}, {"n1", "", ""}, {"n1", "a.txt", "."}, {"n1/..", "", "uploads"},
    };
    for (const auto &[path, file, basePath] : refused)
        EXPECT_EQ(remove(path, file, basePath).status, 500) << path.toStdString() << "|" << file.toStdString();
    // The file is a number instead of a string and basePath is absent; the request must be
    // refused, not read as an empty name that removes the folder.
    EXPECT_EQ(post(QStringLiteral("/file/remove"), sealed(QJsonObject{{"path", "n1"}, {"file", 1}})).status, 500);
    EXPECT_EQ(dataFiles(), before);

    EXPECT_TRUE(opened(remove(QStringLiteral("n1"), QStringLiteral("a.txt"), QStringLiteral("uploads"))).success);
    EXPECT_FALSE(QFile::exists(dataPath(QStringLiteral("uploads/n1/a.txt"))));
    // b.txt is still in the folder at this point, so this shows that an empty file name removes a
    // folder with its content.
    EXPECT_TRUE(opened(remove(QStringLiteral("n1"), QString(), QStringLiteral("uploads"))).success);
    EXPECT_FALSE(QFile::exists(dataPath(QStringLiteral("uploads/n1"))));
    // The neighbouring note's folder and the database beside uploads must outlive both accepted
    // removals.
    EXPECT_TRUE(QFile::exists(dataPath(QStringLiteral("uploads/n2/c.txt"))));
    EXPECT_TRUE(QFile::exists(dataPath(QStringLiteral("note.db"))));
}

TEST_F(Uploads, OversizeRequestsAreRefusedBeforeTheirBody) {
    // The bounds are set before start() so that the server under test runs with them.
    limits.maxBodyBytes = 1024;
    limits.maxHeaderBytes = 2048;
    start();
    const QStringList before = dataFiles();
    // 4096 bytes are four times the body bound, and the filler header of the same size is twice
    // the header bound. The second request has an empty body, so only its head can cause the
    // refusal.
    const QByteArray big(4096, 'x');
    const HttpResult body = send("POST", QStringLiteral("/file/upload"), big,
                                 {{"auth_code", kCode}, {"Content-Type", "multipart/form-data; boundary=B"}});
    EXPECT_EQ(body.status, 413);
    const HttpResult header = send("POST", QStringLiteral("/info"), {}, {{"X-Filler", QByteArray(4096, 'y')}});
    EXPECT_EQ(header.status, 413);
    EXPECT_EQ(dataFiles(), before);

    // A raw client announcing a huge body gets 413 at once, before sending any of it.
    QTcpSocket raw;
    raw.connectToHost(QHostAddress::LocalHost, server->boundPort());
    ASSERT_TRUE(raw.waitForConnected(3000));
    // The announced length does not fit in 32 bits, so a narrowed value could slip under the
    // bound. No body follows, which means the answer can rest on the head alone.
    raw.write("POST /file/upload HTTP/1.1\r\nHost: x\r\nauth_code: " + kCode + "\r\nContent-Length: 99999999999\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return raw.bytesAvailable() > 0; }));
    EXPECT_TRUE(raw.readAll().startsWith("HTTP/1.1 413 "));

    // Requests within the bounds still work on the same server.
    EXPECT_EQ(post(QStringLiteral("/info"), {}).body, "note 1.0");
}

TEST_F(Uploads, MalformedHeadsAndIdleConnectionsAreClosed) {
    // Both timeouts are far below the 3000 ms the test waits, so a connection that stays open
    // fails the test instead of passing late.
    limits.idleTimeoutMs = 200;
    limits.headTimeoutMs = 200;
    start();
    // Each head is complete, ending in an empty line, so it is judged on its content: no valid
    // request line, another protocol version, a chunked body and a negative length.
    const QList<QByteArray> heads = {"GARBAGE\r\n\r\n", "GET / HTTP/2.0\r\n\r\n",
                                     "POST /info HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
                                     "POST /info HTTP/1.1\r\nContent-Length: -1\r\n\r\n"};
    for (const QByteArray &head : heads) {
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, server->boundPort());
        ASSERT_TRUE(raw.waitForConnected(3000));
        raw.write(head);
        ASSERT_TRUE(waitUntil([&] { return raw.state() == QAbstractSocket::UnconnectedState; }, 3000))
            << head.toStdString();
        // Bytes received before the disconnection remain readable from the socket. The prefix
        // accepts any 4xx status, since the cases need not share one.
        EXPECT_TRUE(raw.readAll().startsWith("HTTP/1.1 4")) << head.toStdString();
    }
    // A client that sends half a head and then nothing is dropped at the head's deadline.
    QTcpSocket idle;
    idle.connectToHost(QHostAddress::LocalHost, server->boundPort());
    ASSERT_TRUE(idle.waitForConnected(3000));
    idle.write("POST /info HTTP/1.1\r\nHo");
    EXPECT_TRUE(waitUntil([&] { return idle.state() == QAbstractSocket::UnconnectedState; }, 3000));
}

} // namespace
