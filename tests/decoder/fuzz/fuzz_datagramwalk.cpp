// libFuzzer target for the datagram walk: any bytes from the wire must end the walk
// without reading past the datagram or looping.
#include "decoderprotocol.h"

#include <cstddef>
#include <cstdint>

namespace {

struct Sink : DecoderProtocol::DatagramVisitor
{
    quint64 sum = 0;
    void fixedRecord(const DecoderProtocol::FixedRecord &r) override { sum += r.value + r.flags; }
    void variableRecord(const DecoderProtocol::VariableRecord &r) override { sum += r.time + r.length; }
    void diag(int v) override { sum += quint64(v); }
    void scoreboard(const QByteArray &t) override { sum += quint64(t.size()); }
    void retranslatorState(bool ok, int id, qint64 d, qint64 t) override { sum += quint64(ok) + quint64(id) + quint64(d) + quint64(t); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A copy, so the sanitizer sees the exact end of the datagram.
    const QByteArray datagram(reinterpret_cast<const char *>(data), int(size));
    Sink sink;
    DecoderProtocol::walkDatagram(datagram, QByteArrayLiteral("VEXOS"), sink);
    DecoderProtocol::walkDatagram(datagram, QByteArrayLiteral("VEXOCLIENT:track7"), sink);
    return 0;
}
