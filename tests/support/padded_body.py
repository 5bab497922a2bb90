"""Writes an HTTP answer whose body is followed by padding, for the stand-ins' tests of answers
over a client's size bound.

An answer may carry "padBytes": N (N spaces after the body, which keeps a JSON body valid) and
"noLength": true (no Content-Length: the body is streamed in pieces and ends when the
connection closes, so the client learns its size only by reading it) or "chunked": true (the
body goes in chunks of the chunked transfer coding, so it has no length either but the
connection stays open). A client that drops the connection midway ends the write quietly.
send returns how many bytes of the body (padding included) went out before the answer ended
or the client went away. "gzip": true sends body and padding gzip-compressed (Content-Encoding:
gzip) whatever the client asked for, a body that inflates a thousand-fold; send then counts the
compressed bytes."""

import zlib

PIECE = 64 * 1024


def compressed(data, pad):
    packer = zlib.compressobj(9, zlib.DEFLATED, 31)
    out = [packer.compress(data)]
    blank = b" " * PIECE
    while pad > 0:
        out.append(packer.compress(blank[:min(pad, PIECE)]))
        pad -= PIECE
    out.append(packer.flush())
    return b"".join(out)


def send(handler, status, headers, data, answer):
    pad = int(answer.get("padBytes", 0))
    no_length = bool(answer.get("noLength"))
    chunked = bool(answer.get("chunked"))
    if answer.get("gzip"):
        data = compressed(data, pad)
        pad = 0
        headers = list(headers) + [("Content-Encoding", "gzip")]
    handler.send_response(status)
    for name, value in headers:
        handler.send_header(name, value)
    if chunked:
        handler.send_header("Transfer-Encoding", "chunked")
    elif no_length:
        handler.send_header("Connection", "close")
        handler.close_connection = True
    else:
        handler.send_header("Content-Length", str(len(data) + pad))
    handler.end_headers()

    def write(piece):
        if not piece:
            return
        if chunked:
            handler.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
        else:
            handler.wfile.write(piece)

    sent = 0
    try:
        write(data)
        sent += len(data)
        blank = b" " * PIECE
        while pad > 0:
            piece = blank[:min(pad, PIECE)]
            write(piece)
            sent += len(piece)
            pad -= len(piece)
        if chunked:
            handler.wfile.write(b"0\r\n\r\n")
        handler.wfile.flush()
    except OSError:
        handler.close_connection = True
    return sent
