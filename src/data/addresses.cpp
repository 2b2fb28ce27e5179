#include "data/addresses.h"

#include "data/app_exception.h"
#include "data/records.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

namespace brevane {

namespace {
struct AddressState {
    QString baseAddress;
    QString localBaseAddress;
    QString nodeId;
    bool ready = false;
    std::function<std::optional<QString>()> hostChannel;
};

AddressState &state() {
    static AddressState value;
    return value;
}
} // namespace

QString baseAddress() { return state().baseAddress; }
void setBaseAddress(const QString &address) { state().baseAddress = address; }

QString localBaseAddress() { return state().localBaseAddress; }
void setLocalBaseAddress(const QString &address) { state().localBaseAddress = address; }

QString currentNodeId() { return state().nodeId; }
void setCurrentNodeId(const QString &nodeId) { state().nodeId = nodeId; }

bool addressesReady() { return state().ready; }

QString dataFolder() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        throw AppException(QStringLiteral("找不到应用数据目录"));
    if (!QDir().mkpath(folder))
        throw AppException(QStringLiteral("无法创建应用数据目录：") + QDir::toNativeSeparators(folder));
    // The folder holds the database and attachments: keep it private to the user.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return QDir::cleanPath(folder);
}

QString supportFolderAddress() { return QUrl::fromLocalFile(dataFolder()).toString(); }

QString localPathOfAddress(const QString &address) {
    const QUrl url(address);
    if (!url.isLocalFile())
        return QString();
    return QDir::cleanPath(url.toLocalFile());
}

std::optional<QString> hostBaseUri(const QStringList &arguments) {
    static const QString option = QStringLiteral("--base-uri");
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        QString value;
        if (arg == option && i + 1 < arguments.size())
            value = arguments.at(i + 1);
        else if (arg.startsWith(option + QLatin1Char('=')))
            value = arg.mid(option.size() + 1);
        else
            continue;
        if (!value.isEmpty())
            return value;
    }
    const QString env = qEnvironmentVariable("BREVANE_BASE_URI");
    if (!env.isEmpty())
        return env;
    return std::nullopt;
}

QString addressOrigin(const QString &address) {
    QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    url.setUserInfo(QString());
    return url.scheme().toLower() + QStringLiteral("://") + url.authority(QUrl::FullyEncoded);
}

void setHostChannel(std::function<std::optional<QString>()> channel) { state().hostChannel = std::move(channel); }

QString queryBaseAddress() {
    std::optional<QString> answer;
    try {
        if (state().hostChannel)
            answer = state().hostChannel();
        else
            answer = hostBaseUri(QCoreApplication::arguments());
    } catch (...) {
        answer.reset(); // a failing channel counts as no answer
    }
    if (!answer || answer->isEmpty())
        return supportFolderAddress();
    const QString given = answer->trimmed();
    const QString scheme = given.section(QLatin1Char(':'), 0, 0).toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        const QString origin = addressOrigin(given);
        if (!origin.isEmpty())
            return origin;
    }
    return *answer;
}

void initAddresses(const std::optional<QString> &address) {
    AddressState &s = state();
    if (!s.ready) {
        s.nodeId = newBase24Id();
        s.baseAddress = address ? *address : queryBaseAddress();
        s.localBaseAddress = supportFolderAddress();
        s.ready = true;
        return;
    }
    s.baseAddress = address ? *address : queryBaseAddress();
}

void resetAddressesForTest() {
    auto channel = std::move(state().hostChannel);
    state() = AddressState{};
    state().hostChannel = std::move(channel);
}

} // namespace brevane
