#pragma once

#include <QJsonValue>
#include <QString>

namespace brevane {

/// The compact JSON text of any JSON value ("null", "\"text\"", "[1,2]", "{…}").
QString toJsonText(const QJsonValue &value);
/// Parses the JSON text of any value; throws AppException when it is not JSON.
QJsonValue parseJsonText(const QString &text);

} // namespace brevane
