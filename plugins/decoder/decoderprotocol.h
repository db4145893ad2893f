#ifndef DECODERPROTOCOL_H
#define DECODERPROTOCOL_H

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The decoder's UDP protocol: 20-byte records both ways, variable-length passing records
// and text items from the decoder. Everything little-endian, packed without padding.
namespace DecoderProtocol {

constexpr quint16 decoderPort = 1309;
constexpr int fixedRecordSize = 20;
constexpr int variableHeaderSize = 5;       // marker, length, kind
constexpr int variablePassingSize = 22;     // a kind-1 record needs this much
constexpr quint16 remoteButtonId = 0xFFFF;
constexpr quint16 startLightId = 0xFFFE;

enum RecordType : quint16 { TypePassing = 1, TypeStatus = 4, TypeVersion = 6 };
enum Command : quint16 { CommandAcknowledge = 2, CommandSetClock = 5, CommandVersionRequest = 6 };
enum VariableKind : quint8 { KindPassing = 1 };

struct FixedRecord
{
    quint16 type = 0;
    quint16 id = 0;
    quint64 value = 0;      // the 8 bytes at offset 6
    quint16 fieldA = 0;     // offset 14
    quint16 flags = 0;      // offset 16

    qint64 passingTime() const { return qint64(value); }
    quint32 decoderTime() const { return quint32(value); }                 // status: offset 6
    int filterId() const { return int((value >> 32) & 0xFF); }             // status: offset 10
    int serialNumber() const { return int((value >> 48) & 0xFFFF); }       // status: offset 12
    quint8 flagsByte() const { return quint8(flags & 0xFF); }              // offset 16
    int lineKey() const { return (flags >> 8) & 0xFF; }                    // offset 17
    int line() const { return (flags >> 4) & 0x07; }
};

struct VariableRecord
{
    quint16 length = 0;
    quint8 kind = 0;
    quint16 id = 0;
    quint64 time = 0;       // offset 7
    quint16 battery = 0;    // offset 15
    quint8 flags = 0;       // offset 17
    quint16 signalDuration = 0;
    quint16 signalQuality = 0;

    qint64 passingTime() const { return qint64(time); }
    int lineKey() const { return flags >> 4; }
    int line() const { return (flags >> 4) & 0x07; }
};

// One 20-byte command record for a node.
QByteArray buildCommand(quint16 command, quint16 id, quint64 value);
// A 20-byte record as the decoder sends it (the simulator and the tests build these).
QByteArray buildFixedRecord(const FixedRecord &record);
QByteArray buildVariableRecord(const VariableRecord &record);
bool parseFixedRecord(const QByteArray &bytes, FixedRecord *record);

// Reads "%d" / "%lld" the way the decoder's firmware writes them; false when no number.
bool readInt(const QByteArray &text, int *pos, qint64 *value);

// What the walk found, item by item, in datagram order.
class DatagramVisitor
{
public:
    virtual ~DatagramVisitor() = default;
    virtual void fixedRecord(const FixedRecord &) {}
    virtual void variableRecord(const VariableRecord &) {}
    virtual void diag(int) {}
    virtual void scoreboard(const QByteArray &) {}
    virtual void retranslatorState(bool, int, qint64, qint64) {}
    virtual void badRecord(int, const QString &) {}
};

struct WalkResult
{
    bool recognised = false;
    bool badRecord = false;
};

// Walks one datagram. Every length is checked against the bytes left: a record that
// cannot be complete ends the walk (reported through badRecord), never reads past the end.
WalkResult walkDatagram(const QByteArray &datagram, const QByteArray &hello, DatagramVisitor &visitor);

} // namespace DecoderProtocol

#endif // DECODERPROTOCOL_H
