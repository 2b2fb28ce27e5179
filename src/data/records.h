#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <compare>
#include <cstdint>
#include <optional>

namespace brevane {

/// A point in time with microsecond resolution, held as the local wall-clock time and written as
/// ISO-8601 text without a zone ("2024-05-01T08:30:00.123", three more digits when the microseconds
/// are not zero). A text read with a zone designator is turned into the local time of that instant.
/// The local zone is looked up once per process.
class Timestamp {
public:
    /// The Unix epoch (a placeholder; records always carry a real time).
    Timestamp() = default;

    /// The current local time.
    static Timestamp now();
    /// Parses an ISO-8601 date or date-time; nothing when the text is not one.
    static std::optional<Timestamp> parse(const QString &text);
    /// The local time of a QDateTime's instant (millisecond resolution).
    static Timestamp fromDateTime(const QDateTime &dateTime);
    /// The local time of an instant given in microseconds since the Unix epoch.
    static Timestamp fromMicrosecondsSinceEpoch(std::int64_t us);

    /// The ISO-8601 text; parse(toString()) gives the same time.
    QString toString() const;
    /// The same instant as a local QDateTime (microseconds below one millisecond are dropped).
    QDateTime toDateTime() const;
    /// Microseconds since the Unix epoch, for ordering.
    std::int64_t toMicrosecondsSinceEpoch() const { return m_epochUs; }

    bool operator==(const Timestamp &other) const { return m_epochUs == other.m_epochUs; }
    std::strong_ordering operator<=>(const Timestamp &other) const { return m_epochUs <=> other.m_epochUs; }

private:
    QDate m_date{1970, 1, 1};
    int m_hour = 0;
    int m_minute = 0;
    int m_second = 0;
    int m_microsecond = 0;
    // The instant of the local fields, worked out once.
    std::int64_t m_epochUs = 0;
};

/// Built-in category "全部笔记" (all notes); never stored.
inline const QString kAllNotesCategoryId = QStringLiteral("-1");
/// Built-in default category "默认分类"; never stored.
inline const QString kDefaultCategoryId = QStringLiteral("0");
/// Display names of the two built-in categories.
inline const QString kAllNotesCategoryName = QStringLiteral("全部笔记");
inline const QString kDefaultCategoryName = QStringLiteral("默认分类");

/// Opaque grey (HSL 0, 0, 0.8) as ARGB: 0xFFCCCCCC.
inline constexpr std::int64_t kDefaultCategoryColor = 0xFFCCCCCCLL;

/// A new short unique id: a time part and random characters from the URL-safe alphabet.
QString newShortId();
/// A non-negative integer written in base 24 (digits "0"-"9" then "a"-"n").
QString toBase24(std::uint32_t value);
/// A random integer below 100000000 in base 24, the form of node ids and commit ids.
QString newBase24Id();

/// A note record (store "note").
struct Note {
    /// A new note with a fresh id, the current time and the given title.
    explicit Note(QString title = QString());

    bool loaded = true;
    QString id;
    QString title;
    QString content;
    QStringList attachments;
    QString category = kDefaultCategoryId;
    bool onTop = false;
    Timestamp createdAt;
    Timestamp updatedAt;
    QString lazyFields = QStringLiteral("content");
};

/// A category record (store "category").
struct Category {
    /// A new top-level category with a fresh id, empty name, default colour and order 0.
    Category();

    bool loaded = true;
    std::optional<QString> pid;
    QString id;
    QString name;
    std::int64_t color = kDefaultCategoryColor;
    int order = 0;
    Timestamp createdAt;
    Timestamp updatedAt;
    QString lazyFields;
};

/// The settings record (store "setting").
struct Settings {
    /// New settings with every default and a fresh id.
    Settings();

    bool loaded = true;
    QString id;
    bool initialized = false;
    QString orderType = QStringLiteral("createdAt");
    int serverPort = 7760;
    QString serverPassword;
    int serverAutoClose = 15;
    QString ddnsProvider = QStringLiteral("aliyun");
    QString ddnsDomain;
    QString ddnsAccessKey;
    QString ddnsAccessSecret;
    Timestamp createdAt;
    Timestamp updatedAt;
    QString lazyFields;
};

/// Record to JSON: every field, dates as ISO-8601 texts, null `pid` included.
QJsonObject noteToJson(const Note &note);
QJsonObject categoryToJson(const Category &category);
QJsonObject settingsToJson(const Settings &settings);

/// JSON to record. Missing or null keys take the defaults (a new id, the decoding time for dates);
/// a present value of the wrong type throws AppException naming the key. Unknown keys are ignored.
Note noteFromJson(const QJsonObject &json);
Category categoryFromJson(const QJsonObject &json);
Settings settingsFromJson(const QJsonObject &json);

inline QJsonObject toJson(const Note &r) { return noteToJson(r); }
inline QJsonObject toJson(const Category &r) { return categoryToJson(r); }
inline QJsonObject toJson(const Settings &r) { return settingsToJson(r); }

/// Static description of a record type: its store name and JSON codec.
template <typename T> struct RecordTraits;

template <> struct RecordTraits<Note> {
    static QString storeName() { return QStringLiteral("note"); }
    static Note fromJson(const QJsonObject &json) { return noteFromJson(json); }
    static QJsonObject toJson(const Note &r) { return noteToJson(r); }
};
template <> struct RecordTraits<Category> {
    static QString storeName() { return QStringLiteral("category"); }
    static Category fromJson(const QJsonObject &json) { return categoryFromJson(json); }
    static QJsonObject toJson(const Category &r) { return categoryToJson(r); }
};
template <> struct RecordTraits<Settings> {
    static QString storeName() { return QStringLiteral("setting"); }
    static Settings fromJson(const QJsonObject &json) { return settingsFromJson(json); }
    static QJsonObject toJson(const Settings &r) { return settingsToJson(r); }
};

/// The JSON keys of a store's record type in their written order; empty for an unknown store.
const QStringList &recordKeyOrder(const QString &storeName);
/// The compact JSON text a store keeps for a record: its type's keys in their order, then any others.
QByteArray recordJsonText(const QString &storeName, const QJsonObject &record);
/// Throws AppException naming the store and the record's id when the JSON does not decode as the
/// store's record type (or the store is unknown).
void checkRecordFitsStore(const QString &storeName, const QJsonObject &record);

/// Splits a `lazyFields` text at "|"; an empty text gives no names.
QStringList lazyFieldNames(const QString &lazyFields);

} // namespace brevane
