/*
 * Turns the machine's network interfaces into addresses and URLs for other devices.
 * listAccessAddresses() gets the interfaces from the replaceable lister, or from
 * platformInterfaces() when none is set, and passes them to filterAccessAddresses(), which itself
 * asks nothing of the system; accessUrls() formats such a list with a port. The lister is one
 * value for the whole process.
 */
#include "service/addresses.h"

#include "data/app_exception.h"

#include <QNetworkInterface>

namespace brevane {

namespace {

InterfaceLister &lister() {
    static InterfaceLister fn;
    return fn;
}

QList<InterfaceAddresses> platformInterfaces() {
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    if (interfaces.isEmpty())
        throw AppException(QStringLiteral("the network interfaces could not be listed"));
    QList<InterfaceAddresses> out;
    for (const QNetworkInterface &interface : interfaces) {
        if (!interface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        InterfaceAddresses addresses;
        for (const QNetworkAddressEntry &entry : interface.addressEntries())
            addresses.append(entry.ip());
        out.append(addresses);
    }
    return out;
}

} // namespace

bool isPrivateIPv4(const QHostAddress &address) {
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    // The 12-bit prefix covers second octets 16 to 31: 172.31.x.x is private, 172.32.x.x is not.
    return address.isInSubnet(QHostAddress(QStringLiteral("10.0.0.0")), 8) ||
           address.isInSubnet(QHostAddress(QStringLiteral("172.16.0.0")), 12) ||
           address.isInSubnet(QHostAddress(QStringLiteral("192.168.0.0")), 16);
}

QStringList filterAccessAddresses(const QList<InterfaceAddresses> &interfaces) {
    QStringList result;
    for (const InterfaceAddresses &addresses : interfaces) {
        // Set by public IPv4 addresses too, although only private ones are listed: an interface
        // with just a public one can still contribute its IPv6 address.
        bool anyV4 = false;
        QStringList v4;
        QList<QHostAddress> v6;
        for (const QHostAddress &address : addresses) {
            if (address.isLoopback() || address.isLinkLocal())
                continue;
            if (address.protocol() == QAbstractSocket::IPv4Protocol) {
                anyV4 = true;
                if (isPrivateIPv4(address))
                    v4.append(address.toString());
            }
            else if (address.protocol() == QAbstractSocket::IPv6Protocol)
                v6.append(address);
        }
        // IPv6 is chosen after the whole interface has been read, because an IPv4 address may come
        // later in its list.
        QString taken;
        if (anyV4) {
            for (const QHostAddress &address : v6) {
                // What follows the % is the scope, which has a meaning on this machine only.
                const QString text = address.toString().section(QLatin1Char('%'), 0, 0);
                if (text.startsWith(QLatin1String("fd")) || text.endsWith(QLatin1String("::1")))
                    continue;
                taken = text;
                break;
            }
        }
        result.append(v4);
        if (!taken.isEmpty())
            result.append(taken);
    }
    return result;
}

void setInterfaceLister(InterfaceLister fn) { lister() = std::move(fn); }

QCoro::Task<QStringList> listAccessAddresses() {
    const QList<InterfaceAddresses> interfaces = lister() ? lister()() : platformInterfaces();
    co_return filterAccessAddresses(interfaces);
}

QStringList accessUrls(const QStringList &addresses, int port) {
    QStringList urls;
    for (const QString &text : addresses) {
        QHostAddress address;
        if (!address.setAddress(text))
            continue;
        // Brackets keep the colons of an IPv6 address apart from the one before the port.
        if (address.protocol() == QAbstractSocket::IPv6Protocol)
            urls.append(QStringLiteral("http://[%1]:%2").arg(text).arg(port));
        else
            urls.append(QStringLiteral("http://%1:%2").arg(text).arg(port));
    }
    return urls;
}

} // namespace brevane
