#pragma once

// Helpers of the service tests: running a task to its end, and a fake DNS API on loopback that
// records every query it is sent (or never answers).

#include "data/store_fixture.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

namespace brevane::test {

/// Runs a task to its end on the event loop and answers its value or rethrows its error.
template <typename T> T awaitTask(QCoro::Task<T> task) { return await(std::move(task)); }

inline void awaitTask(QCoro::Task<void> task) {
    await([](QCoro::Task<void> t) -> QCoro::Task<int> {
        co_await std::move(t);
        co_return 0;
    }(std::move(task)));
}

/// The provider's API on 127.0.0.1: answers every GET with status (200 unless set) and keeps the
/// raw queries in arrival order.
class FakeDnsApi {
public:
    FakeDnsApi() {
        server.route(QStringLiteral("/"), [this](const QHttpServerRequest &request) {
            queries.append(request.url().query(QUrl::FullyEncoded));
            const int s = failAt >= 0 && queries.size() - 1 == failAt ? 400 : 200;
            return QHttpServerResponse(QByteArray("{\"RequestId\":\"x\"}"),
                                       static_cast<QHttpServerResponse::StatusCode>(s));
        });
        port = server.listen(QHostAddress::LocalHost, 0);
    }
    QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }

    /// The value of a parameter of the n-th query (decoded).
    QString param(int n, const QString &name) const {
        return QUrlQuery(queries.value(n)).queryItemValue(name, QUrl::FullyDecoded);
    }

    QHttpServer server;
    quint16 port = 0;
    QStringList queries;
    /// Index of the query answered 400 (none when negative).
    int failAt = -1;
};

/// A TCP port on 127.0.0.1 that accepts connections and never answers.
class SilentEndpoint {
public:
    SilentEndpoint() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                held.append(socket);
        });
    }
    QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }

    QTcpServer server;
    QList<QTcpSocket *> held;
};

} // namespace brevane::test
