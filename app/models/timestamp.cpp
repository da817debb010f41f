/*
 * Parses ISO-8601 text into a Timestamp and defines equality and hashing for it. parse() moves one
 * index, at, through the text from left to right, and each part must match before the next is
 * tried; anything left over makes it return nullopt. Time is split in two: QDateTime holds it to
 * the millisecond, and m_extraMicros holds the remaining 0 to 999 microseconds.
 */
#include "models/timestamp.h"

#include <QHashFunctions>

namespace kepto {

namespace {

// Accepts ASCII only, unlike QChar::isDigit(), because readDigits() subtracts u'0' to get the
// digit's value.
bool isDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// `count` ASCII digits at `at` as a number.
bool readDigits(QStringView text, qsizetype at, qsizetype count, int* value)
{
    if (at < 0 || at + count > text.size())
        return false;
    // Collected in a local, so *value is left untouched when a character is not a digit.
    int number = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        if (!isDigit(text[i]))
            return false;
        number = number * 10 + (text[i].unicode() - u'0');
    }
    *value = number;
    return true;
}

} // namespace

std::optional<Timestamp> Timestamp::parse(const QString& text)
{
    // Date, optional time (seconds and fraction optional), then an optional blank
    // and zone; the backend sends "2024-05-01T10:00:00.123456+00:00". Read by hand:
    // lists hold hundreds, and a pattern match cost ten times as much.
    const QStringView s(text);
    int year = 0, month = 0, day = 0;
    // The order matters: the size check must come before s[4] and s[7] are indexed.
    if (!(readDigits(s, 0, 4, &year) && s.size() >= 10 && s[4] == u'-' && readDigits(s, 5, 2, &month)
          && s[7] == u'-' && readDigits(s, 8, 2, &day)))
        return std::nullopt;
    qsizetype at = 10;
    int hours = 0, minutes = 0, seconds = 0, micros = 0;
    bool zoned = false;
    int offsetSeconds = 0;
    // A bare date skips this block and becomes midnight in local time.
    if (at < s.size()) {
        const QChar separator = s[at];
        if (separator != u'T' && separator != u't' && separator != u' ')
            return std::nullopt;
        if (!readDigits(s, at + 1, 2, &hours) || at + 3 >= s.size() || s[at + 3] != u':'
            || !readDigits(s, at + 4, 2, &minutes))
            return std::nullopt;
        // With the separator at 10, hours fill 11 and 12, the colon is 13 and minutes fill 14 and
        // 15, so reading goes on at 16.
        at += 6;
        if (at < s.size() && s[at] == u':') {
            if (!readDigits(s, at + 1, 2, &seconds))
                return std::nullopt;
            at += 3;
            if (at < s.size() && (s[at] == u'.' || s[at] == u',')) {
                // The fraction is padded to six digits: ".5" gives 500000 and ".1234567" gives
                // 123456. A point with no digit after it is refused.
                const qsizetype first = ++at;
                while (at < s.size() && isDigit(s[at]))
                    ++at;
                if (at == first)
                    return std::nullopt;
                // Digits beyond the sixth are below the backend's precision; drop them.
                for (qsizetype i = 0; i < 6; ++i)
                    micros = micros * 10 + (first + i < at ? s[first + i].unicode() - u'0' : 0);
            }
        }
        if (at < s.size() && s[at].isSpace() && s[at].unicode() < 128)
            ++at;
        if (at < s.size() && (s[at] == u'Z' || s[at] == u'z')) {
            zoned = true;
            ++at;
        } else if (at < s.size() && (s[at] == u'+' || s[at] == u'-')) {
            const int sign = s[at] == u'-' ? -1 : 1;
            int zoneHours = 0, zoneMinutes = 0;
            if (!readDigits(s, at + 1, 2, &zoneHours))
                return std::nullopt;
            at += 3;
            // Zone minutes may be absent or lack the colon: "+05", "+0530" and "+05:30" all parse.
            // After "+05:" the index stays on the colon, and the end check below refuses it.
            const qsizetype minutesAt = at < s.size() && s[at] == u':' ? at + 1 : at;
            if (readDigits(s, minutesAt, 2, &zoneMinutes))
                at = minutesAt + 2;
            if (zoneHours > 23 || zoneMinutes > 59)
                return std::nullopt;
            zoned = true;
            offsetSeconds = sign * (zoneHours * 3600 + zoneMinutes * 60);
        }
        if (at != s.size())
            return std::nullopt;
    }

    const QDate date(year, month, day);
    // For 123456 microseconds, 123 milliseconds go here and the other 456 into m_extraMicros.
    const QTime time(hours, minutes, seconds, micros / 1000);
    // readDigits() checks only for digits, so values such as February 30 or 24:00 are caught here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    Timestamp result;
    result.m_extraMicros = micros % 1000;
    // The offset is subtracted to reach UTC: 10:00+05:30 has offsetSeconds 19800 and becomes 04:30
    // UTC. Text without a zone is taken as local time.
    result.m_dateTime = zoned ? QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds)
                              : QDateTime(date, time, Qt::LocalTime);
    if (!result.m_dateTime.isValid())
        return std::nullopt;
    return result;
}

bool operator==(const Timestamp& a, const Timestamp& b)
{
    // QDateTime compares instants, so the separate isUtc() test keeps a local reading unequal to a
    // UTC one of the same moment.
    return a.isUtc() == b.isUtc() && a.m_dateTime == b.m_dateTime && a.m_extraMicros == b.m_extraMicros;
}

size_t qHash(const Timestamp& value, size_t seed) noexcept
{
    // Hashes the instant as epoch milliseconds along with the other two parts that operator==
    // compares.
    return qHashMulti(seed, value.dateTime().toMSecsSinceEpoch(), value.extraMicroseconds(), value.isUtc());
}

} // namespace kepto
