#pragma once

// A LocalServer on 127.0.0.1 (free port, password "123456") over a temporary data root and asset
// folder, with a blocking HTTP client and WebSocket helpers for the tests.

#include "data/api_response.h"
#include "data/store_hub.h"
#include "service/local_server.h"

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace brevane::test {

inline const QString kPassword = QStringLiteral("123456");
inline const QByteArray kCode = "e10adc3949ba59abbe56e057f20f883e";

struct HttpResult {
    int status = 0;
    QByteArray body;
    QHash<QByteArray, QByteArray> headers; // lower-case names
    bool failed = false;
};

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Starts the server with that password (stopping a running one).
    void start(const QString &password = kPassword);
    QString base() const;

    HttpResult send(const QByteArray &method, const QString &path, const QByteArray &body = {},
                    const QList<QPair<QByteArray, QByteArray>> &headers = {});
    /// POST with the auth code header (or without it when code is empty).
    HttpResult post(const QString &path, const QByteArray &body, const QByteArray &code = kCode);
    /// The encrypted body of a JSON value under this client's address.
    QByteArray sealed(const QJsonValue &value) const;
    /// The decrypted reply envelope; fails the test when it does not decrypt.
    ApiResponse opened(const HttpResult &result) const;

    /// Every file below the data root, relative, sorted.
    QStringList dataFiles() const;
    QString dataPath(const QString &relative) const;
    void writeDataFile(const QString &relative, const QByteArray &bytes);

    /// Bounds of the next start().
    ServerLimits limits;
    QTemporaryDir dataDir;
    QTemporaryDir assetDir;
    std::unique_ptr<StoreHub> hub;
    std::unique_ptr<LocalServer> server;
    QStringList console;
    QStringList events;
    std::unique_ptr<QNetworkAccessManager> nam;
};

/// Waits (running the event loop) until done() is true or the time is up.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000);

} // namespace brevane::test
