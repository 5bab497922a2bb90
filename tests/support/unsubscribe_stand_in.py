"""A stand-in unsubscribe service for the tests.

Listens on 127.0.0.1 (port chosen by the system) and prints "READY <port>". Every request is
printed as one JSON line {"method", "path", "headers"} (header names lower-cased) before it
is answered. GET /api/unsubscribed with the expected X-API-Key gets the scripted answer; a
wrong or missing key gets 401, any other path 404.

    unsubscribe_stand_in.py --key KEY --answer JSON

The answer: {"status": 200, "body": "<raw text>", "content_type": "application/json",
"location": "<Location header>", "hang": false}, and "padBytes", "noLength" as in padded_body.py. With
"hang" the service reads the request
and never answers; a line {"event": "closed"} is printed when the client gives up.
"""

import argparse
import http.server
import json
import sys
import threading

import padded_body

print_lock = threading.Lock()


def emit(entry):
    with print_lock:
        sys.stdout.write(json.dumps(entry, ensure_ascii=False) + "\n")
        sys.stdout.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _send(self, status, body, content_type="application/json", location=None, answer=None):
        data = body.encode("latin-1") if isinstance(body, str) and self.server.raw_latin1 else body.encode("utf-8")
        headers = []
        if content_type:
            headers.append(("Content-Type", content_type))
        if location:
            headers.append(("Location", location))
        padded_body.send(self, status, headers, data, answer or {})

    def _handle(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        emit({"method": self.command, "path": self.path,
              "headers": {name.lower(): value for name, value in self.headers.items()}})
        if self.path != "/api/unsubscribed":
            self._send(404, json.dumps({"error": "not found"}))
            return
        if self.headers.get("X-API-Key") != self.server.key:
            self._send(401, json.dumps({"error": "unauthorized"}))
            return
        answer = self.server.answer
        if answer.get("hang"):
            try:
                while self.rfile.read(1):
                    pass
            except OSError:
                pass
            emit({"event": "closed"})
            self.close_connection = True
            return
        self._send(answer.get("status", 200), answer.get("body", "[]"),
                   answer.get("content_type", "application/json"), answer.get("location"), answer)

    do_GET = _handle
    do_POST = _handle


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--key", required=True)
    parser.add_argument("--answer", default="{}")
    parser.add_argument("--latin1", action="store_true", help="send the body encoded as Latin-1")
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.key = args.key
    server.answer = json.loads(args.answer)
    server.raw_latin1 = args.latin1
    emit_ready = "READY %d" % server.server_address[1]
    with print_lock:
        sys.stdout.write(emit_ready + "\n")
        sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
