#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace brevane {

/// The compact JSON text of any JSON value ("null", "\"text\"", "[1,2]", "{…}").
QString toJsonText(const QJsonValue &value);
/// Parses the JSON text of any value; throws AppException when it is not JSON.
QJsonValue parseJsonText(const QString &text);
/// The compact UTF-8 JSON text of an object with the keys of keyOrder first, in that order, then
/// every other key (QJsonObject itself keeps its keys sorted).
QByteArray toOrderedJsonText(const QJsonObject &object, const QStringList &keyOrder);

} // namespace brevane
