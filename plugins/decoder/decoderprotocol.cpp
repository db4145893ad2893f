/*
 * Turns the decoder's UDP bytes into record structs and back. The build functions append fields
 * byte by byte, while walkDatagram goes through a datagram from front to back, recognises an item
 * by its first bytes and hands it to the visitor at once. Items ahead of a damaged record have
 * therefore already been acted on when the walk stops. Nothing is remembered between calls; the
 * functions share only constant markers and prefixes.
 */
#include "decoderprotocol.h"

#include <cstring>
#include <limits>

namespace DecoderProtocol {

namespace {

// The markers are two bytes each; the NUL that ends the C string is not part of them, so appends
// and comparisons give the length 2 explicitly.
const char fixedStart[] = "\xAA\x55";
const char fixedEnd[] = "\xDE\xAD";
const char variableStart[] = "\xAA\x54";
const QByteArray diagPrefix = QByteArrayLiteral("DIAG:");
const QByteArray scoreboardPrefix = QByteArrayLiteral("SCOREBOARD:");
const QByteArray retranslatorPrefix = QByteArrayLiteral("RETRANSLATORSTATE:");
const QByteArray gpsCalib = QByteArrayLiteral("GPSCALIB");
const QByteArray syncReq = QByteArrayLiteral("SYNCREQ");

// Each byte passes through quint8 because char may be signed, and 0xFF would otherwise widen to -1
// and fill the high bits. The bytes 1D 05 give 0x051D, 1309. The caller makes sure two bytes are
// readable.
quint16 u16(const char *p)
{
    return quint16(quint8(p[0]) | (quint16(quint8(p[1])) << 8));
}

// Starts with the last byte, the most significant, so neither the machine's byte order nor the
// alignment of p matters. The caller makes sure eight bytes are readable.
quint64 u64(const char *p)
{
    quint64 v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | quint8(p[i]);
    return v;
}

void put16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xFF));
    out.append(char(v >> 8));
}

void put64(QByteArray &out, quint64 v)
{
    for (int i = 0; i < 8; ++i)
        out.append(char((v >> (8 * i)) & 0xFF));
}

// An empty token never matches: walkDatagram advances by the token's size, so an empty hello would
// hold it at the same position for ever.
bool startsAt(const QByteArray &data, int pos, const QByteArray &token)
{
    return !token.isEmpty() && data.size() - pos >= token.size()
        && std::memcmp(data.constData() + pos, token.constData(), size_t(token.size())) == 0;
}

// A text item runs to the next NUL or to the end of the datagram.
int textEnd(const QByteArray &data, int pos)
{
    const int nul = data.indexOf('\0', pos);
    return nul < 0 ? data.size() : nul;
}

} // namespace

QByteArray buildCommand(quint16 command, quint16 id, quint64 value)
{
    FixedRecord r;
    r.type = command;
    r.id = id;
    r.value = value;
    return buildFixedRecord(r);
}

QByteArray buildFixedRecord(const FixedRecord &record)
{
    QByteArray out;
    out.reserve(fixedRecordSize);
    out.append(fixedStart, 2);
    put16(out, record.type);
    put16(out, record.id);
    put64(out, record.value);
    put16(out, record.fieldA);
    put16(out, record.flags);
    out.append(fixedEnd, 2);
    return out;
}

QByteArray buildVariableRecord(const VariableRecord &record)
{
    QByteArray out;
    out.append(variableStart, 2);
    // Length 0 stands for the plain passing size. The function appends 22 bytes whatever the
    // length says, so a caller giving a larger one has to add the remaining bytes itself.
    put16(out, record.length ? record.length : quint16(variablePassingSize));
    out.append(char(record.kind));
    put16(out, record.id);
    put64(out, record.time);
    put16(out, record.battery);
    out.append(char(record.flags));
    put16(out, record.signalDuration);
    put16(out, record.signalQuality);
    return out;
}

// On false the record is left untouched; bytes after the twentieth are ignored.
bool parseFixedRecord(const QByteArray &bytes, FixedRecord *record)
{
    if (bytes.size() < fixedRecordSize || std::memcmp(bytes.constData(), fixedStart, 2) != 0
        || std::memcmp(bytes.constData() + 18, fixedEnd, 2) != 0)
        return false;
    const char *p = bytes.constData();
    record->type = u16(p + 2);
    record->id = u16(p + 4);
    record->value = u64(p + 6);
    record->fieldA = u16(p + 14);
    record->flags = u16(p + 16);
    return true;
}

// pos and value are written only on success, so a caller's default survives a failed read.
bool readInt(const QByteArray &text, int *pos, qint64 *value)
{
    int i = *pos;
    const int n = text.size();
    while (i < n && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i >= n || text[i] < '0' || text[i] > '9')
        return false;
    // Saturate instead of overflowing on absurd digit runs.
    quint64 magnitude = 0;
    // A negative number may reach one further than a positive one, down to -9223372036854775808.
    const quint64 limit = quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0);
    while (i < n && text[i] >= '0' && text[i] <= '9') {
        const unsigned digit = unsigned(text[i] - '0');
        // Tested before multiplying, so nothing wraps: for a positive number and digit 8 the bound
        // is 922337203685477579, and 922337203685477580 followed by 8 becomes the limit. Once
        // there, further digits leave it there.
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
        ++i;
    }
    *value = negative ? qint64(0 - magnitude) : qint64(magnitude);
    *pos = i;
    return true;
}

WalkResult walkDatagram(const QByteArray &data, const QByteArray &hello, DatagramVisitor &visitor)
{
    WalkResult result;
    const int size = data.size();
    const char *p = data.constData();
    int pos = 0;
    while (pos < size) {
        const int left = size - pos;
        // A start marker without the end marker 18 bytes on is no record; the walk then moves on
        // by a single byte.
        if (left >= fixedRecordSize && std::memcmp(p + pos, fixedStart, 2) == 0
            && std::memcmp(p + pos + 18, fixedEnd, 2) == 0) {
            FixedRecord r;
            parseFixedRecord(QByteArray::fromRawData(p + pos, fixedRecordSize), &r);
            visitor.fixedRecord(r);
            pos += fixedRecordSize;
            result.recognised = true;
            continue;
        }
        if (left >= 2 && std::memcmp(p + pos, variableStart, 2) == 0) {
            if (left < 4) {
                result.badRecord = true;
                visitor.badRecord(pos, QStringLiteral("variable record header cut short"));
                break;
            }
            // Counted from the marker, header included, so it also tells where the next item
            // starts.
            const int length = u16(p + pos + 2);
            if (length > left) {
                // The decoder's own rule: a record running past the end ends the walk.
                result.recognised = true;
                result.badRecord = true;
                visitor.badRecord(pos, QStringLiteral("variable record of %1 bytes with %2 left").arg(length).arg(left));
                break;
            }
            // A length of 0 would keep the walk in place for ever, and one below 5 does not cover
            // the kind byte.
            if (length < variableHeaderSize) {
                result.badRecord = true;
                visitor.badRecord(pos, QStringLiteral("variable record length %1").arg(length));
                break;
            }
            const quint8 kind = quint8(p[pos + 4]);
            if (kind == KindPassing) {
                if (length < variablePassingSize) {
                    result.badRecord = true;
                    visitor.badRecord(pos, QStringLiteral("passing record length %1").arg(length));
                    break;
                }
                VariableRecord r;
                r.length = quint16(length);
                r.kind = kind;
                r.id = u16(p + pos + 5);
                r.time = u64(p + pos + 7);
                r.battery = u16(p + pos + 15);
                r.flags = quint8(p[pos + 17]);
                r.signalDuration = u16(p + pos + 18);
                r.signalQuality = u16(p + pos + 20);
                visitor.variableRecord(r);
            }
            // Records of other kinds, and extra bytes behind a passing's 22, are skipped by the
            // stated length.
            pos += length;
            result.recognised = true;
            continue;
        }
        if (startsAt(data, pos, diagPrefix)) {
            const int end = textEnd(data, pos);
            const QByteArray text = data.mid(pos, end - pos);
            int at = diagPrefix.size();
            qint64 value = -1;
            if (!readInt(text, &at, &value) || value < std::numeric_limits<int>::min()
                || value > std::numeric_limits<int>::max())
                value = -1;
            visitor.diag(int(value));
            pos = end;
            result.recognised = true;
            continue;
        }
        if (startsAt(data, pos, scoreboardPrefix)) {
            const int end = textEnd(data, pos);
            visitor.scoreboard(data.mid(pos, end - pos));
            pos = end;
            result.recognised = true;
            continue;
        }
        if (startsAt(data, pos, retranslatorPrefix)) {
            const int end = textEnd(data, pos);
            const QByteArray text = data.mid(pos, end - pos);
            int at = retranslatorPrefix.size();
            qint64 id = 0, delta = 0, remote = 0;
            // Each comma is read only after a check that a byte is left.
            // "RETRANSLATORSTATE:2,15,900" gives id 2, delta 15 and remote time 900; a malformed
            // text still reaches the visitor, with ok false.
            const bool ok = readInt(text, &at, &id) && id >= std::numeric_limits<int>::min()
                && id <= std::numeric_limits<int>::max() && at < text.size() && text[at++] == ','
                && readInt(text, &at, &delta) && at < text.size() && text[at++] == ','
                && readInt(text, &at, &remote);
            visitor.retranslatorState(ok, int(id), delta, remote);
            pos = end;
            result.recognised = true;
            continue;
        }
        if (startsAt(data, pos, hello)) {
            pos += hello.size();
            result.recognised = true;
            continue;
        }
        if (startsAt(data, pos, gpsCalib)) {
            pos += gpsCalib.size();
            result.recognised = true;
            continue;
        }
        if (startsAt(data, pos, syncReq)) {
            pos += syncReq.size();
            result.recognised = true;
            continue;
        }
        // Nothing known starts here. Stepping one byte also passes the NUL between text items, and
        // leaves recognised as it was.
        ++pos;
    }
    return result;
}

} // namespace DecoderProtocol
