/*
 * Sends requests to a serving instance over HTTP and runs store actions in whichever mode is
 * active. callStore() narrows callStoreResult(), which awaits the hub's store worker in local mode
 * and otherwise posts through ApiClient::apiRequest(). That method builds the address and body,
 * waits under a connect timer, checks the status and only then decodes the reply by its ReplyKind.
 * One key address is used for both encrypting the body and decrypting the answer, so the two
 * directions stay in step.
 */
#include "data/api_client.h"

#include "data/addresses.h"
#include "data/app_exception.h"
#include "data/json_text.h"
#include "data/reply_once.h"
#include "data/store_hub.h"

#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <QtConcurrent/QtConcurrentRun>

#include <exception>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>

namespace brevane {

namespace {

// Replies longer than this (characters of the encrypted body) are decoded on a worker thread.
constexpr qsizetype kLargeReplyBytes = 256 * 1024;

// Uses deleteLater() because the coroutine may resume from inside one of the reply's own signals,
// where deleting it directly would pull the object from under the emitting code.
struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const {
        if (reply)
            reply->deleteLater();
    }
};

} // namespace

bool isRemoteMode() { return baseAddress().startsWith(QLatin1String("http")); }

// Each part is encoded before joining, so a slash inside a part cannot add a path level: the parts
// "a b" and "c/d" become "/a%20b/c%2Fd".
QString authorizedUrl(const QStringList &parts, const QString &authCode) {
    QStringList encoded;
    encoded.reserve(parts.size());
    for (const QString &part : parts)
        encoded.append(QString::fromLatin1(QUrl::toPercentEncoding(part)));
    return baseAddress() + QLatin1Char('/') + encoded.join(QLatin1Char('/')) + QStringLiteral("?auth_code=") +
           QString::fromLatin1(QUrl::toPercentEncoding(authCode));
}

ApiClient::ApiClient(QObject *parent) : QObject(parent) {
    // Peers are on the local network: never route them through a configured proxy.
    m_network.setProxy(QNetworkProxy::NoProxy);
}

ApiClient::~ApiClient() = default;

void ApiClient::setAuthCodeProvider(std::function<QString()> provider) { m_authCode = std::move(provider); }

QString ApiClient::authCode() const { return m_authCode ? m_authCode() : QString(); }

QString ApiClient::authorizedUrl(const QStringList &parts) const { return brevane::authorizedUrl(parts, authCode()); }

QCoro::Task<ApiReply> ApiClient::apiRequest(QString path, ApiRequestOptions options) {
    QString base = options.base;
    // In local mode the base stays empty, so a relative path ends up without a scheme and is
    // refused by the address check below.
    if (base.isEmpty()) {
        const QString current = baseAddress();
        base = current.startsWith(QLatin1String("http")) ? current : QString();
    }
    // The payload key is the address the request goes to, which is what the server sees as its origin.
    const QString keyAddress = options.base.isEmpty() ? baseAddress() : options.base;

    QByteArray body = options.body;
    // Encryption takes precedence: options.body is ignored here, and without encryption it is sent
    // only when there is no data. The encrypted text must fit Latin-1, since toLatin1() loses
    // other characters.
    if (options.encrypt) {
        const QString json = toJsonText(options.data.value_or(QJsonValue()));
        body = encryptPayload(keyAddress, json).toLatin1();
    } else if (options.data) {
        body = toJsonText(*options.data).toUtf8();
    }

    // Base and path are joined as they stand, so a relative path has to bring its own leading
    // slash.
    const QUrl url(path.startsWith(QLatin1String("http")) ? path : base + path);
    if (!url.isValid() || url.scheme().isEmpty())
        throw AppException(QStringLiteral("invalid request address: ") + url.toString());
    QNetworkRequest request(url);
    request.setRawHeader("auth_code", authCode().toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, options.contentType.isEmpty()
                                                              ? QByteArray("text/plain;charset=utf-8")
                                                              : options.contentType);

    // Owns the reply until it is reset or released below; each throw in between disposes of it
    // through the deleter. The raw pointer only borrows it.
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(m_network.post(request, body));
    QNetworkReply *raw = reply.get();

    // Connect time-out: cancelled once the request went out; there is no transfer time-out.
    auto timedOut = std::make_shared<bool>(false);
    // A child of the reply, so the timer cannot outlive it and fire on a deleted object.
    auto *timer = new QTimer(raw);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, raw, [raw, timedOut] {
        *timedOut = true;
        // abort() finishes the reply, which wakes the wait below. The flag is set first so that
        // the resumed code already sees it.
        raw->abort();
    });
    QObject::connect(raw, &QNetworkReply::requestSent, timer, &QTimer::stop);
    timer->start(kConnectTimeoutMs);

    if (options.kind == ReplyKind::Stream) {
        if (!raw->isFinished() && !raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            // Waits for whichever comes first: a connection that fails before any header arrives
            // announces itself only through finished.
            auto *ready = new ReplyOnce(raw, &QNetworkReply::metaDataChanged, &QNetworkReply::finished);
            co_await qCoro(ready, &ReplyOnce::fired);
            ready->deleteLater();
        }
    } else if (!raw->isFinished()) {
        co_await qCoro(raw).waitForFinished();
    }

    // Tested before the status, because an aborted reply usually has none and would be reported as
    // a general network error. The query is cut from the message, as it can carry the auth code.
    if (*timedOut)
        throw AppException(QStringLiteral("connect time-out: ") + url.toString(QUrl::RemoveQuery));
    const QVariant statusAttribute = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Without a status no HTTP answer arrived, so the network error is the best text. With one,
    // the status check below decides.
    if (!statusAttribute.isValid())
        throw AppException(raw->error() != QNetworkReply::NoError ? raw->errorString()
                                                                    : QStringLiteral("no reply from ") + url.host());
    const int status = statusAttribute.toInt();
    if (status < 200 || status > 299)
        throw AppException(QStringLiteral("HTTP status %1: %2").arg(status).arg(url.toString(QUrl::RemoveQuery)));

    ApiReply result;
    switch (options.kind) {
    case ReplyKind::Custom: {
        QString body = QString::fromLatin1(raw->readAll());
        QJsonValue json;
        // Latin-1 gives one character per byte, so this compares bytes: 262144 are still decoded
        // here, 262145 go to the worker.
        if (body.size() > kLargeReplyBytes) {
            // A large reply (a whole note) is decrypted and parsed beside the event loop; its
            // error is thrown here, as it stands. The reply, read out, goes first: the network
            // manager (and with it the reply) may be gone when the decoding ends.
            reply.reset();
            QFuture<std::pair<QJsonValue, std::exception_ptr>> decoding =
                QtConcurrent::run([keyAddress, body = std::move(body)]() -> std::pair<QJsonValue, std::exception_ptr> {
                    // The worker uses only its captured copies. Exceptions travel back as a value,
                    // which keeps their original type for the rethrow.
                    try {
                        return {parseJsonText(decryptPayload(keyAddress, body)), nullptr};
                    } catch (...) {
                        return {QJsonValue(), std::current_exception()};
                    }
                });
            // From here on raw must not be touched, since its reply was handed to deleteLater()
            // above.
            const std::pair<QJsonValue, std::exception_ptr> decoded = co_await decoding;
            if (decoded.second)
                std::rethrow_exception(decoded.second);
            json = decoded.first;
        } else {
            json = parseJsonText(decryptPayload(keyAddress, body));
        }
        if (!json.isObject())
            throw AppException(QStringLiteral("malformed reply: not a JSON object"));
        result.response = ApiResponse::fromJson(json.toObject());
        break;
    }
    case ReplyKind::Plain:
    case ReplyKind::Bytes:
        result.body = raw->readAll();
        break;
    case ReplyKind::Json:
        result.body = raw->readAll();
        result.json = parseJsonText(QString::fromUtf8(result.body));
        break;
    case ReplyKind::Stream:
        // The caller now owns the stream, so a timer still running must not abort it.
        timer->stop();
        result.stream = std::shared_ptr<QNetworkReply>(reply.release(), ReplyDeleter());
        break;
    }
    co_return result;
}

// The strings and params are taken by value because the coroutine can outlast the caller's
// arguments; hub and client are references and must live until the task ends.
QCoro::Task<StoreCallResult> callStoreResult(StoreHub &hub, ApiClient &client, QString name, QString action,
                                             QJsonValue params) {
    if (!isRemoteMode()) {
        // On the hub's store worker: the event loop never waits for SQLite.
        QCoro::Task<ApiResponse> run = hub.executeStoreAction(action, name, currentNodeId(), params);
        const ApiResponse response = co_await std::move(run);
        // Tested before the general failure so that callers can tell a store key that does not fit
        // from other errors.
        if (response.storeKeyError)
            throw StoreKeyError(response.message);
        if (!response.success)
            throw AppException(response.message);
        StoreCallResult result{true, response.data, QString()};
        result.skipped = response.skippedRows;
        co_return result;
    }

    StoreCallResult result;
    try {
        ApiRequestOptions options;
        options.data = params;
        // The three-argument arg() substitutes in one pass, so a "%2" inside the node id is not
        // replaced again.
        const ApiReply reply =
            co_await client.apiRequest(QStringLiteral("/api/%1/%2/%3").arg(currentNodeId(), name, action), options);
        if (reply.response.success) {
            result.ok = true;
            result.data = reply.response.data;
        } else if (reply.response.message == AppException::kAuthError) {
            throw AppException::authError();
        } else {
            result.error = reply.response.message;
        }
    } catch (const AppException &error) {
        // Auth errors, including the one thrown in the try block above, go on to the caller.
        // Others, such as a connect time-out, become the error text of a result with ok false.
        if (error.isAuthError())
            throw;
        result.error = error.message();
    } catch (const std::exception &error) {
        result.error = QString::fromUtf8(error.what());
    }
    co_return result;
}

// An empty optional means either a failed remote call or a success without data; a caller that
// must tell them apart needs callStoreResult(). Local failures still throw.
QCoro::Task<std::optional<QJsonValue>> callStore(StoreHub &hub, ApiClient &client, QString name, QString action,
                                                 QJsonValue params) {
    const StoreCallResult result =
        co_await callStoreResult(hub, client, std::move(name), std::move(action), std::move(params));
    if (!result.ok || result.data.isNull() || result.data.isUndefined())
        co_return std::nullopt;
    co_return result.data;
}

} // namespace brevane
