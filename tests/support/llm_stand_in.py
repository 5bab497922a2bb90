"""A stand-in language model provider for the tests.

Listens on 127.0.0.1 (port chosen by the system) and prints "READY <port>". Every request is
appended to the log file as one JSON line ({"method", "path", "headers", "body"}) before it is
answered. The answer comes from the answer file, read afresh for every request, so a test
scripts the next answer by rewriting it:

    {"status": 200, "body": "...", "contentType": "application/json", "delaySeconds": 0,
     "hang": false, "drop": false, "location": "...", "headers": {"Retry-After": "30"}}

"padBytes", "noLength" and "chunked" make the body longer than it reads (see padded_body.py);
after a chunked answer a line {"event": "sent", "bytes": N} says how much of it went out.

"hang" never answers; when the client drops the connection a line {"event": "closed"} is
logged. "drop" closes the connection without a word as soon as the request is read (a
provider behind a proxy that gives up). "headers" are sent with the answer. Without an
answer file the provider answers in the format the path asks for: "/v1/messages" gets an
Anthropic messages answer, any other path a chat-completions answer.

    llm_stand_in.py --log FILE [--answer FILE] [--tls]
"""

import argparse
import http.server
import json
import os
import ssl
import subprocess
import sys
import tempfile
import threading
import time

import padded_body

DEFAULT_HTML = "<!DOCTYPE html><html><body><p>Proposal</p></body></html>"


def default_answer(path):
    if path.startswith("/v1/messages"):
        body = {"id": "msg_1", "type": "message", "role": "assistant",
                "content": [{"type": "text", "text": DEFAULT_HTML}]}
    else:
        body = {"id": "chatcmpl-1", "object": "chat.completion",
                "choices": [{"index": 0, "message": {"role": "assistant", "content": DEFAULT_HTML},
                             "finish_reason": "stop"}]}
    return {"status": 200, "body": json.dumps(body), "contentType": "application/json"}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    log_lock = threading.Lock()

    def log_message(self, *args):
        pass

    def _record(self, body):
        entry = {"method": self.command, "path": self.path,
                 "headers": {name.lower(): value for name, value in self.headers.items()},
                 "body": body.decode("utf-8", errors="replace")}
        with Handler.log_lock:
            with open(self.server.log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps(entry, ensure_ascii=False) + "\n")
                log.flush()

    def _note(self, event):
        with Handler.log_lock:
            with open(self.server.log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps({"event": event, "path": self.path}) + "\n")
                log.flush()

    def _note_sent(self, sent):
        with Handler.log_lock:
            with open(self.server.log_path, "a", encoding="utf-8") as log:
                log.write(json.dumps({"event": "sent", "path": self.path, "bytes": sent}) + "\n")
                log.flush()

    def _answer(self):
        answer_path = self.server.answer_path
        if answer_path and os.path.exists(answer_path):
            with open(answer_path, encoding="utf-8") as f:
                return json.load(f)
        return default_answer(self.path)

    def _handle(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        self._record(body)
        answer = self._answer()
        if answer.get("hang"):
            # Never answers; notes when the client drops the connection.
            try:
                while self.rfile.read(1):
                    pass
            except OSError:
                pass
            self._note("closed")
            self.close_connection = True
            return
        if answer.get("drop"):
            self.close_connection = True
            try:
                self.connection.shutdown(2)
            except OSError:
                pass
            return
        delay = float(answer.get("delaySeconds", 0))
        if delay > 0:
            time.sleep(delay)
        payload = answer.get("body", "")
        data = payload.encode(answer.get("encoding", "utf-8"))
        headers = [("Content-Type", answer.get("contentType", "application/json"))]
        if answer.get("location"):
            headers.append(("Location", answer["location"]))
        for name, value in answer.get("headers", {}).items():
            headers.append((name, value))
        sent = padded_body.send(self, int(answer.get("status", 200)), headers, data, answer)
        if answer.get("chunked"):
            self._note_sent(sent)

    do_POST = _handle
    do_GET = _handle


def make_tls_context(directory):
    key = os.path.join(directory, "key.pem")
    cert = os.path.join(directory, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--answer")
    parser.add_argument("--tls", action="store_true")
    args = parser.parse_args()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.log_path = args.log
    server.answer_path = args.answer
    if args.tls:
        context = make_tls_context(tempfile.mkdtemp())
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("READY %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    sys.exit(0)


if __name__ == "__main__":
    main()
