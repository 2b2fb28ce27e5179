/*
 * Checks the way from a machine's network interfaces to signed DNS calls: which addresses are
 * offered, how they become URLs, how a request is encoded and signed, and which calls a binding
 * sends in which order. The address and signature tests use fixed inputs, nonces and times, so
 * their results can be compared exactly. The binding tests run the service against a local
 * endpoint that records queries or one that stays silent, and set that endpoint before they bind.
 * The interface lister is shared state, which the listing test replaces and clears again.
 */
#include "data/app_exception.h"
#include "service/addresses.h"
#include "service/ddns.h"

#include "service/dns_test_support.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace brevane;
using namespace brevane::test;

namespace {

// An interface's addresses from their texts.
InterfaceAddresses iface(const QStringList &texts) {
    // The order of the texts is kept, which matters because the filter picks the first suitable
    // IPv6 address.
    InterfaceAddresses out;
    for (const QString &t : texts)
        out.append(QHostAddress(t));
    return out;
}

} // namespace

TEST(AccessAddresses, FilterTable) {
    struct Case {
        const char *name;
        // One inner list per interface, since whether an IPv6 address is offered depends on what
        // else the same interface has.
        QList<InterfaceAddresses> interfaces;
        QStringList expected;
    };
    const QList<Case> cases{
        {"lan v4 and a global v6", {iface({"192.168.1.5", "2408:8207:1234::5"})}, {"192.168.1.5", "2408:8207:1234::5"}},
        {"10.x and its v6", {iface({"10.0.0.5", "2408:8207:1234::5"})}, {"10.0.0.5", "2408:8207:1234::5"}},
        {"a public v4 is not offered, its v6 is", {iface({"8.8.4.4", "2408::3"})}, {"2408::3"}},
        {"v6 only contributes nothing", {iface({"2408:8207:1234::5", "2001:db8::7"})}, {}},
        {"only the first global v6", {iface({"192.168.0.2", "2408::1:2", "2001:db8::7"})}, {"192.168.0.2", "2408::1:2"}},
        {"fd is skipped, the next is taken", {iface({"192.168.0.2", "fd00::1:2", "2408::9"})}, {"192.168.0.2", "2408::9"}},
        {"ending ::1 is skipped", {iface({"192.168.0.2", "2408::1", "2408::2"})}, {"192.168.0.2", "2408::2"}},
        {"loopback and link-local ignored",
         {iface({"127.0.0.1", "::1", "fe80::1", "169.254.3.4"}), iface({"192.168.9.9", "fe80::2"})},
         {"192.168.9.9"}},
        {"every private v4 in order, the public and shared ones left out",
         {iface({"192.168.2.1", "172.16.0.1", "172.15.255.1", "172.31.9.9", "172.32.0.1", "10.9.8.7", "100.64.0.1",
                 "11.0.0.1", "192.169.0.1", "192.168.3.1"})},
         {"192.168.2.1", "172.16.0.1", "172.31.9.9", "10.9.8.7", "192.168.3.1"}},
        {"interfaces in platform order",
         {iface({"192.168.7.7"}), iface({"10.1.1.1", "2408::8"}), iface({})},
         {"192.168.7.7", "10.1.1.1", "2408::8"}},
        {"no interfaces", {}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(filterAccessAddresses(c.interfaces), c.expected) << c.name;
}

TEST(AccessAddresses, ScopedTextIsCutAtPercent) {
    QHostAddress scoped(QStringLiteral("2408::5"));
    scoped.setScopeId(QStringLiteral("eth0"));
    // If the text had no percent sign there would be nothing to cut, and the check below would
    // pass without testing the cut.
    ASSERT_TRUE(scoped.toString().contains(QLatin1Char('%')));
    // The public IPv4 address is there so that the interface may contribute its IPv6 address at
    // all.
    EXPECT_EQ(filterAccessAddresses({{QHostAddress(QStringLiteral("8.8.8.8")), scoped}}),
              QStringList{QStringLiteral("2408::5")});
}

TEST(AccessAddresses, UrlsAndListingFailure) {
    // An IPv6 address needs brackets in a URL to keep its colons apart from the port. A text that
    // is no address is dropped without an error.
    EXPECT_EQ(accessUrls({"192.168.1.5", "2408::5", "not an address"}, 7760),
              (QStringList{"http://192.168.1.5:7760", "http://[2408::5]:7760"}));

    // The return type is spelled out because a lambda that just throws would otherwise return
    // void.
    setInterfaceLister([]() -> QList<InterfaceAddresses> { throw AppException(QStringLiteral("no permission")); });
    EXPECT_THROW(awaitTask(listAccessAddresses()), AppException);
    setInterfaceLister([] { return QList<InterfaceAddresses>{iface({"192.168.4.4"})}; });
    EXPECT_EQ(awaitTask(listAccessAddresses()), QStringList{"192.168.4.4"});
    // An empty function replaces the lambda, so later tests do not get this one's list.
    setInterfaceLister({});
}

TEST(DnsSignature, PercentEncoding) {
    // Stricter than the encoding of web forms: a space becomes %20 and not +, * is encoded, and ~
    // is kept. Characters outside ASCII are encoded per UTF-8 byte, so 中 gives three groups.
    const QList<std::pair<QString, QString>> cases{
        {"a b", "a%20b"}, {"a*b", "a%2Ab"}, {"a~b", "a~b"},         {"中", "%E4%B8%AD"},
        {"a+b", "a%2Bb"}, {"x=y&z", "x%3Dy%26z"}, {"(!')", "%28%21%27%29"}, {"-_.", "-_."},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(dnsPercentEncode(in), out) << in.toStdString();
}

TEST(DnsSignature, KnownVectors) {
    // Time and nonce are fixed because both are among the signed parameters; current values would
    // give a different signature in every run.
    const QString ts = QStringLiteral("2026-03-07T08:00:00Z");
    auto params = [&](QMap<QString, QString> call) {
        // The call's own values are inserted over the common ones. QMap keeps its keys sorted,
        // which is the order in which the expected query lists them after Signature.
        QMap<QString, QString> p = dnsCommonParameters(QStringLiteral("1a2b3c"), ts);
        for (auto it = call.constBegin(); it != call.constEnd(); ++it)
            p.insert(it.key(), it.value());
        p.insert(QStringLiteral("AccessKeyId"), QStringLiteral("testid"));
        p.insert(QStringLiteral("DomainName"), QStringLiteral("example.com"));
        p.insert(QStringLiteral("RR"), QStringLiteral("www"));
        return p;
    };
    // The signature is Base64 and then percent-encoded: %2B, %2F and %3D are its +, / and =.
    EXPECT_EQ(signDnsRequest(QStringLiteral("testsecret"), params({{"Action", "DeleteSubDomainRecords"}})),
              QStringLiteral("Signature=y7aoo3p%2B9DkXAepXv7%2F1cyTgG8A%3D&AccessKeyId=testid&Action=DeleteSubDomainRecords"
                             "&DomainName=example.com&Format=JSON&RR=www&SignatureMethod=HMAC-SHA1"
                             "&SignatureNonce=1a2b3c&SignatureVersion=1.0&Timestamp=2026-03-07T08%3A00%3A00Z"
                             "&Version=2015-01-09"));
    // A change in a signed parameter changes the signature, so comparing the start of the query
    // covers the rest of it.
    const QString a = signDnsRequest(QStringLiteral("testsecret"),
                                     params({{"Action", "AddDomainRecord"}, {"Type", "A"}, {"Value", "192.168.1.5"}}));
    EXPECT_TRUE(a.startsWith(QStringLiteral("Signature=eq9ZAnhs37GgXZNl6eg0UrGtOk4%3D&"))) << a.toStdString();
    const QString aaaa = signDnsRequest(
        QStringLiteral("testsecret"), params({{"Action", "AddDomainRecord"}, {"Type", "AAAA"}, {"Value", "2408:8207:1234::5"}}));
    EXPECT_TRUE(aaaa.startsWith(QStringLiteral("Signature=6e57pPlecHvfMOFChmnd5rnvjnw%3D&"))) << aaaa.toStdString();
    EXPECT_TRUE(aaaa.contains(QStringLiteral("&Value=2408%3A8207%3A1234%3A%3A5"))) << aaaa.toStdString();

    // The provider's published example (DescribeRegions).
    QMap<QString, QString> regions = dnsCommonParameters(QStringLiteral("3ee8c1b8-83d3-44af-a94f-4e0ad82fd6cf"),
                                                         QStringLiteral("2016-02-23T12:46:24Z"));
    // insert replaces a value that dnsCommonParameters has already set: 2015-01-09 here, and JSON
    // for Format further down.
    regions.insert(QStringLiteral("Version"), QStringLiteral("2014-05-26"));
    regions.insert(QStringLiteral("Action"), QStringLiteral("DescribeRegions"));
    regions.insert(QStringLiteral("AccessKeyId"), QStringLiteral("testid"));
    regions.insert(QStringLiteral("Format"), QStringLiteral("XML"));
    EXPECT_TRUE(signDnsRequest(QStringLiteral("testsecret"), regions)
                    .startsWith(QStringLiteral("Signature=OLeaidS1JvxuMvnyHOwuJ%2BuX5qY%3D&")));
}

TEST(DnsSignature, DomainSplit) {
    // The split is at the first dot: a.b.example.com leaves b.example.com as the domain name. By
    // the same rule example.com leaves com, and localhost, with no dot, leaves an empty one.
    EXPECT_EQ(splitDomain(QStringLiteral("www.example.com")).rr, QStringLiteral("www"));
    EXPECT_EQ(splitDomain(QStringLiteral("www.example.com")).domainName, QStringLiteral("example.com"));
    EXPECT_EQ(splitDomain(QStringLiteral("a.b.example.com")).domainName, QStringLiteral("b.example.com"));
    EXPECT_EQ(splitDomain(QStringLiteral("example.com")).domainName, QStringLiteral("com"));
    EXPECT_EQ(splitDomain(QStringLiteral("localhost")).domainName, QString());
}

TEST(DdnsBind, CallsInOrderAgainstFakeEndpoint) {
    FakeDnsApi api;
    ASSERT_NE(api.port, 0);
    DdnsService service;
    service.setEndpoint(api.endpoint());
    awaitTask(service.bindDomain(QStringLiteral("key-id"), QStringLiteral("top secret"), QStringLiteral("home.example.com"),
                                 QStringLiteral("aliyun"), {QStringLiteral("192.168.1.5"), QStringLiteral("2408::5")}));
    // One delete and one add per address make three. This is an ASSERT because the indexes below
    // need all three queries.
    ASSERT_EQ(api.queries.size(), 3);
    EXPECT_EQ(api.param(0, "Action"), "DeleteSubDomainRecords");
    EXPECT_EQ(api.param(1, "Action"), "AddDomainRecord");
    EXPECT_EQ(api.param(1, "Type"), "A");
    EXPECT_EQ(api.param(1, "Value"), "192.168.1.5");
    // The record type follows from the address: IPv4 gives A and IPv6 gives AAAA.
    EXPECT_EQ(api.param(2, "Type"), "AAAA");
    EXPECT_EQ(api.param(2, "Value"), "2408::5");
    for (int i = 0; i < 3; ++i) {
        const QString q = api.queries[i];
        EXPECT_TRUE(q.startsWith(QStringLiteral("Signature="))) << q.toStdString();
        EXPECT_TRUE(q.contains(QStringLiteral("&AccessKeyId=key-id&Action="))) << q.toStdString();
        EXPECT_TRUE(q.endsWith(QStringLiteral("&Version=2015-01-09"))) << q.toStdString();
        // The space in the secret would be percent-encoded in a query, so the search is for the
        // word after it, which would show up either way.
        EXPECT_FALSE(q.contains(QStringLiteral("secret"))) << "the secret is never sent";
        EXPECT_EQ(api.param(i, "DomainName"), "example.com");
        EXPECT_EQ(api.param(i, "RR"), "home");
        EXPECT_EQ(api.param(i, "SignatureVersion"), "1.0");
    }
    // Two calls of one binding must not share a nonce.
    EXPECT_NE(api.param(0, "SignatureNonce"), api.param(1, "SignatureNonce"));
}

TEST(DdnsBind, EmptyListOtherProviderAndFailure) {
    FakeDnsApi api;
    DdnsService service;
    service.setEndpoint(api.endpoint());
    // With no addresses the delete still goes out and no add follows it.
    awaitTask(service.bindDomain("k", "s", "a.example.com", "aliyun", {}));
    EXPECT_EQ(api.queries.size(), 1);
    EXPECT_EQ(api.param(0, "Action"), "DeleteSubDomainRecords");

    awaitTask(service.bindDomain("k", "s", "a.example.com", "other", {"192.168.1.5"}));
    // The 1 is the query of the binding above, as the list has not been cleared yet.
    EXPECT_EQ(api.queries.size(), 1) << "only the provider aliyun is called";

    api.queries.clear();
    api.failAt = 1;
    try {
        awaitTask(service.bindDomain("key-id", "top secret", "a.example.com", "aliyun",
                                     {"192.168.1.5", "192.168.1.6"}));
        FAIL() << "a 400 reply fails the binding";
    } catch (const AppException &e) {
        // The query of the failing call carries the key id and the signature, so a message that
        // quoted it would give them away.
        EXPECT_FALSE(e.message().contains(QStringLiteral("secret")));
        EXPECT_FALSE(e.message().contains(QStringLiteral("key-id")));
        EXPECT_FALSE(e.message().contains(QStringLiteral("Signature")));
    }
    EXPECT_EQ(api.queries.size(), 2) << "the sequence stops at the failing call";
}

TEST(DdnsBind, SilentEndpointTimesOut) {
    SilentEndpoint silent;
    DdnsService service;
    service.setEndpoint(silent.endpoint());
    // Far below the 5000 ms bound, which leaves room for a slow machine and still catches a
    // binding that ignores this setting and waits much longer.
    service.setTimeoutMs(300);
    QElapsedTimer timer;
    timer.start();
    EXPECT_THROW(awaitTask(service.bindDomain("k", "s", "a.example.com", "aliyun", {"192.168.1.5"})), AppException);
    EXPECT_LT(timer.elapsed(), 5000);
    // One held entry although the binding would need two calls: the timed-out delete ends it and
    // the add is not tried.
    EXPECT_EQ(silent.held.size(), 1);
}
