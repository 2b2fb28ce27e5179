/*
 * Percent-encodes text keys part by part and renders keys as text for messages.
 */
#include "data/box_key.h"

#include <QStringList>

namespace brevane {

QString normaliseKey(const QString &key) {
    // Apply this once per key, as "%" is encoded too: "a b" becomes "a%20b", and then "a%2520b".
    QStringList parts = key.split(QLatin1Char('|'));
    for (QString &part : parts)
        part = QString::fromLatin1(part.toUtf8().toPercentEncoding(QByteArrayLiteral("!*'()")));
    return parts.join(QLatin1Char('|'));
}

QString boxKeyText(const BoxKey &key) {
    if (const auto *number = std::get_if<std::uint32_t>(&key))
        return QString::number(*number);
    return std::get<QString>(key);
}

} // namespace brevane
