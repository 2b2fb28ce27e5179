#pragma once

// Dynamic DNS: points the configured domain at this machine's access addresses through the DNS
// provider's RPC API (signature version 1.0). No widget code. The access key secret is only the
// signing key: it is never sent, and no error text carries it, the key or a signed query.

#include <QMap>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>

namespace brevane {

/// The provider's public API host.
inline const QString kDefaultDnsApiEndpoint = QStringLiteral("https://alidns.aliyuncs.com");

/// Time a DNS call may take before it fails (milliseconds).
inline constexpr int kDnsCallTimeoutMs = 10000;

/// Percent-encodes the UTF-8 bytes of text: A-Z, a-z, 0-9, "-", "_", ".", "~" stay, every other
/// byte becomes "%XX" (upper-case hexadecimal), so a space is "%20" and "*" is "%2A".
QString dnsPercentEncode(const QString &text);

/// The signed query: "Signature=" + the encoded Base64 HMAC-SHA1 (key secret + "&") of
/// "GET&%2F&" + the encoded canonical query, then "&" and the canonical query (the pairs sorted by
/// name, in UTF-16 code unit order).
QString signDnsRequest(const QString &secret, const QMap<QString, QString> &parameters);

/// The parameters every call carries, with the given nonce and time stamp.
QMap<QString, QString> dnsCommonParameters(const QString &nonce, const QString &timestamp);

/// The domain split at its first ".": the first label (RR) and the rest (DomainName, empty when
/// the domain has no ".").
struct DomainParts {
    QString rr;
    QString domainName;
};
DomainParts splitDomain(const QString &domain);

/// One binding's client of the provider's API.
class AliyunDnsClient {
public:
    /// Fresh nonce and time stamp of a call.
    using CallStamp = std::function<std::pair<QString, QString>()>;

    AliyunDnsClient(QString accessKeyId, QString accessSecret, QString endpoint, QNetworkAccessManager &network,
                    int timeoutMs = kDnsCallTimeoutMs, CallStamp stamp = {});

    /// Removes every record of the sub-domain. Throws AppException when the call fails.
    QCoro::Task<void> deleteSubDomainRecords(QString domainName, QString rr);
    /// Adds an A record (an AAAA record for an IPv6 address). Throws AppException when the call fails.
    QCoro::Task<void> addDnsRecord(QString domainName, QString rr, QString address);

    /// The full query of a call with its action's parameters (common ones and the key added).
    QString signedQuery(QMap<QString, QString> parameters) const;

private:
    QCoro::Task<void> call(QMap<QString, QString> parameters);

    QString m_accessKeyId;
    QString m_accessSecret;
    QString m_endpoint;
    QNetworkAccessManager &m_network;
    int m_timeoutMs;
    CallStamp m_stamp;
};

/// The dynamic-DNS service registered at start-up.
class DdnsService : public QObject {
    Q_OBJECT
public:
    /// The endpoint comes from the environment variable BREVANE_DNS_ENDPOINT, else the default host.
    explicit DdnsService(QObject *parent = nullptr);

    /// Base address (scheme and host) of the provider's API.
    QString endpoint() const { return m_endpoint; }
    void setEndpoint(const QString &endpoint) { m_endpoint = endpoint; }
    /// Time a call may take (milliseconds).
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    /// With provider "aliyun": deletes the sub-domain's records, then adds one record per address in
    /// order. Throws AppException at the first failing call (records already added stay). Other
    /// providers do nothing.
    QCoro::Task<void> bindDomain(QString accessKey, QString accessSecret, QString domain, QString provider,
                                 QStringList addresses);

private:
    QNetworkAccessManager m_network;
    QString m_endpoint;
    int m_timeoutMs = kDnsCallTimeoutMs;
};

} // namespace brevane
