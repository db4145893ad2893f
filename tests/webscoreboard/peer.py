#!/usr/bin/python3
"""Network peer for the web scoreboard tests, driven by JSON lines.

Modes:
  tcp HOST PORT                 TCP client: prints each REFRESH/UPDATE frame it receives
  ws URL                        WebSocket client: prints every text and binary message
  udp HOST PORT                 UDP: sends datagrams on request, prints replies
  http PORT                     HTTP server: answers GET with the body set by "reply"
  wss-server PORT CERT KEY      TLS WebSocket server (one client at a time)

stdin commands: {"send": text}, {"sendhex": hex}, {"close": code}, {"reply": text}, {"quit": true}
stdout events: {"ev": ...} one per line. Every loop stops by itself after a limit.
"""
import asyncio
import json
import re
import ssl
import sys

import websockets

LIFETIME = 120


def out(obj):
    sys.stdout.write(json.dumps(obj, ensure_ascii=False) + "\n")
    sys.stdout.flush()


async def commands():
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader(limit=64 * 1024 * 1024)
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while True:
        line = await reader.readline()
        if not line:
            return
        line = line.strip()
        if line:
            cmd = json.loads(line)
            if "sleepMs" in cmd:  # part of the stimulus: bytes written apart in time
                await asyncio.sleep(cmd["sleepMs"] / 1000.0)
            yield cmd


HEADER = re.compile(rb"\r\nSTARTJSON:(\d+):(\w+)\r\n")


def take_frame(buf):
    """One whole frame off buf: the body length is counted in UTF-16 units."""
    m = HEADER.match(buf)
    if not m:
        return None, buf
    n = int(m.group(1))
    rest = buf[m.end():]
    text = rest.decode("utf-8", errors="ignore")
    units = 0
    chars = 0
    for ch in text:
        if units >= n:
            break
        units += len(ch.encode("utf-16-le")) // 2
        chars += 1
    if units < n:
        return None, buf
    body = text[:chars]
    used = len(body.encode("utf-8"))
    return {"ev": "frame", "kind": m.group(2).decode(), "n": n, "bytes": used, "body": body}, rest[used:]


async def tcp_mode(host, port):
    reader, writer = await asyncio.open_connection(host, int(port))
    out({"ev": "connected"})

    async def receive():
        buf = b""
        while True:
            try:
                data = await reader.read(65536)
            except ConnectionError:
                data = b""
            if not data:
                out({"ev": "closed"})
                return
            buf += data
            while True:
                frame, buf = take_frame(buf)
                if not frame:
                    break
                out(frame)

    task = asyncio.create_task(receive())
    async for cmd in commands():
        if "send" in cmd:
            writer.write(cmd["send"].encode())
            await writer.drain()
            out({"ev": "sent"})
        elif "pause" in cmd:  # a client that stops reading
            writer.transport.pause_reading()
            out({"ev": "paused"})
        elif "resume" in cmd:
            writer.transport.resume_reading()
        elif "close" in cmd or "quit" in cmd:
            break
    # Commands ended (or stdin closed): leave at once.
    writer.close()
    try:
        await asyncio.wait_for(task, 1)
    except asyncio.TimeoutError:
        pass


def spread_address(i, per_address):
    """Connection i's source address: per_address connections on each of 127.0.0.1, .2, ..."""
    return "127.0.0.%d" % (1 + i // int(per_address))


async def tcp_many_mode(host, port, count, per_address=1000000):
    """Holds many TCP clients open at once; reports the ones the server closes."""
    conns = []
    for i in range(int(count)):
        conns.append(await asyncio.open_connection(host, int(port),
                                                   local_addr=(spread_address(i, per_address), 0)))
    out({"ev": "connected", "count": len(conns)})

    async def watch(i, reader):
        data = await reader.read(65536)
        while data:
            data = await reader.read(65536)
        out({"ev": "closed", "index": i})

    tasks = [asyncio.create_task(watch(i, r)) for i, (r, w) in enumerate(conns)]
    async for cmd in commands():
        if "quit" in cmd:
            break
    for r, w in conns:
        w.close()
    for t in tasks:
        t.cancel()


async def ws_many_mode(url, count, per_address=1000000, last_after=0):
    """Holds many WebSocket clients open at once; reports the ones the server closes, and
    those it refuses before the upgrade ("refused"). The last one waits last_after seconds
    (a full server's places then are past their grace)."""
    conns = []
    for i in range(int(count)):
        if i == int(count) - 1:
            await asyncio.sleep(float(last_after))
        try:
            conns.append(await websockets.connect(url, max_size=None, open_timeout=20, ping_interval=None,
                                                  local_addr=(spread_address(i, per_address), 0)))
        except (OSError, asyncio.TimeoutError, websockets.InvalidHandshake) as e:
            out({"ev": "refused", "index": i, "error": repr(e)})
            conns.append(None)
    out({"ev": "connected", "count": len(conns)})

    async def watch(i, ws):
        if ws is None:
            return
        try:
            async for _ in ws:
                pass
        except websockets.ConnectionClosed:
            pass
        out({"ev": "closed", "index": i, "code": ws.close_code})

    tasks = [asyncio.create_task(watch(i, ws)) for i, ws in enumerate(conns)]
    async for cmd in commands():
        if "quit" in cmd:
            break
    for t in tasks:
        t.cancel()
    for ws in conns:
        if ws is not None:
            ws.transport.close()


async def ws_mode(url):
    try:
        ws = await websockets.connect(url, max_size=None, open_timeout=20, ping_interval=None)
    except Exception as e:  # the server may refuse us at once
        out({"ev": "failed", "error": str(e)})
        return
    out({"ev": "connected"})

    async def receive():
        try:
            async for msg in ws:
                if isinstance(msg, bytes):
                    out({"ev": "binary", "hex": msg.hex()})
                else:
                    out({"ev": "text", "data": msg})
        except websockets.ConnectionClosed:
            pass
        out({"ev": "closed", "code": ws.close_code})

    task = asyncio.create_task(receive())
    async for cmd in commands():
        try:
            if "send" in cmd:
                await ws.send(cmd["send"])
                out({"ev": "sent"})
            elif "sendhex" in cmd:
                await ws.send(bytes.fromhex(cmd["sendhex"]))
                out({"ev": "sent"})
            elif "close" in cmd or "quit" in cmd:
                break
            elif "wait" in cmd:  # stay until the server closes
                await asyncio.wait_for(task, LIFETIME)
        except websockets.ConnectionClosed:
            out({"ev": "send_failed"})
    try:
        await asyncio.wait_for(ws.close(), 2)
        await asyncio.wait_for(task, 1)
    except asyncio.TimeoutError:
        pass


async def udp_mode(host, port):
    loop = asyncio.get_running_loop()

    class Proto(asyncio.DatagramProtocol):
        def datagram_received(self, data, addr):
            out({"ev": "datagram", "data": data.decode(errors="replace"), "port": addr[1]})

    transport, _ = await loop.create_datagram_endpoint(Proto, local_addr=("127.0.0.1", 0))
    out({"ev": "ready"})
    async for cmd in commands():
        if "send" in cmd:
            transport.sendto(cmd["send"].encode(), (host, int(port)))
            out({"ev": "sent"})
        elif "quit" in cmd:
            break
    transport.close()


async def http_mode(port):
    state = {"reply": "{}"}

    async def handle(reader, writer):
        request = await reader.readline()
        while (await reader.readline()) not in (b"\r\n", b"\n", b""):
            pass
        parts = request.decode(errors="replace").split()
        out({"ev": "request", "method": parts[0] if parts else "", "path": parts[1] if len(parts) > 1 else ""})
        body = state["reply"].encode()
        writer.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                     + b"Content-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
        await writer.drain()
        writer.close()

    server = await asyncio.start_server(handle, "127.0.0.1", int(port))
    out({"ev": "ready"})
    async for cmd in commands():
        if "reply" in cmd:
            state["reply"] = cmd["reply"]
            out({"ev": "reply_set"})
        elif "quit" in cmd:
            break
    server.close()


async def ws_server_mode(port):
    await wss_server_mode(port, None, None)


async def wss_server_mode(port, cert, key):
    ctx = None
    if cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
    current = {"ws": None}

    async def handler(ws, path=None):
        current["ws"] = ws
        out({"ev": "connected"})
        try:
            async for msg in ws:
                if isinstance(msg, bytes):
                    out({"ev": "binary", "hex": msg.hex()})
                else:
                    out({"ev": "text", "data": msg})
        except websockets.ConnectionClosed:
            pass
        out({"ev": "closed", "code": ws.close_code})

    server = await websockets.serve(handler, "127.0.0.1", int(port), ssl=ctx, max_size=None, ping_interval=None)
    out({"ev": "ready"})
    async for cmd in commands():
        ws = current["ws"]
        if "send" in cmd and ws:
            await ws.send(cmd["send"])
            out({"ev": "sent"})
        elif "sendhex" in cmd and ws:
            await ws.send(bytes.fromhex(cmd["sendhex"]))
            out({"ev": "sent"})
        elif "close" in cmd and ws:
            await ws.close()
        elif "quit" in cmd:
            break
    server.close()


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    fn = {"tcp": tcp_mode, "tcpmany": tcp_many_mode, "wsmany": ws_many_mode, "ws": ws_mode, "udp": udp_mode, "http": http_mode, "wss-server": wss_server_mode, "ws-server": ws_server_mode}[mode]
    try:
        asyncio.run(asyncio.wait_for(fn(*args), LIFETIME))
    except asyncio.TimeoutError:
        out({"ev": "lifetime_over"})
    except Exception as e:
        out({"ev": "error", "error": repr(e)})


if __name__ == "__main__":
    main()
