#!/usr/bin/env python3
"""LED boards behind the decoder, run in the simulator's namespace (192.168.66.1).

Usage: relayboards.py <program address:port> <board port>=<announcement> ...

Each board listens on 192.168.66.1:<board port> for the program's commands. What the boards say
reaches the program the way a decoder relays it: as text datagrams from the decoder's address to
the program's decoder link. Every 2 s each board announces itself; every command but the
brightness is answered with a plain "SCOREBOARD:ACK", which does not say which board sent it.
Each command received is printed as one JSON line {"port": p, "hex": data}. Ends when stdin
closes, or after 10 minutes at most.
"""
import binascii
import json
import select
import socket
import sys
import time

RELAY = "192.168.66.1"


def main():
    host, port = sys.argv[1].rsplit(":", 1)
    program = (host, int(port))
    boards = {}
    for arg in sys.argv[2:]:
        board_port, text = arg.split("=", 1)
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind((RELAY, int(board_port)))
        boards[sock] = (int(board_port), text.encode())
    relay = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    relay.bind((RELAY, 0))
    print(json.dumps({"ready": True}), flush=True)
    end = time.monotonic() + 600
    next_announce = 0.0
    while time.monotonic() < end:
        now = time.monotonic()
        if now >= next_announce:
            for _, text in boards.values():
                relay.sendto(text, program)
            next_announce = now + 2
        readable, _, _ = select.select(list(boards) + [sys.stdin], [], [], 0.2)
        for source in readable:
            if source is sys.stdin:
                if not sys.stdin.readline():
                    return 0
                continue
            data = source.recv(65536)
            print(json.dumps({"port": boards[source][0], "hex": binascii.hexlify(data).decode()}), flush=True)
            if not data.startswith(b"SCOREBOARD:BRIGHT"):
                relay.sendto(b"SCOREBOARD:ACK", program)
    return 0


if __name__ == "__main__":
    sys.exit(main())
