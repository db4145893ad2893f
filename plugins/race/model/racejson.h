#ifndef RACEJSON_H
#define RACEJSON_H

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <initializer_list>
#include <utility>

// Typed reads of race records: a missing key or a value of another JSON type reads as the
// default, so ids read as -1 ("none") unless a caller says otherwise.
namespace RaceJson {

inline int toInt(const QJsonValue &v, int def = -1)
{
    if (!v.isDouble())
        return def;
    const double d = v.toDouble();
    // Ids are whole numbers; 3.5 is no id.
    if (d >= -2147483648.0 && d <= 2147483647.0 && d == double(qint64(d)))
        return int(d);
    return def;
}

inline int intOf(const QJsonObject &o, const QString &key, int def = -1)
{
    return toInt(o.value(key), def);
}

inline qint64 int64Of(const QJsonObject &o, const QString &key, qint64 def = -1)
{
    const QJsonValue v = o.value(key);
    return v.isDouble() ? qint64(v.toDouble()) : def;
}

inline double doubleOf(const QJsonObject &o, const QString &key, double def = 0.0)
{
    const QJsonValue v = o.value(key);
    return v.isDouble() ? v.toDouble() : def;
}

inline QString strOf(const QJsonObject &o, const QString &key)
{
    return o.value(key).toString();
}

inline bool boolOf(const QJsonObject &o, const QString &key, bool def = false)
{
    const QJsonValue v = o.value(key);
    return v.isBool() ? v.toBool() : def;
}

// "name" or "teamName" as a sort key: a number gives its decimal text.
inline QString textOf(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString();
}

// Pairs of (key written, key read) for copying fields from one record into another.
using KeyPairs = std::initializer_list<std::pair<const char *, const char *>>;

// Copies the keys from carries into to, under their new names; a missing key is left alone.
inline void copyPresent(QJsonObject &to, const QJsonObject &from, KeyPairs keys)
{
    for (const auto &k : keys) {
        const QJsonValue v = from.value(QLatin1String(k.second));
        if (!v.isUndefined())
            to.insert(QLatin1String(k.first), v);
    }
}

} // namespace RaceJson

#endif // RACEJSON_H
