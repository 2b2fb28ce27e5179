#include "data/records.h"

#include "data/app_exception.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace brevane {

// ---- Timestamp ----------------------------------------------------------------------------------

Timestamp Timestamp::now() { return fromDateTime(QDateTime::currentDateTime()); }

Timestamp Timestamp::fromDateTime(const QDateTime &dateTime) {
    const QDateTime local = dateTime.toLocalTime();
    Timestamp t;
    t.m_date = local.date();
    const QTime time = local.time();
    t.m_hour = time.hour();
    t.m_minute = time.minute();
    t.m_second = time.second();
    t.m_microsecond = time.msec() * 1000;
    t.m_utc = false;
    return t.settle();
}

std::optional<Timestamp> Timestamp::parse(const QString &text) {
    // Extended or basic date, then an optional time ("T" or " ") with optional fraction and zone.
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)?)"
        R"(\s?(Z|z|[+-]\d\d(?::?\d\d)?)?$)"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = true;
    const int year = m.captured(1).toInt(&ok);
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    QString fraction = m.captured(7);
    if (!ok || !QDate::isValid(year, month, day) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // Microseconds: the first six fraction digits; further digits are dropped.
    fraction = fraction.left(6).leftJustified(6, QLatin1Char('0'));
    const int micro = fraction.toInt();

    Timestamp t;
    t.m_date = QDate(year, month, day);
    t.m_hour = hour;
    t.m_minute = minute;
    t.m_second = second;
    t.m_microsecond = micro;
    t.m_utc = false;

    const QString zone = m.captured(8);
    if (!zone.isEmpty()) {
        int offsetSeconds = 0;
        if (zone != QLatin1String("Z") && zone != QLatin1String("z")) {
            const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
            QString digits = zone.mid(1);
            digits.remove(QLatin1Char(':'));
            const int oh = digits.left(2).toInt();
            const int om = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
            if (oh > 23 || om > 59)
                return std::nullopt;
            offsetSeconds = sign * (oh * 3600 + om * 60);
        }
        // Normalise to UTC; the microseconds below one millisecond do not take part in the shift.
        QDateTime dt(t.m_date, QTime(hour, minute, second, micro / 1000), Qt::OffsetFromUTC, offsetSeconds);
        const QDateTime utc = dt.toUTC();
        t.m_date = utc.date();
        t.m_hour = utc.time().hour();
        t.m_minute = utc.time().minute();
        t.m_second = utc.time().second();
        t.m_utc = true;
    }
    return t.settle();
}

QString Timestamp::toString() const {
    const int y = m_date.year();
    QString text;
    if (y >= 0 && y <= 9999)
        text = QString::asprintf("%04d", y);
    else
        text = QString::asprintf("%+07d", y);
    text += QString::asprintf("-%02d-%02dT%02d:%02d:%02d.%03d", m_date.month(), m_date.day(), m_hour, m_minute,
                              m_second, m_microsecond / 1000);
    if (m_microsecond % 1000 != 0)
        text += QString::asprintf("%03d", m_microsecond % 1000);
    if (m_utc)
        text += QLatin1Char('Z');
    return text;
}

QDateTime Timestamp::toDateTime() const {
    const QTime time(m_hour, m_minute, m_second, m_microsecond / 1000);
    return m_utc ? QDateTime(m_date, time, Qt::UTC) : QDateTime(m_date, time);
}

Timestamp &Timestamp::settle() {
    m_epochUs = toDateTime().toMSecsSinceEpoch() * 1000 + m_microsecond % 1000;
    return *this;
}

std::int64_t Timestamp::toMicrosecondsSinceEpoch() const { return m_epochUs; }

bool Timestamp::operator==(const Timestamp &other) const {
    return toMicrosecondsSinceEpoch() == other.toMicrosecondsSinceEpoch();
}

std::strong_ordering Timestamp::operator<=>(const Timestamp &other) const {
    return toMicrosecondsSinceEpoch() <=> other.toMicrosecondsSinceEpoch();
}

// ---- ids ----------------------------------------------------------------------------------------

namespace {
const char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
} // namespace

QString newShortId() {
    // Seven characters of milliseconds since the epoch, then seven random ones.
    QString id;
    std::uint64_t ms = static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch());
    QString time;
    for (int i = 0; i < 7; ++i) {
        time.prepend(QLatin1Char(kUrlAlphabet[ms % 64]));
        ms /= 64;
    }
    id = time;
    auto *rng = QRandomGenerator::global();
    for (int i = 0; i < 7; ++i)
        id += QLatin1Char(kUrlAlphabet[rng->bounded(64)]);
    return id;
}

QString toBase24(std::uint32_t value) {
    static const char digits[] = "0123456789abcdefghijklmn";
    if (value == 0)
        return QStringLiteral("0");
    QString text;
    while (value > 0) {
        text.prepend(QLatin1Char(digits[value % 24]));
        value /= 24;
    }
    return text;
}

QString newBase24Id() { return toBase24(QRandomGenerator::global()->bounded(100000000u)); }

QStringList lazyFieldNames(const QString &lazyFields) {
    if (lazyFields.isEmpty())
        return {};
    return lazyFields.split(QLatin1Char('|'));
}

// ---- records ------------------------------------------------------------------------------------

Note::Note(QString t) : id(newShortId()), title(std::move(t)), createdAt(Timestamp::now()), updatedAt(createdAt) {}

Category::Category() : id(newShortId()), createdAt(Timestamp::now()), updatedAt(createdAt) {}

Settings::Settings() : id(newShortId()), createdAt(Timestamp::now()), updatedAt(createdAt) {}

namespace {

[[noreturn]] void typeError(const QString &key, const char *expected) {
    throw AppException(QStringLiteral("JSON key \"%1\": expected %2").arg(key, QLatin1String(expected)));
}

bool isAbsent(const QJsonValue &v) { return v.isUndefined() || v.isNull(); }

// Readers: a missing or null value keeps the default already in `out`.
void readBool(const QJsonObject &json, const QString &key, bool &out) {
    const QJsonValue v = json.value(key);
    if (isAbsent(v))
        return;
    if (!v.isBool())
        typeError(key, "a boolean");
    out = v.toBool();
}

void readText(const QJsonObject &json, const QString &key, QString &out) {
    const QJsonValue v = json.value(key);
    if (isAbsent(v))
        return;
    if (!v.isString())
        typeError(key, "a text");
    out = v.toString();
}

template <typename Int> void readInteger(const QJsonObject &json, const QString &key, Int &out) {
    const QJsonValue v = json.value(key);
    if (isAbsent(v))
        return;
    if (!v.isDouble())
        typeError(key, "an integer");
    const double d = v.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || d < double(std::numeric_limits<Int>::min()) ||
        d > double(std::numeric_limits<Int>::max()))
        typeError(key, "an integer");
    out = static_cast<Int>(v.toInteger(static_cast<qint64>(d)));
}

void readDate(const QJsonObject &json, const QString &key, Timestamp &out, const Timestamp &decodingTime) {
    const QJsonValue v = json.value(key);
    if (isAbsent(v)) {
        out = decodingTime;
        return;
    }
    if (!v.isString())
        typeError(key, "a date text");
    const auto parsed = Timestamp::parse(v.toString());
    if (!parsed)
        throw AppException(QStringLiteral("JSON key \"%1\": not an ISO-8601 date: %2").arg(key, v.toString()));
    out = *parsed;
}

void readId(const QJsonObject &json, QString &out) {
    const QJsonValue v = json.value(QStringLiteral("id"));
    if (isAbsent(v)) {
        out = newShortId();
        return;
    }
    if (!v.isString())
        typeError(QStringLiteral("id"), "a text");
    out = v.toString();
}

QJsonValue nullable(const std::optional<QString> &text) { return text ? QJsonValue(*text) : QJsonValue(); }

} // namespace

QJsonObject noteToJson(const Note &n) {
    return QJsonObject{
        {QStringLiteral("loaded"), n.loaded},
        {QStringLiteral("id"), n.id},
        {QStringLiteral("title"), n.title},
        {QStringLiteral("content"), n.content},
        {QStringLiteral("attachments"), QJsonArray::fromStringList(n.attachments)},
        {QStringLiteral("category"), n.category},
        {QStringLiteral("onTop"), n.onTop},
        {QStringLiteral("createdAt"), n.createdAt.toString()},
        {QStringLiteral("updatedAt"), n.updatedAt.toString()},
        {QStringLiteral("lazyFields"), n.lazyFields},
    };
}

QJsonObject categoryToJson(const Category &c) {
    return QJsonObject{
        {QStringLiteral("loaded"), c.loaded},
        {QStringLiteral("pid"), nullable(c.pid)},
        {QStringLiteral("id"), c.id},
        {QStringLiteral("name"), c.name},
        {QStringLiteral("color"), QJsonValue(static_cast<qint64>(c.color))},
        {QStringLiteral("order"), c.order},
        {QStringLiteral("createdAt"), c.createdAt.toString()},
        {QStringLiteral("updatedAt"), c.updatedAt.toString()},
        {QStringLiteral("lazyFields"), c.lazyFields},
    };
}

QJsonObject settingsToJson(const Settings &s) {
    return QJsonObject{
        {QStringLiteral("loaded"), s.loaded},
        {QStringLiteral("id"), s.id},
        {QStringLiteral("initialized"), s.initialized},
        {QStringLiteral("orderType"), s.orderType},
        {QStringLiteral("serverPort"), s.serverPort},
        {QStringLiteral("serverPassword"), s.serverPassword},
        {QStringLiteral("serverAutoClose"), s.serverAutoClose},
        {QStringLiteral("ddnsProvider"), s.ddnsProvider},
        {QStringLiteral("ddnsDomain"), s.ddnsDomain},
        {QStringLiteral("ddnsAccessKey"), s.ddnsAccessKey},
        {QStringLiteral("ddnsAccessSecret"), s.ddnsAccessSecret},
        {QStringLiteral("createdAt"), s.createdAt.toString()},
        {QStringLiteral("updatedAt"), s.updatedAt.toString()},
        {QStringLiteral("lazyFields"), s.lazyFields},
    };
}

Note noteFromJson(const QJsonObject &json) {
    const Timestamp now = Timestamp::now();
    Note n;
    readBool(json, QStringLiteral("loaded"), n.loaded);
    readId(json, n.id);
    readText(json, QStringLiteral("title"), n.title);
    readText(json, QStringLiteral("content"), n.content);
    const QJsonValue attachments = json.value(QStringLiteral("attachments"));
    if (!isAbsent(attachments)) {
        if (!attachments.isArray())
            typeError(QStringLiteral("attachments"), "a list of texts");
        QStringList names;
        for (const QJsonValue &item : attachments.toArray()) {
            if (!item.isString())
                typeError(QStringLiteral("attachments"), "a list of texts");
            names.append(item.toString());
        }
        n.attachments = names;
    }
    readText(json, QStringLiteral("category"), n.category);
    readBool(json, QStringLiteral("onTop"), n.onTop);
    readDate(json, QStringLiteral("createdAt"), n.createdAt, now);
    readDate(json, QStringLiteral("updatedAt"), n.updatedAt, now);
    readText(json, QStringLiteral("lazyFields"), n.lazyFields);
    return n;
}

Category categoryFromJson(const QJsonObject &json) {
    const Timestamp now = Timestamp::now();
    Category c;
    readBool(json, QStringLiteral("loaded"), c.loaded);
    const QJsonValue pid = json.value(QStringLiteral("pid"));
    if (!isAbsent(pid)) {
        if (!pid.isString())
            typeError(QStringLiteral("pid"), "a text or null");
        c.pid = pid.toString();
    }
    readId(json, c.id);
    readText(json, QStringLiteral("name"), c.name);
    readInteger(json, QStringLiteral("color"), c.color);
    readInteger(json, QStringLiteral("order"), c.order);
    readDate(json, QStringLiteral("createdAt"), c.createdAt, now);
    readDate(json, QStringLiteral("updatedAt"), c.updatedAt, now);
    readText(json, QStringLiteral("lazyFields"), c.lazyFields);
    return c;
}

Settings settingsFromJson(const QJsonObject &json) {
    const Timestamp now = Timestamp::now();
    Settings s;
    readBool(json, QStringLiteral("loaded"), s.loaded);
    readId(json, s.id);
    readBool(json, QStringLiteral("initialized"), s.initialized);
    readText(json, QStringLiteral("orderType"), s.orderType);
    readInteger(json, QStringLiteral("serverPort"), s.serverPort);
    readText(json, QStringLiteral("serverPassword"), s.serverPassword);
    readInteger(json, QStringLiteral("serverAutoClose"), s.serverAutoClose);
    readText(json, QStringLiteral("ddnsProvider"), s.ddnsProvider);
    readText(json, QStringLiteral("ddnsDomain"), s.ddnsDomain);
    readText(json, QStringLiteral("ddnsAccessKey"), s.ddnsAccessKey);
    readText(json, QStringLiteral("ddnsAccessSecret"), s.ddnsAccessSecret);
    readDate(json, QStringLiteral("createdAt"), s.createdAt, now);
    readDate(json, QStringLiteral("updatedAt"), s.updatedAt, now);
    readText(json, QStringLiteral("lazyFields"), s.lazyFields);
    return s;
}

} // namespace brevane
