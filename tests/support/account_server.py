"""A stand-in for the account server. Usage: account_server.py '<routes JSON>'.

Routes map "METHOD /path" to {"status": 200, "body": "<text>", "content_type": "...",
"hang": false}; a hanging route never answers; "padBytes" and "noLength" as in padded_body.py. Every request is printed as one JSON line
{"method", "path", "headers", "body"} before it is answered, after the "READY <port>" line."""
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import padded_body

ROUTES = json.loads(sys.argv[1]) if len(sys.argv) > 1 else {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        record = {
            "method": self.command,
            "path": self.path,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "body": body.decode("utf-8", "replace"),
        }
        print(json.dumps(record, ensure_ascii=False), flush=True)
        route = ROUTES.get(f"{self.command} {self.path}")
        if route is None:
            route = {"status": 404, "body": json.dumps({"message": "not found"})}
        if route.get("hang"):
            time.sleep(600)
            return
        payload = route.get("body", "").encode("utf-8")
        padded_body.send(self, route.get("status", 200),
                         [("Content-Type", route.get("content_type", "application/json"))], payload, route)

    do_GET = handle_any
    do_POST = handle_any


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(f"READY {server.server_address[1]}", flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
