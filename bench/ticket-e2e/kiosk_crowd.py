#!/usr/bin/env python3
"""Self-service kiosks asking the desk for tickets at a steady pace, for the desk's benchmark.

Usage: kiosk_crowd.py '<json>' with {"kiosks": n, "perSecond": r, "pins": [text, ...], "seconds": s}.
Each kiosk keeps one connection and sends "?p=<pin>" r times a second (pins taken in turn),
reading each answer before the next. Stops after s seconds or when stdin closes, then prints
one JSON object: requests sent, answers received, reconnections after a closed or silent
connection, and answer times in milliseconds.
"""
import json
import socket
import sys
import threading
import time

PORT = 9183


def kiosk(index, plan, stop, results):
    period = 1.0 / plan["perSecond"]
    pins = plan["pins"]
    sent = answered = closed = 0
    times = []

    def connect():
        try:
            s = socket.create_connection(("127.0.0.1", PORT), timeout=5)
        except OSError:
            return None
        s.settimeout(0.05)
        return s

    sock = connect()
    if sock is None:
        results[index] = {"sent": 0, "answered": 0, "closed": 0, "times": [], "error": "connect"}
        return
    # Kiosks do not ask in step: each starts at its own point of the period.
    next_at = time.monotonic() + period * index / max(1, plan["kiosks"])
    end = time.monotonic() + plan["seconds"]
    while not stop.is_set() and time.monotonic() < end:
        now = time.monotonic()
        if now < next_at:
            stop.wait(next_at - now)
            continue
        pin = pins[(index + sent) % len(pins)]
        asked = time.monotonic()
        sock.sendall(("?p=" + pin).encode())
        sent += 1
        data = b""
        deadline = asked + 5.0
        while data.count(b"\t") < 7 and time.monotonic() < deadline and not stop.is_set():
            try:
                part = sock.recv(65536)
                if not part:
                    break
                data += part
            except socket.timeout:
                pass
            except OSError:
                break
        if data.count(b"\t") >= 7:
            answered += 1
            times.append((time.monotonic() - asked) * 1000.0)
        elif not stop.is_set():
            # Closed or silent: this kiosk connects again, as a kiosk would.
            closed += 1
            sock.close()
            sock = connect()
            if sock is None:
                break
        next_at += period
    if sock is not None:
        sock.close()
    results[index] = {"sent": sent, "answered": answered, "closed": closed, "times": times}


def main():
    plan = json.loads(sys.argv[1])
    stop = threading.Event()
    results = [None] * plan["kiosks"]
    threads = [threading.Thread(target=kiosk, args=(i, plan, stop, results)) for i in range(plan["kiosks"])]
    for t in threads:
        t.start()
    watcher = threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True)
    watcher.start()
    for t in threads:
        t.join()
    times = sorted(t for r in results if r for t in r["times"])
    out = {
        "sent": sum(r["sent"] for r in results if r),
        "answered": sum(r["answered"] for r in results if r),
        "reconnected": sum(r["closed"] for r in results if r),
        "unconnected": sum(1 for r in results if r and r.get("error")),
        "p50": times[len(times) // 2] if times else -1,
        "max": times[-1] if times else -1,
    }
    print(json.dumps(out))


if __name__ == "__main__":
    main()
