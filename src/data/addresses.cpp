#include "data/addresses.h"

namespace brevane {

namespace {
QString &baseAddressValue() {
    static QString value;
    return value;
}
QString &localBaseAddressValue() {
    static QString value;
    return value;
}
QString &nodeIdValue() {
    static QString value;
    return value;
}
} // namespace

QString baseAddress() { return baseAddressValue(); }
void setBaseAddress(const QString &address) { baseAddressValue() = address; }

QString localBaseAddress() { return localBaseAddressValue(); }
void setLocalBaseAddress(const QString &address) { localBaseAddressValue() = address; }

QString currentNodeId() { return nodeIdValue(); }
void setCurrentNodeId(const QString &nodeId) { nodeIdValue() = nodeId; }

} // namespace brevane
