#!/usr/bin/env python3
"""The online service for tests: HTTPS on 127.0.0.1, an ephemeral port printed on stdout.

Every POST is appended to <folder>/requests.log as one JSON line {"path", "fields"} (the
form decoded once, as the service reads it). The answer comes from <folder>/answers.json:
{"<path>": [answer, ...]}; answers are taken in turn, the last one repeats. An answer is a
JSON object sent as the body, with the string "$fileName" replaced by the request's
"fileName" field; "__delayMs": N answers after N ms; {"__silent": true} never answers; {"__status": N} answers that HTTP
status; {"__raw": "text"} sends the text as it is. A path without answers gets 404."""
import http.server
import json
import os
import socket
import ssl
import sys
import threading
import time
import urllib.parse

certfile, keyfile, root = sys.argv[1], sys.argv[2], sys.argv[3]
lock = threading.Lock()
taken = {}


def answer_for(path):
    try:
        with open(os.path.join(root, "answers.json"), encoding="utf-8") as f:
            script = json.load(f)
    except (OSError, ValueError):
        return None
    answers = script.get(path)
    if not answers:
        return None
    n = taken.get(path, 0)
    taken[path] = n + 1
    return answers[min(n, len(answers) - 1)]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out as separate writes; without this each answer waits for the
    # client's delayed acknowledgement.
    disable_nagle_algorithm = True

    def quick_ack(self):
        # The client sends a request's headers and body in two writes and waits for the
        # first to be acknowledged; answer at once instead of after the delayed-ACK timer.
        try:
            self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
        except (OSError, AttributeError):
            pass

    def handle_one_request(self):
        self.quick_ack()
        super().handle_one_request()
        self.quick_ack()

    def do_POST(self):
        self.quick_ack()
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("utf-8")
        fields = dict(urllib.parse.parse_qsl(body, keep_blank_values=True))
        with lock:
            with open(os.path.join(root, "requests.log"), "a", encoding="utf-8") as log:
                log.write(json.dumps({"path": self.path, "fields": fields, "t": time.monotonic(),
                                      "contentType": self.headers.get("Content-Type", "")},
                                     ensure_ascii=False) + "\n")
            answer = answer_for(self.path)
        if answer is not None and "__delayMs" in answer:
            time.sleep(answer["__delayMs"] / 1000.0)
            answer = {k: v for k, v in answer.items() if k != "__delayMs"}
        if answer is None:
            self.reply(404, b"")
        elif answer.get("__silent"):
            # Holds the connection until the client gives up.
            self.rfile.read(1)
            self.close_connection = True
        elif "__status" in answer:
            self.reply(answer["__status"], b"{}")
        elif "__raw" in answer:
            self.reply(200, answer["__raw"].encode("utf-8"))
        else:
            text = json.dumps(answer, ensure_ascii=False)
            text = text.replace("$fileName", fields.get("fileName", ""))
            self.reply(200, text.encode("utf-8"))

    def reply(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certfile, keyfile)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def get_request(self):
        sock, address = self.socket.accept()
        try:
            return context.wrap_socket(sock, server_side=True), address
        except (ssl.SSLError, OSError):
            # Logged so a test knows the client has turned the certificate down.
            with lock:
                with open(os.path.join(root, "requests.log"), "a") as log:
                    log.write(json.dumps({"path": "TLS-FAILED"}) + "\n")
            sock.close()
            raise


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
