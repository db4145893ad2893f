#!/usr/bin/env python3
"""The update server for tests: HTTPS on 127.0.0.1, an ephemeral port printed on stdout.

GET /updates/ answers the folder's manifest.json; GET /updates/<path> answers the file
<folder>/<last part of path>, or 404. Every request path is appended to requests.log."""
import http.server
import os
import ssl
import sys

certfile, keyfile, root = sys.argv[1], sys.argv[2], sys.argv[3]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(os.path.join(root, "requests.log"), "a") as log:
            log.write(self.path + "\n")
        if not self.path.startswith("/updates/"):
            self.send_error(404)
            return
        rest = self.path[len("/updates/"):]
        name = "manifest.json" if rest == "" else rest.split("/")[-1]
        path = os.path.join(root, name)
        if not name or not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(certfile, keyfile)


class Server(http.server.ThreadingHTTPServer):
    def get_request(self):
        sock, address = self.socket.accept()
        try:
            return context.wrap_socket(sock, server_side=True), address
        except (ssl.SSLError, OSError):
            # Logged so a test knows the client has turned the certificate down.
            with open(os.path.join(root, "requests.log"), "a") as log:
                log.write("TLS-FAILED\n")
            sock.close()
            raise


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
