/*
 * Keeps each preference in an INI file as the JSON text of {key: value}, so that the value's type
 * survives a text format. A read passes from the raw text to the JSON value and then to a typed
 * readPreference(), which picks between value, default and null. Reads and saves each open their
 * own QSettings on the path from preferencesFile(), so a new override applies from the next call.
 */
#include "data/preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>

namespace brevane {

namespace {
QString &fileOverride() {
    static QString path;
    return path;
}
} // namespace

void setPreferencesFile(const QString &path) { fileOverride() = path; }

QString preferencesFile() {
    if (!fileOverride().isEmpty())
        return fileOverride();
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(QStringLiteral("com.brevane.note/preferences.ini"));
}

std::optional<QString> readPreferenceText(const QString &key) {
    QSettings settings(preferencesFile(), QSettings::IniFormat);
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

std::optional<QJsonValue> readPreferenceValue(const QString &key) {
    const auto text = readPreferenceText(key);
    if (!text)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonValue entry = doc.object().value(key);
    // A stored {"viewRatio":0.4} gives 0.4 for viewRatio, while a stored {} gives null, which the
    // typed readers do not replace with their default.
    return entry.isUndefined() ? QJsonValue(QJsonValue::Null) : entry;
}

QString readPreference(const QString &key, const QString &defaultValue) {
    const auto value = readPreferenceValue(key);
    if (!value)
        return defaultValue;
    if (value->isNull())
        return QString();
    return value->isString() ? value->toString() : defaultValue;
}

std::optional<double> readPreference(const QString &key, std::optional<double> defaultValue) {
    const auto value = readPreferenceValue(key);
    if (!value)
        return defaultValue;
    if (value->isNull())
        return std::nullopt;
    return value->isDouble() ? std::optional<double>(value->toDouble()) : defaultValue;
}

bool savePreference(const QString &key, const QJsonValue &value) {
    const QString path = preferencesFile();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QJsonObject object;
    object.insert(key, value);
    {
        // The block ends the QSettings before the permissions change, so this object cannot write
        // the file afterwards.
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(key, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        // setValue() alone may leave the change in memory; sync() writes it now, so that status()
        // reports on this save.
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return false;
    }
    // The file holds the remote auth code: readable by the user only.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

void loadAuthCode(AuthCodeHolder &holder) { holder.setCode(readPreference(kAuthCodePreference, QString())); }

} // namespace brevane
