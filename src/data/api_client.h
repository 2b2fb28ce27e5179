#pragma once

#include "data/api_response.h"
#include "data/cipher.h"

#include <QByteArray>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;

namespace brevane {

class StoreHub;

/// True when baseAddress() begins with "http".
bool isRemoteMode();

/// baseAddress(), "/", the percent-encoded parts joined by "/", then "?auth_code=" and the code.
QString authorizedUrl(const QStringList &parts, const QString &authCode);

/// How apiRequest reads a reply.
enum class ReplyKind {
    Custom, ///< encrypted ApiResponse
    Plain,  ///< body as text
    Json,   ///< body parsed as JSON
    Bytes,  ///< body bytes
    Stream  ///< the reply itself, handed over once its headers arrived
};

/// Options of apiRequest.
struct ApiRequestOptions {
    /// Encrypt the JSON text of `data` with the payload key of baseAddress().
    bool encrypt = true;
    /// The value to send; nothing is sent as "null" when encrypting, as an empty body otherwise.
    std::optional<QJsonValue> data;
    /// A raw body, used instead of `data` when not encrypting.
    QByteArray body;
    /// Content type of the body; empty: "text/plain;charset=utf-8".
    QByteArray contentType;
    /// Base address; empty: baseAddress() when it begins with "http", else "".
    QString base;
    ReplyKind kind = ReplyKind::Custom;
};

/// What apiRequest answers, by kind.
struct ApiReply {
    ApiResponse response;                  ///< Custom
    QByteArray body;                       ///< Plain, Json, Bytes
    QJsonValue json;                       ///< Json
    std::shared_ptr<QNetworkReply> stream; ///< Stream

    QString text() const { return QString::fromUtf8(body); }
};

/// Connect time-out of every request; there is no transfer time-out.
inline constexpr int kConnectTimeoutMs = 2000;

/// The HTTP client of remote mode.
class ApiClient : public QObject {
    Q_OBJECT
public:
    explicit ApiClient(QObject *parent = nullptr);
    ~ApiClient() override;

    /// Where the auth code comes from (the auth code holder); empty code until set.
    void setAuthCodeProvider(std::function<QString()> provider);
    /// The auth code sent as "auth_code".
    QString authCode() const;

    /// POSTs to base + path (a path that begins with "http" is taken as the whole address) with the
    /// header "auth_code" and a 2-second connect time-out. Throws AppException on a connection failure,
    /// the time-out, a status outside 200-299 or a reply that does not decrypt or parse.
    QCoro::Task<ApiReply> apiRequest(QString path, ApiRequestOptions options = {});

    /// authorizedUrl() with this client's auth code.
    QString authorizedUrl(const QStringList &parts) const;

private:
    QNetworkAccessManager m_network;
    std::function<QString()> m_authCode;
};

/// Outcome of a store call: ok with its data, or failed with the error text.
struct StoreCallResult {
    bool ok = false;
    QJsonValue data;
    QString error;
    /// Local mode: rows a load skipped because they could not be read.
    int skipped = 0;
    /// The stored rows cannot be read with the store key (a StoreKeyError).
    bool storeKeyError = false;
};

/// Runs a store action in the running mode. Local mode: the hub runs it on its store worker and a
/// failure throws AppException (StoreKeyError when the store key does not fit). Remote mode: an HTTP call to the serving instance; "AuthError"
/// throws, every other failure answers ok false.
QCoro::Task<StoreCallResult> callStoreResult(StoreHub &hub, ApiClient &client, QString name, QString action,
                                             QJsonValue params);

/// callStoreResult() answering its data, or nothing when the data is null or the remote call failed.
QCoro::Task<std::optional<QJsonValue>> callStore(StoreHub &hub, ApiClient &client, QString name,
                                                 QString action, QJsonValue params);

} // namespace brevane
