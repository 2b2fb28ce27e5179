#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

namespace brevane {

/// Preference keys.
inline const QString kAuthCodePreference = QStringLiteral("authCode");
inline const QString kHistoryPreference = QStringLiteral("history");
inline const QString kViewRatioPreference = QStringLiteral("viewRatio");

/// Uses the given settings file instead of the user's (tests); empty restores the default
/// "<config>/com.brevane.note/preferences.ini".
void setPreferencesFile(const QString &path);
/// The settings file in use.
QString preferencesFile();

/// The text stored under key (the JSON text of {key: value}), or nothing.
std::optional<QString> readPreferenceText(const QString &key);

/// The value stored under key: nothing when there is no stored text or it is not a JSON object;
/// a null value when the object has no entry under key.
std::optional<QJsonValue> readPreferenceValue(const QString &key);

/// A text preference: the default when absent, unreadable or not a text; "" when the entry is null.
QString readPreference(const QString &key, const QString &defaultValue);

/// A number preference: the default when absent, unreadable or not a number; nothing when the entry is null.
std::optional<double> readPreference(const QString &key, std::optional<double> defaultValue);

/// Stores the compact JSON text of {key: value}; true when the store wrote it.
bool savePreference(const QString &key, const QJsonValue &value);

/// The auth code sent with remote calls; filled from the "authCode" preference.
class AuthCodeHolder {
public:
    const QString &code() const { return m_code; }
    void setCode(const QString &code) { m_code = code; }

private:
    QString m_code;
};

/// Fills the holder from the "authCode" preference (default "").
void loadAuthCode(AuthCodeHolder &holder);

} // namespace brevane
