/*
 * Converts JSON values to compact text and back, wrapping scalars in a one-element list because
 * QJsonDocument holds only objects and arrays. The ordered writer assembles its object by hand and
 * passes nested values to toJsonText, so the requested key order applies to the top level only.
 */
#include "data/json_text.h"

#include "data/app_exception.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace brevane {

QString toJsonText(const QJsonValue &value) {
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    // Scalars: written inside a one-element list, then unwrapped.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value.isUndefined() ? QJsonValue() : value})
                                   .toJson(QJsonDocument::Compact);
    // Cuts off the list's brackets: 5 was written as "[5]", and an undefined value as "[null]".
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

namespace {

void appendJsonString(QByteArray &out, QStringView text) {
    out += '"';
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Ordinary characters only lengthen the current run, which is converted in one piece so
        // that surrogate pairs stay together.
        if (c >= 0x20 && c != u'"' && c != u'\\')
            continue;
        out += text.mid(runStart, i - runStart).toUtf8();
        runStart = i + 1;
        switch (c) {
        case u'"': out += "\\\""; break;
        case u'\\': out += "\\\\"; break;
        case u'\b': out += "\\b"; break;
        case u'\f': out += "\\f"; break;
        case u'\n': out += "\\n"; break;
        case u'\r': out += "\\r"; break;
        case u'\t': out += "\\t"; break;
        default: out += QByteArray("\\u00") + QByteArray::number(int(c), 16).rightJustified(2, '0'); break;
        }
    }
    out += text.mid(runStart).toUtf8();
    out += '"';
}

void appendMember(QByteArray &out, const QString &key, const QJsonValue &value) {
    // Before the first member the buffer holds just the opening brace, so a larger size means a
    // comma is due.
    if (out.size() > 1)
        out += ',';
    appendJsonString(out, key);
    out += ':';
    if (value.isString())
        appendJsonString(out, value.toString());
    else
        out += toJsonText(value).toUtf8();
}

} // namespace

QByteArray toOrderedJsonText(const QJsonObject &object, const QStringList &keyOrder) {
    QByteArray out;
    out.reserve(256);
    out += '{';
    for (const QString &key : keyOrder) {
        const auto it = object.constFind(key);
        if (it != object.constEnd())
            appendMember(out, key, it.value());
    }
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        if (!keyOrder.contains(it.key()))
            appendMember(out, it.key(), it.value());
    out += '}';
    return out;
}

QJsonValue parseJsonText(const QString &text) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"), &error);
    // The size check rejects an empty text, which becomes "[]", and "1,2", which would parse as
    // two elements.
    if (error.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        throw AppException(QStringLiteral("not a JSON text"));
    return doc.array().at(0);
}

} // namespace brevane
