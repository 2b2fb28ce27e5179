#include "service/ddns.h"

#include "data/app_exception.h"
#include "data/records.h"

#include <QDateTime>
#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace brevane {

namespace {

const QString kProviderAliyun = QStringLiteral("aliyun");

bool isUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

std::pair<QString, QString> freshStamp() {
    return {newBase24Id(), QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"))};
}

} // namespace

QString dnsPercentEncode(const QString &text) {
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        if (isUnreserved(c)) {
            out.append(QLatin1Char(c));
        } else {
            const auto b = static_cast<unsigned char>(c);
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(hex[b >> 4]));
            out.append(QLatin1Char(hex[b & 0xF]));
        }
    }
    return out;
}

QString signDnsRequest(const QString &secret, const QMap<QString, QString> &parameters) {
    QStringList pairs;
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it)
        pairs.append(dnsPercentEncode(it.key()) + QLatin1Char('=') + dnsPercentEncode(it.value()));
    const QString canonical = pairs.join(QLatin1Char('&'));
    const QString toSign = QStringLiteral("GET&") + dnsPercentEncode(QStringLiteral("/")) + QLatin1Char('&') +
                           dnsPercentEncode(canonical);
    const QByteArray mac = QMessageAuthenticationCode::hash(toSign.toUtf8(), (secret + QLatin1Char('&')).toUtf8(),
                                                            QCryptographicHash::Sha1);
    return QStringLiteral("Signature=") + dnsPercentEncode(QString::fromLatin1(mac.toBase64())) + QLatin1Char('&') +
           canonical;
}

QMap<QString, QString> dnsCommonParameters(const QString &nonce, const QString &timestamp) {
    return {
        {QStringLiteral("Format"), QStringLiteral("JSON")},
        {QStringLiteral("SignatureMethod"), QStringLiteral("HMAC-SHA1")},
        {QStringLiteral("SignatureNonce"), nonce},
        {QStringLiteral("SignatureVersion"), QStringLiteral("1.0")},
        {QStringLiteral("Timestamp"), timestamp},
        {QStringLiteral("Version"), QStringLiteral("2015-01-09")},
    };
}

DomainParts splitDomain(const QString &domain) {
    const qsizetype dot = domain.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return {domain, QString()};
    return {domain.left(dot), domain.mid(dot + 1)};
}

AliyunDnsClient::AliyunDnsClient(QString accessKeyId, QString accessSecret, QString endpoint,
                                 QNetworkAccessManager &network, int timeoutMs, CallStamp stamp)
    : m_accessKeyId(std::move(accessKeyId)), m_accessSecret(std::move(accessSecret)), m_endpoint(std::move(endpoint)),
      m_network(network), m_timeoutMs(timeoutMs), m_stamp(stamp ? std::move(stamp) : CallStamp(freshStamp)) {}

QString AliyunDnsClient::signedQuery(QMap<QString, QString> parameters) const {
    const auto [nonce, timestamp] = m_stamp();
    const QMap<QString, QString> common = dnsCommonParameters(nonce, timestamp);
    for (auto it = common.constBegin(); it != common.constEnd(); ++it)
        parameters.insert(it.key(), it.value());
    parameters.insert(QStringLiteral("AccessKeyId"), m_accessKeyId);
    return signDnsRequest(m_accessSecret, parameters);
}

QCoro::Task<void> AliyunDnsClient::deleteSubDomainRecords(QString domainName, QString rr) {
    QMap<QString, QString> parameters;
    parameters.insert(QStringLiteral("Action"), QStringLiteral("DeleteSubDomainRecords"));
    parameters.insert(QStringLiteral("DomainName"), domainName);
    parameters.insert(QStringLiteral("RR"), rr);
    co_await call(std::move(parameters));
}

QCoro::Task<void> AliyunDnsClient::addDnsRecord(QString domainName, QString rr, QString address) {
    const bool v6 = QHostAddress(address).protocol() == QAbstractSocket::IPv6Protocol;
    QMap<QString, QString> parameters;
    parameters.insert(QStringLiteral("Action"), QStringLiteral("AddDomainRecord"));
    parameters.insert(QStringLiteral("DomainName"), domainName);
    parameters.insert(QStringLiteral("RR"), rr);
    parameters.insert(QStringLiteral("Type"), v6 ? QStringLiteral("AAAA") : QStringLiteral("A"));
    parameters.insert(QStringLiteral("Value"), address);
    co_await call(std::move(parameters));
}

QCoro::Task<void> AliyunDnsClient::call(QMap<QString, QString> parameters) {
    const QString action = parameters.value(QStringLiteral("Action"));
    const QUrl url(m_endpoint + QStringLiteral("/?") + signedQuery(std::move(parameters)));
    if (!url.isValid() || url.scheme().isEmpty())
        throw AppException(QStringLiteral("%1: invalid DNS endpoint").arg(action));
    QNetworkRequest request(url);
    request.setTransferTimeout(m_timeoutMs);
    std::unique_ptr<QNetworkReply> reply(m_network.get(request));
    if (!reply->isFinished())
        co_await qCoro(reply.get()).waitForFinished();
    // The message names the call and the host only: the query holds the key and the signature.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw AppException(QStringLiteral("%1: no reply from %2").arg(action, url.host()));
    if (status.toInt() < 200 || status.toInt() > 299)
        throw AppException(QStringLiteral("%1: HTTP status %2 from %3").arg(action).arg(status.toInt()).arg(url.host()));
}

DdnsService::DdnsService(QObject *parent) : QObject(parent) {
    const QString configured = qEnvironmentVariable("BREVANE_DNS_ENDPOINT");
    m_endpoint = configured.isEmpty() ? kDefaultDnsApiEndpoint : configured;
}

QCoro::Task<void> DdnsService::bindDomain(QString accessKey, QString accessSecret, QString domain, QString provider,
                                          QStringList addresses) {
    if (provider != kProviderAliyun)
        co_return;
    // A test endpoint on this machine is never reached through a configured proxy.
    const QUrl endpoint(m_endpoint);
    m_network.setProxy(QHostAddress(endpoint.host()).isLoopback() ? QNetworkProxy(QNetworkProxy::NoProxy)
                                                                   : QNetworkProxy(QNetworkProxy::DefaultProxy));
    AliyunDnsClient client(std::move(accessKey), std::move(accessSecret), m_endpoint, m_network, m_timeoutMs);
    const DomainParts parts = splitDomain(domain);
    co_await client.deleteSubDomainRecords(parts.domainName, parts.rr);
    for (const QString &address : addresses)
        co_await client.addDnsRecord(parts.domainName, parts.rr, address);
}

} // namespace brevane
