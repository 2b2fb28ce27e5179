#pragma once

#include <QString>
#include <cstdint>
#include <variant>

namespace brevane {

/// A key of a box: an unsigned 32-bit integer or a text. The ordering is the box's key order:
/// every integer key before every text key, integers ascending, texts by UTF-16 code units.
using BoxKey = std::variant<std::uint32_t, QString>;

/// Percent-encodes each "|"-separated part of `key` as a URI component (upper-case hex; letters,
/// digits and - _ . ! ~ * ' ( ) stay) and joins the parts with "|" again.
QString normaliseKey(const QString &key);

/// A key as text for messages: the number or the text itself.
QString boxKeyText(const BoxKey &key);

} // namespace brevane
