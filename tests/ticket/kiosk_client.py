#!/usr/bin/env python3
"""A self-service kiosk on loopback for the desk's tests.

Usage: kiosk_client.py '<json>' where json is one of
  {"mode": "send", "chunks": [text, ...], "gap": seconds, "answers": n, "source": address}
      one connection (from source, default 127.0.0.1); writes the chunks (UTF-8) with a pause
      between them, then reads until n answers (texts starting "status:") have come and a short
      quiet time has passed.
  {"mode": "crowd", "count": n, "pin": text, "perAddress": m}
      n connections, m from each of 127.0.0.1, .2, ... (all from 127.0.0.1 without m), then
      one more from the next address: reports whether that one was closed by the desk, then
      each of the n asks for pin and reads its answer.
  {"mode": "flood", "count": n, "pin": text, "probePin": text}
      one connection writes n requests for pin at once; then a second connection asks for
      probePin and times its answer; then the first reads what it was answered.
  {"mode": "sweep", "sources": [address, ...], "perSource": m, "from": k, "count": n}
      as one who sweeps the PINs: m connections from each source ask for the n PINs from k on
      ("%04d"), each PIN once, each connection waiting for an answer before its next PIN; for
      at most "seconds" (default 60). Reports {"answers": {pin: answer}, "seconds": t}.
"server" (send and sweep): the desk's address, default 127.0.0.1.
Prints one JSON object: answers as windows-1251 decoded texts, and what was observed.
"""
import json
import socket
import sys
import threading
import time

PORT = 9183
DEADLINE = 20.0
QUIET = 0.4


def read_answers(sock, wanted):
    data = b""
    end = time.monotonic() + DEADLINE
    quiet_end = None
    closed = False
    while True:
        now = time.monotonic()
        if now > end or (quiet_end is not None and now > quiet_end):
            break
        sock.settimeout(0.05)
        try:
            part = sock.recv(65536)
            if not part:
                closed = True
                break
            data += part
        except socket.timeout:
            pass
        text = data.decode("cp1251", errors="replace")
        if quiet_end is None and text.count("status:") >= wanted:
            quiet_end = time.monotonic() + QUIET
    return data, closed


def split_answers(data):
    text = data.decode("cp1251", errors="replace")
    parts = text.split("status:")
    return ["status:" + p for p in parts[1:]]


def send_mode(plan):
    sock = socket.create_connection((plan.get("server", "127.0.0.1"), PORT), timeout=5,
                                    source_address=(plan.get("source", "127.0.0.1"), 0))
    for i, chunk in enumerate(plan["chunks"]):
        if i:
            time.sleep(plan.get("gap", 0.03))
        sock.sendall(chunk.encode("utf-8"))
    data, closed = read_answers(sock, plan.get("answers", 1))
    sock.close()
    return {"answers": split_answers(data), "raw": data.hex(), "closed": closed}


def crowd_mode(plan):
    per = plan.get("perAddress")

    def source(i):
        return ("127.0.0.%d" % (1 + i // per if per else 1), 0)

    kiosks = [socket.create_connection(("127.0.0.1", PORT), timeout=5, source_address=source(i))
              for i in range(plan["count"])]
    # The next address after the last kiosk's.
    extra_index = -(-plan["count"] // per) * per if per else 0
    extra = socket.create_connection(("127.0.0.1", PORT), timeout=5, source_address=source(extra_index))
    extra.settimeout(DEADLINE)
    try:
        extra_closed = extra.recv(16) == b""
    except ConnectionResetError:
        extra_closed = True
    except socket.timeout:
        extra_closed = False
    extra.close()
    answers = []
    for k in kiosks:
        k.sendall(("?p=" + plan["pin"]).encode())
    for k in kiosks:
        data, _ = read_answers_once(k)
        answers.append(data.decode("cp1251", errors="replace"))
    for k in kiosks:
        k.close()
    return {"extraClosed": extra_closed, "answers": answers}


def read_answers_once(sock):
    data = b""
    end = time.monotonic() + DEADLINE
    sock.settimeout(0.05)
    while time.monotonic() < end and data.count(b"\t") < 7:
        try:
            part = sock.recv(65536)
            if not part:
                break
            data += part
        except socket.timeout:
            pass
    return data, False


def read_until_quiet(sock, quiet=1.0):
    data = b""
    end = time.monotonic() + DEADLINE
    last = time.monotonic()
    sock.settimeout(0.05)
    while time.monotonic() < end and time.monotonic() - last < quiet:
        try:
            part = sock.recv(65536)
            if not part:
                return data, True
            data += part
            last = time.monotonic()
        except socket.timeout:
            pass
    return data, False


def flood_mode(plan):
    flooder = socket.create_connection(("127.0.0.1", PORT), timeout=DEADLINE)
    flooder.sendall(("?p=" + plan["pin"]).encode() * plan["count"])
    probe = socket.create_connection(("127.0.0.1", PORT), timeout=5)
    start = time.monotonic()
    probe.sendall(("?p=" + plan["probePin"]).encode())
    data, _ = read_answers_once(probe)
    probe_seconds = time.monotonic() - start
    probe.close()
    answers, closed = read_until_quiet(flooder)
    flooder.close()
    return {"probeSeconds": probe_seconds, "probeAnswer": data.decode("cp1251", errors="replace"),
            "floodAnswers": split_answers(answers), "closed": closed}


def sweep_mode(plan):
    pins = ["%04d" % (plan["from"] + i) for i in range(plan["count"])]
    answers = {}
    lock = threading.Lock()
    end = time.monotonic() + plan.get("seconds", 60)

    def kiosk(source):
        try:
            sock = socket.create_connection((plan.get("server", "127.0.0.1"), PORT), timeout=5,
                                            source_address=(source, 0))
        except OSError:
            return
        try:
            while time.monotonic() < end:
                with lock:
                    if not pins:
                        return
                    pin = pins.pop(0)
                sock.sendall(("?p=" + pin).encode())
                data, _ = read_answers_once(sock)
                if not data:
                    with lock:
                        pins.insert(0, pin)
                    return
                with lock:
                    answers[pin] = data.decode("cp1251", errors="replace")
        finally:
            sock.close()

    start = time.monotonic()
    threads = [threading.Thread(target=kiosk, args=(source,))
               for source in plan["sources"] for _ in range(plan.get("perSource", 1))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return {"answers": answers, "seconds": time.monotonic() - start}


def main():
    plan = json.loads(sys.argv[1])
    modes = {"send": send_mode, "crowd": crowd_mode, "flood": flood_mode, "sweep": sweep_mode}
    result = modes[plan["mode"]](plan)
    print(json.dumps(result, ensure_ascii=False))


if __name__ == "__main__":
    main()
