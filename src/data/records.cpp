/*
 * Turns notes, categories and settings into JSON objects and back, and makes the time stamps and
 * ids they carry. Decoding runs field by field through the read helpers, which fill in absent
 * values and throw AppException for a value of the wrong type. A Timestamp holds local wall-clock
 * fields together with microseconds since the epoch, and LocalZone supplies the offset between the
 * two. checkRecordFitsStore() reuses the decoders as a check, and recordJsonText() pairs a record
 * with the key order of its store.
 */
#include "data/records.h"

#include "data/app_exception.h"
#include "data/json_text.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace brevane {

// ---- Timestamp ----------------------------------------------------------------------------------

namespace {

constexpr std::int64_t kUsPerSecond = 1000000;
constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kUnixEpochJulianDay = 2440588;

// Rounds toward minus infinity where C++ division rounds toward zero, which times before 1970
// need: floorDiv(-1, 86400) is 0 - 1 = -1, the day before the epoch and not the epoch day.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Offsets of the local zone from its own data, read once per process, each kept for the span between
// two transitions: converting a time never goes through the C library's time-zone code, which looks
// at the zone file on every call.
class LocalZone {
public:
    // Tries the two spans this thread looked up last; a miss drops the older one. With a single
    // span, summer and winter dates read in turn would push each other out on every call. The
    // cache is per thread and so needs no lock.
    static int offsetAtUtc(std::int64_t utcSeconds) {
        thread_local Span recent[2];
        for (const Span &span : recent)
            if (utcSeconds >= span.from && utcSeconds < span.to)
                return span.offset;
        recent[1] = recent[0];
        recent[0] = lookUp(utcSeconds);
        return recent[0].offset;
    }

    // The UTC second of a local wall-clock second; in a gap or an overlap one of the candidates.
    static std::int64_t localToUtc(std::int64_t localSeconds) {
        // The offset depends on the UTC time being sought, so it is guessed, applied and checked.
        // If the offset goes from 3600 to 7200 at UTC second T, the skipped local second T+5400
        // gives guess 3600 and utc T+1800; there the check finds 7200, and the result is
        // T+5400-7200 = T-1800. Away from transitions guess and check agree.
        const int guess = offsetAtUtc(localSeconds - offsetAtUtc(localSeconds));
        const std::int64_t utc = localSeconds - guess;
        const int check = offsetAtUtc(utc);
        return check == guess ? utc : localSeconds - check;
    }

private:
    struct Span {
        std::int64_t from = 1; // [from, to) in UTC seconds; empty at first
        std::int64_t to = 0;
        int offset = 0;
    };

    static Span lookUp(std::int64_t utcSeconds) {
        // Shared by all threads and set up once, so a change of the system zone shows only after a
        // restart.
        static const QTimeZone zone = QTimeZone::systemTimeZone();
        // The widest span with offset 0: a zone that cannot be read therefore counts as UTC, and a
        // zone without transitions needs one lookup for practically all times.
        Span span{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), 0};
        if (!zone.isValid())
            return span;
        const QDateTime at = QDateTime::fromSecsSinceEpoch(utcSeconds, Qt::UTC);
        span.offset = zone.offsetFromUtc(at);
        if (!zone.hasTransitions())
            return span;
        // previousTransition() looks strictly before its argument. The extra second lets a
        // transition exactly at utcSeconds count as the start of the span, matching the inclusive
        // `from`.
        const QTimeZone::OffsetData previous = zone.previousTransition(at.addSecs(1));
        const QTimeZone::OffsetData next = zone.nextTransition(at);
        if (previous.atUtc.isValid())
            span.from = previous.atUtc.toSecsSinceEpoch();
        if (next.atUtc.isValid())
            span.to = next.atUtc.toSecsSinceEpoch();
        // The offset is known to hold at utcSeconds itself, so when the transitions contradict
        // that, the span shrinks until no other second can match it in the cache.
        if (span.from > utcSeconds || span.to <= utcSeconds) { // odd zone data: this second only
            span.from = utcSeconds;
            span.to = utcSeconds + 1;
        }
        return span;
    }
};

// Counts wall-clock seconds as if the clock showed UTC; the caller still has to take the zone
// offset off. 1970-01-02 01:00:00 gives 1 * 86400 + 3600 = 90000.
std::int64_t localSecondsOf(const QDate &date, int hour, int minute, int second) {
    return (date.toJulianDay() - kUnixEpochJulianDay) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
}

// Accepts ASCII digits only; QChar::isDigit() would also let digits of other scripts through.
int digit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9') ? c.unicode() - '0' : -1; }

// Two digits at i, or -1.
int twoDigits(const QString &text, qsizetype i) {
    const int a = digit(text.at(i)), b = digit(text.at(i + 1));
    return a < 0 || b < 0 ? -1 : a * 10 + b;
}

// Raw parse results, not yet checked against the calendar or the clock. An empty zoneOffsetSeconds
// means local time, whereas 0 means UTC.
struct DateFields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, microsecond = 0;
    std::optional<int> zoneOffsetSeconds;
};

// The form this program writes ("2024-05-01T08:30:00.123456", fraction optional), without a zone.
std::optional<DateFields> parseCommonForm(const QString &text) {
    const qsizetype n = text.size();
    // The length test must stay first: the at() calls here and in twoDigits() reach up to index
    // 18.
    if (n < 19 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-') ||
        (text.at(10) != QLatin1Char('T') && text.at(10) != QLatin1Char(' ')) || text.at(13) != QLatin1Char(':') ||
        text.at(16) != QLatin1Char(':'))
        return std::nullopt;
    DateFields f;
    const int century = twoDigits(text, 0), years = twoDigits(text, 2);
    f.month = twoDigits(text, 5);
    f.day = twoDigits(text, 8);
    f.hour = twoDigits(text, 11);
    f.minute = twoDigits(text, 14);
    f.second = twoDigits(text, 17);
    if (century < 0 || years < 0 || f.month < 0 || f.day < 0 || f.hour < 0 || f.minute < 0 || f.second < 0)
        return std::nullopt;
    f.year = century * 100 + years;
    qsizetype i = 19;
    if (i < n) {
        // A zone suffix such as "Z" ends up here too and is refused, which makes parse() go on to
        // parseAnyForm().
        if (text.at(i) != QLatin1Char('.') && text.at(i) != QLatin1Char(','))
            return std::nullopt;
        ++i;
        // The value of the next fraction digit in microseconds: ".5" adds 5 * 100000 = 500000.
        // After six digits the integer division brings scale to 0, so later digits are still
        // checked but add nothing.
        int scale = 100000;
        const qsizetype first = i;
        for (; i < n; ++i) {
            const int d = digit(text.at(i));
            if (d < 0)
                return std::nullopt;
            f.microsecond += d * scale; // digits past the sixth are dropped
            scale /= 10;
        }
        if (i == first)
            return std::nullopt;
    }
    return f;
}

// Every other ISO-8601 form: basic or extended date, optional time with fraction and zone.
std::optional<DateFields> parseAnyForm(const QString &text) {
    // The year group is greedy and gives digits back until month and day fit: "20240501" splits
    // into 2024, 05 and 01. Time parts nest, so minutes need hours and seconds need minutes; parts
    // left out become 0. The pattern checks digit counts only, and ranges are tested later.
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)?)"
        R"(\s?(Z|z|[+-]\d\d(?::?\d\d)?)?$)"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    DateFields f;
    bool ok = true;
    f.year = m.captured(1).toInt(&ok);
    if (!ok)
        return std::nullopt;
    f.month = m.captured(2).toInt();
    f.day = m.captured(3).toInt();
    f.hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    f.minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    f.second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    // Microseconds: the first six fraction digits; further digits are dropped.
    f.microsecond = m.captured(7).left(6).leftJustified(6, QLatin1Char('0')).toInt();
    const QString zone = m.captured(8);
    if (zone.isEmpty())
        return f;
    f.zoneOffsetSeconds = 0;
    if (zone != QLatin1String("Z") && zone != QLatin1String("z")) {
        // "-05:30" becomes the digits "0530", hence -(5 * 3600 + 30 * 60) = -19800 seconds; "+08"
        // has no minutes and gives 28800.
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        QString digits = zone.mid(1);
        digits.remove(QLatin1Char(':'));
        const int oh = digits.left(2).toInt();
        const int om = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
        if (oh > 23 || om > 59)
            return std::nullopt;
        f.zoneOffsetSeconds = sign * (oh * 3600 + om * 60);
    }
    return f;
}

} // namespace

// The clock is read in milliseconds, so the last three microsecond digits are 0 and toString()
// writes a three-digit fraction.
Timestamp Timestamp::now() { return fromMicrosecondsSinceEpoch(QDateTime::currentMSecsSinceEpoch() * 1000); }

Timestamp Timestamp::fromDateTime(const QDateTime &dateTime) {
    return fromMicrosecondsSinceEpoch(dateTime.toMSecsSinceEpoch() * 1000);
}

// Splits the instant with floorDiv() so that each field stays in range before 1970 as well. In a
// UTC zone, us = -1 gives utcSeconds -1, day -1, secondOfDay 86399 and microsecond -1 + 1000000 =
// 999999, that is 1969-12-31 23:59:59.999999.
Timestamp Timestamp::fromMicrosecondsSinceEpoch(std::int64_t us) {
    const std::int64_t utcSeconds = floorDiv(us, kUsPerSecond);
    const std::int64_t local = utcSeconds + LocalZone::offsetAtUtc(utcSeconds);
    const std::int64_t days = floorDiv(local, kSecondsPerDay);
    const int secondOfDay = int(local - days * kSecondsPerDay);
    Timestamp t;
    t.m_date = QDate::fromJulianDay(days + kUnixEpochJulianDay);
    t.m_hour = secondOfDay / 3600;
    t.m_minute = secondOfDay / 60 % 60;
    t.m_second = secondOfDay % 60;
    t.m_microsecond = int(us - utcSeconds * kUsPerSecond);
    t.m_epochUs = us;
    return t;
}

std::optional<Timestamp> Timestamp::parse(const QString &text) {
    std::optional<DateFields> f = parseCommonForm(text);
    if (!f)
        f = parseAnyForm(text);
    // Range checks for both parsers: 30 February, year 0 (which QDate does not have), hour 24 and
    // second 60 all give no timestamp.
    if (!f || !QDate::isValid(f->year, f->month, f->day) || f->hour > 23 || f->minute > 59 || f->second > 59)
        return std::nullopt;
    const QDate date(f->year, f->month, f->day);
    const std::int64_t wallSeconds = localSecondsOf(date, f->hour, f->minute, f->second);
    // With a zone the text names an instant, and its fields are rebuilt in the local zone: 08:30
    // at +02:00 is 06:30 UTC and is shown as whatever the local clock read then.
    if (f->zoneOffsetSeconds)
        return fromMicrosecondsSinceEpoch((wallSeconds - *f->zoneOffsetSeconds) * kUsPerSecond + f->microsecond);
    // A local time keeps its fields as written, so it is written back with the same digits.
    Timestamp t;
    t.m_date = date;
    t.m_hour = f->hour;
    t.m_minute = f->minute;
    t.m_second = f->second;
    t.m_microsecond = f->microsecond;
    t.m_epochUs = LocalZone::localToUtc(wallSeconds) * kUsPerSecond + f->microsecond;
    return t;
}

// Writes no zone, so parse() takes the text as local time. Years outside 0 to 9999 get a sign and
// six digits, 12345 becoming "+012345", a form only parseAnyForm() accepts.
QString Timestamp::toString() const {
    const int y = m_date.year();
    QString text;
    if (y >= 0 && y <= 9999)
        text = QString::asprintf("%04d", y);
    else
        text = QString::asprintf("%+07d", y);
    text += QString::asprintf("-%02d-%02dT%02d:%02d:%02d.%03d", m_date.month(), m_date.day(), m_hour, m_minute,
                              m_second, m_microsecond / 1000);
    // The second group of three appears only when it is not zero: 123000 gives ".123" and 5 gives
    // ".000005". The zero padding keeps each digit at its decimal place.
    if (m_microsecond % 1000 != 0)
        text += QString::asprintf("%03d", m_microsecond % 1000);
    return text;
}

// QTime holds milliseconds, so the last three microsecond digits are lost here.
QDateTime Timestamp::toDateTime() const {
    return QDateTime(m_date, QTime(m_hour, m_minute, m_second, m_microsecond / 1000));
}

// ---- ids ----------------------------------------------------------------------------------------

namespace {
const char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-";
} // namespace

QString newShortId() {
    // Seven characters of milliseconds since the epoch, then seven random ones.
    QString id;
    // Seven base-64 digits hold 2^42 milliseconds, about 139 years from 1970; beyond that the
    // highest digits would drop off. The most significant digit comes first, but the alphabet is
    // not in character-code order, so sorting ids as text does not sort them by time.
    std::uint64_t ms = static_cast<std::uint64_t>(QDateTime::currentMSecsSinceEpoch());
    QString time;
    for (int i = 0; i < 7; ++i) {
        time.prepend(QLatin1Char(kUrlAlphabet[ms % 64]));
        ms /= 64;
    }
    id = time;
    auto *rng = QRandomGenerator::global();
    // Ids made in the same millisecond share their first half and differ only through these
    // characters.
    for (int i = 0; i < 7; ++i)
        id += QLatin1Char(kUrlAlphabet[rng->bounded(64)]);
    return id;
}

QString toBase24(std::uint32_t value) {
    static const char digits[] = "0123456789abcdefghijklmn";
    // The loop below would leave the text empty for 0. For 600 it yields "110", since 600 = 1 *
    // 576 + 1 * 24 + 0.
    if (value == 0)
        return QStringLiteral("0");
    QString text;
    while (value > 0) {
        text.prepend(QLatin1Char(digits[value % 24]));
        value /= 24;
    }
    return text;
}

// Values stay below 100000000, which is less than 24^6, so the id has one to six characters. It is
// random only, and nothing here rules out a repeat.
QString newBase24Id() { return toBase24(QRandomGenerator::global()->bounded(100000000u)); }

QStringList lazyFieldNames(const QString &lazyFields) {
    // Splitting an empty text would give a list with one empty name instead of no names.
    if (lazyFields.isEmpty())
        return {};
    return lazyFields.split(QLatin1Char('|'));
}

// ---- records ------------------------------------------------------------------------------------

Note::Note(QString t) : id(newShortId()), title(std::move(t)), createdAt(Timestamp::now()), updatedAt(createdAt) {}

// updatedAt copies createdAt, so a new record has two equal times. Members are initialised in the
// order the class declares them, so createdAt has to be declared before updatedAt.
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
    // Accepts 8 and 8.0 but not 8.5 or a number outside the target type. The test has to come
    // before the casts, because converting an out-of-range double to an integer is undefined in
    // C++.
    if (!std::isfinite(d) || std::trunc(d) != d || d < double(std::numeric_limits<Int>::min()) ||
        d > double(std::numeric_limits<Int>::max()))
        typeError(key, "an integer");
    out = static_cast<Int>(v.toInteger(static_cast<qint64>(d)));
}

void readDate(const QJsonObject &json, const QString &key, Timestamp &out, const Timestamp &decodingTime) {
    const QJsonValue v = json.value(key);
    if (isAbsent(v)) {
        // The caller passes one time for the whole record, so createdAt and updatedAt come out
        // equal when both are missing.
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
        // A record without an id gets a new one at each decoding, so two decodings of the same
        // JSON do not share an id.
        out = newShortId();
        return;
    }
    if (!v.isString())
        typeError(QStringLiteral("id"), "a text");
    out = v.toString();
}

// QJsonValue() is null and not undefined, so the key stays in the object with a null value.
QJsonValue nullable(const std::optional<QString> &text) { return text ? QJsonValue(*text) : QJsonValue(); }

} // namespace

// The key names here must match those in noteFromJson(): a reader takes an unknown name for an
// absent value, so a rename on one side alone silently yields defaults instead of an error. The
// order of this list has no effect on the object; recordKeyOrder() holds the order for text.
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
    // Taken once so that all missing dates of the record share the same time.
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
        // Collected apart from the note; a single item that is not a text rejects the whole record
        // through typeError().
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
        // An empty text is stored as a set pid, distinct from the null or missing case, which
        // leaves pid as constructed.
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

// ---- stored form --------------------------------------------------------------------------------

const QStringList &recordKeyOrder(const QString &storeName) {
    static const QStringList note{"loaded",   "id",      "title",     "content",   "attachments",
                                  "category", "onTop",   "createdAt", "updatedAt", "lazyFields"};
    static const QStringList category{"loaded", "pid",       "id",        "name",      "color",
                                      "order",  "createdAt", "updatedAt", "lazyFields"};
    static const QStringList settings{"loaded",          "id",           "initialized", "orderType",
                                      "serverPort",      "serverPassword", "serverAutoClose", "ddnsProvider",
                                      "ddnsDomain",      "ddnsAccessKey", "ddnsAccessSecret", "createdAt",
                                      "updatedAt",       "lazyFields"};
    // Static like the other lists because the function returns a reference, which has to stay
    // valid after the call.
    static const QStringList none;
    if (storeName == RecordTraits<Note>::storeName())
        return note;
    if (storeName == RecordTraits<Category>::storeName())
        return category;
    if (storeName == RecordTraits<Settings>::storeName())
        return settings;
    return none;
}

QByteArray recordJsonText(const QString &storeName, const QJsonObject &record) {
    // QJsonObject does not remember insertion order, so the key order has to be handed to the
    // writer separately.
    return toOrderedJsonText(record, recordKeyOrder(storeName));
}

void checkRecordFitsStore(const QString &storeName, const QJsonObject &record) {
    try {
        // Decodes the record only for the exceptions and discards the result. Missing keys pass,
        // since the decoders fill them in; a present value of the wrong type fails. An unknown
        // store name is thrown inside the try, so it gets the same wrapped message.
        if (storeName == RecordTraits<Note>::storeName())
            noteFromJson(record);
        else if (storeName == RecordTraits<Category>::storeName())
            categoryFromJson(record);
        else if (storeName == RecordTraits<Settings>::storeName())
            settingsFromJson(record);
        else
            throw AppException(QStringLiteral("unknown store"));
    } catch (const AppException &error) {
        // The id may itself be the value of the wrong type, so anything but a text is shown as
        // JSON. A note "abc" with a number as title reports: the record "abc" is not a record of
        // the store "note": JSON key "title": expected a text.
        const QJsonValue id = record.value(QStringLiteral("id"));
        const QString shownId = id.isString() ? id.toString() : toJsonText(id);
        throw AppException(QStringLiteral("the record \"%1\" is not a record of the store \"%2\": %3")
                               .arg(shownId, storeName, error.message()));
    }
}

} // namespace brevane
