#pragma once

// The addresses under which other devices reach this machine's service: the LAN IPv4 addresses and
// at most one public IPv6 address per network interface. No widget code.

#include <QHostAddress>
#include <QList>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>

namespace brevane {

/// The addresses of one network interface, in the platform's order.
using InterfaceAddresses = QList<QHostAddress>;

/// True for an IPv4 address of a private network: 10/8, 172.16/12 or 192.168/16.
bool isPrivateIPv4(const QHostAddress &address);

/// The access addresses of the given interfaces, in interface order. Loopback and link-local
/// addresses are ignored. Per interface: its private IPv4 addresses (isPrivateIPv4) in order, then
/// the first IPv6 address (text cut at "%") that does not start with "fd" and does not end with
/// "::1", taken only when the interface has at least one IPv4 address.
QStringList filterAccessAddresses(const QList<InterfaceAddresses> &interfaces);

/// Lists the interfaces of the machine; throws AppException when the platform cannot list them.
using InterfaceLister = std::function<QList<InterfaceAddresses>()>;

/// Replaces the interface listing (tests); an empty function restores the platform's.
void setInterfaceLister(InterfaceLister lister);

/// filterAccessAddresses over the machine's interfaces that are up. Throws AppException when the
/// interfaces cannot be listed.
QCoro::Task<QStringList> listAccessAddresses();

/// "http://" + address + ":" + port for an IPv4 address, "http://[" + address + "]:" + port for
/// an IPv6 address; texts that are not IP addresses are skipped.
QStringList accessUrls(const QStringList &addresses, int port);

} // namespace brevane
