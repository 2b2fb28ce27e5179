#pragma once

// Inside LocalServer: the cascade, the pipeline and the routes, and the WebSocket push.

#include "service/http_message.h"
#include "service/local_server.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QWebSocket>

namespace brevane {

struct StoreCommit;

class LocalServer::Impl {
public:
    explicit Impl(LocalServer *owner) : q(owner) {}

    /// The whole cascade of one request: data files, then the pipeline.
    QCoro::Task<HttpReply> serve(HttpRequest request);
    /// Refuses an upgrade request of "/ws" without the right code (404 "not found").
    std::optional<HttpReply> gateUpgrade(const HttpRequest &request) const;
    /// The largest body a request may have, judged from its head: a route that needs the code and
    /// lacks it is answered from its head (HttpListener::kAnswerFromHead).
    qint64 bodyAllowance(const HttpRequest &head) const;

    void acceptSockets(HttpListener *listener);
    void pushCommit(const StoreCommit &commit);
    /// Sends text on a socket; a socket with more than the bound waiting unsent is dropped.
    void sendTo(QWebSocket *socket, const QString &text);

    LocalServer *q;
    /// The data root of the running server, fixed at its start.
    QString root;
    QList<QPointer<QWebSocket>> sockets;
    QHash<QWebSocket *, QString> socketOrigins;
    QMetaObject::Connection hubConnection;

private:
    std::optional<HttpReply> serveDataFiles(const HttpRequest &request) const;
    /// The request log, then corsMiddleware, activityMiddleware and the routes.
    QCoro::Task<HttpReply> pipeline(HttpRequest request);
    QCoro::Task<HttpReply> corsMiddleware(HttpRequest request);
    QCoro::Task<HttpReply> activityMiddleware(HttpRequest request);
    QCoro::Task<HttpReply> route(HttpRequest request, QStringList segments);
    HttpReply handleInfo() const;
    HttpReply handleAuth(const HttpRequest &request) const;
    QCoro::Task<HttpReply> handleUpload(HttpRequest request);
    QCoro::Task<HttpReply> handleRemove(HttpRequest request);
    QCoro::Task<HttpReply> handleMigrate(HttpRequest request);
    QCoro::Task<HttpReply> handleStoreCall(HttpRequest request, QStringList segments);
    HttpReply serveWebUi(const HttpRequest &request, const QByteArray &path) const;
};

/// The console line of one request that reached the pipeline.
QString requestLogLine(const QDateTime &start, qint64 elapsedNs, const QByteArray &method, const QByteArray &path,
                       int status);
/// The console text of a request that failed.
QString requestErrorLog(const QDateTime &start, qint64 elapsedNs, const QByteArray &method, const QByteArray &path,
                        const QString &error);
/// The folder root/uploads/noteId when base is "uploads" and noteId a safe segment, and neither
/// it nor any existing part of it leads outside root (through a link); none otherwise.
std::optional<QString> confinedUploadFolder(const QString &root, const QString &base, const QString &noteId);
/// The content type of a file name by its extension; none when unknown.
std::optional<QByteArray> contentTypeOf(const QString &fileName);

} // namespace brevane
