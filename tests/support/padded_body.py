"""Writes an HTTP answer whose body is followed by padding, for the stand-ins' tests of answers
over a client's size bound.

An answer may carry "padBytes": N (N spaces after the body, which keeps a JSON body valid) and
"noLength": true (no Content-Length: the body is streamed in pieces and ends when the
connection closes, so the client learns its size only by reading it). A client that drops the
connection midway ends the write quietly."""

PIECE = 64 * 1024


def send(handler, status, headers, data, answer):
    pad = int(answer.get("padBytes", 0))
    no_length = bool(answer.get("noLength"))
    handler.send_response(status)
    for name, value in headers:
        handler.send_header(name, value)
    if no_length:
        handler.send_header("Connection", "close")
        handler.close_connection = True
    else:
        handler.send_header("Content-Length", str(len(data) + pad))
    handler.end_headers()
    try:
        handler.wfile.write(data)
        blank = b" " * PIECE
        while pad > 0:
            handler.wfile.write(blank[:min(pad, PIECE)])
            pad -= PIECE
        handler.wfile.flush()
    except OSError:
        handler.close_connection = True
