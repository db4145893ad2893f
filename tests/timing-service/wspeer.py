#!/usr/bin/env python3
"""WebSocket peers for the timing service tests, built on python3-websockets.

Commands arrive as JSON lines on stdin, events leave as JSON lines on stdout:
  {"cmd":"listen","id":"s"}                       -> {"ev":"listening","id":"s","port":p}
      accepted connections are named "s#1", "s#2", ... -> {"ev":"accepted","conn":"s#1","path":...}
  {"cmd":"connect","conn":"c1","url":...,          -> {"ev":"open","conn":"c1"} or {"ev":"error",...}
       "read":true, "rcvbuf":0, "quiet":false, "bind":"127.0.0.2"}
  {"cmd":"send","conn":c,"text":...}  or {"cmd":"send","conn":c,"size":n}   (n bytes of text)
  {"cmd":"close","conn":c,"code":1000}
  {"cmd":"resume","conn":c}                       -> a connection opened with "read":false reads again
  {"cmd":"stats","conn":c}                        -> {"ev":"stats","conn":c,"count":n,"last":text}
      (a connection opened with "quiet":true reports its messages only this way)
  {"cmd":"stop","id":"s"}                         -> stops listening and drops its connections
  {"cmd":"quit"}
Every text message received -> {"ev":"msg","conn":c,"text":...,"t":ms}; a closed connection
-> {"ev":"closed","conn":c,"code":n}. Loopback only; "bind" in "connect" picks
the source address (127.0.0.2 for a second peer).
"""
import asyncio
import json
import socket
import sys
import time

import websockets

conns = {}
servers = {}


def emit(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def now_ms():
    return int(time.monotonic() * 1000)


resume_events = {}
stats = {}


async def pump(name, ws, read=True, quiet=False):
    st = stats.setdefault(name, {"count": 0, "last": ""})
    if not read:
        # Take nothing until told: the library stops reading once its small queue is full.
        ev = resume_events.setdefault(name, asyncio.Event())
        await ev.wait()
    try:
        async for message in ws:
            st["count"] += 1
            if quiet:
                st["last"] = message if isinstance(message, str) else ""
            elif isinstance(message, str):
                emit({"ev": "msg", "conn": name, "text": message, "t": now_ms()})
            else:
                emit({"ev": "binary", "conn": name, "size": len(message), "t": now_ms()})
    except websockets.ConnectionClosed:
        pass
    emit({"ev": "closed", "conn": name, "code": ws.close_code, "count": st["count"], "t": now_ms()})
    conns.pop(name, None)


async def listen(sid):
    counter = [0]

    async def handler(ws, path=None):
        counter[0] += 1
        name = "%s#%d" % (sid, counter[0])
        conns[name] = ws
        emit({"ev": "accepted", "conn": name, "path": path if path is not None else ws.path,
              "t": now_ms()})
        await pump(name, ws)

    server = await websockets.serve(handler, "127.0.0.1", 0, ping_interval=None)
    servers[sid] = server
    port = server.sockets[0].getsockname()[1]
    emit({"ev": "listening", "id": sid, "port": port})


async def connect(name, url, read, rcvbuf, quiet, bind=None):
    try:
        kwargs = {"ping_interval": None, "open_timeout": 5}
        if not read:
            kwargs.update(max_queue=1, read_limit=1024)
        if rcvbuf or bind:
            host_port = url.split("//", 1)[1].split("/", 1)[0]
            host, port = host_port.rsplit(":", 1)
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            if rcvbuf:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
            if bind:
                sock.bind((bind, 0))
            sock.connect((host, int(port)))
            kwargs["sock"] = sock
        ws = await websockets.connect(url, **kwargs)
    except Exception as e:  # refused, rejected handshake, ...
        emit({"ev": "error", "conn": name, "error": str(e)})
        return
    conns[name] = ws
    emit({"ev": "open", "conn": name, "t": now_ms()})
    await pump(name, ws, read, quiet)


async def main():
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    tasks = set()
    emit({"ev": "ready"})
    while True:
        line = await reader.readline()
        if not line:
            break
        cmd = json.loads(line)
        c = cmd.get("cmd")
        if c == "quit":
            break
        elif c == "listen":
            await listen(cmd["id"])
        elif c == "connect":
            t = asyncio.create_task(connect(cmd["conn"], cmd["url"], cmd.get("read", True),
                                            cmd.get("rcvbuf", 0), cmd.get("quiet", False), cmd.get("bind")))
            tasks.add(t)
            t.add_done_callback(tasks.discard)
        elif c == "send":
            ws = conns.get(cmd["conn"])
            if ws is not None:
                text = cmd["text"] if "text" in cmd else "x" * int(cmd["size"])
                try:
                    await ws.send(text)
                except websockets.ConnectionClosed:
                    pass
        elif c == "stats":
            st = stats.get(cmd["conn"], {"count": 0, "last": ""})
            emit({"ev": "stats", "conn": cmd["conn"], "count": st["count"], "last": st["last"]})
        elif c == "resume":
            resume_events.setdefault(cmd["conn"], asyncio.Event()).set()
        elif c == "close":
            ws = conns.get(cmd["conn"])
            if ws is not None:
                await ws.close(code=cmd.get("code", 1000))
        elif c == "stop":
            server = servers.pop(cmd["id"], None)
            if server is not None:
                server.close()
                await server.wait_closed()
            emit({"ev": "stopped", "id": cmd["id"]})
    for ws in list(conns.values()):
        ws.transport.abort()
    emit({"ev": "bye"})


asyncio.run(main())
