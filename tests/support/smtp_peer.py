"""A real SMTP server for the sending tests, built on aiosmtpd.

Modes: plain (no STARTTLS offer), starttls (STARTTLS offered and required before anything
else), implicit (TLS from the first byte), silent (accepts connections and never greets).
Behaviours of a server having a bad minute: --defer-rcpt FIRST:COUNT answers RCPT number
FIRST to FIRST+COUNT-1 (counted from 1 over the peer's life) with --defer-reply; --stall-at
rcpt|data never answers RCPT, or the final dot after taking the message; --drop-after-data
ADDRESS closes the connection after taking a message for ADDRESS, without a reply; --size N
announces and enforces SIZE N.
One chosen step answered otherwise: --at greeting|ehlo|starttls|auth|mail|rcpt|data|message|
end|quit with --answer, a reply line ("451 4.3.0 Try later") or close, reset (the connection
aborted, RST) or silence (nothing more). "ehlo" answers HELO alike; "message" answers DATA
with 354 and then aborts at once (reset), reads three lines and closes (close), reads
nothing more (silence), with a small receive window, or writes a reply line at once and only
then reads the message (a server answering before the message's end); "end"
answers the final dot, after the message was taken. A reply line "split:250 …" goes out
in two packets.
Prints "READY <port>" once it listens on 127.0.0.1, then one line per event:
  AUTH {"mechanism": ..., "login": ..., "success": ...}
  CONNECT {}      a client connected
  MAIL {"address": ...}  MAIL FROM was received
  MESSAGE {...}   the received message, taken apart with Python's email package
"""

import argparse
import asyncio
import base64
import email
import email.header
import email.utils
import json
import socket
import ssl
import struct
import logging
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def emit(kind, payload):
    sys.stdout.write(kind + " " + json.dumps(payload, ensure_ascii=True) + "\n")
    sys.stdout.flush()


def decoded(raw):
    if raw is None:
        return None
    return str(email.header.make_header(email.header.decode_header(raw)))


def text(value):
    # A header that is not plain ASCII comes back as a Header object, which json cannot write.
    return None if value is None else str(value)


def describe(content, envelope_from, rcpt_tos, tls):
    message = email.message_from_bytes(content)
    lines = content.split(b"\r\n")
    raw_from = message.get("From")
    # The address is split off before decoding: a decoded name may hold a comma.
    raw_name, address = email.utils.parseaddr(raw_from)
    name = decoded(raw_name)
    parts = []
    for part in message.walk():
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        parts.append({
            "content_type": part.get_content_type(),
            "charset": part.get_content_charset(),
            "transfer_encoding": part.get("Content-Transfer-Encoding"),
            "disposition": part.get_content_disposition(),
            "filename": text(part.get_filename()),
            "raw_disposition": text(part.get("Content-Disposition")),
            "content_id": text(part.get("Content-ID")),
            "payload_b64": base64.b64encode(payload).decode("ascii"),
        })
    return {
        "mail_from": envelope_from,
        "rcpt_tos": rcpt_tos,
        "tls": tls,
        "header_names": [k for k, _ in message.items()],
        "from_name": name,
        "from_address": address,
        "raw_from": raw_from,
        "to": message.get_all("To"),
        "subject": decoded(message.get("Subject")),
        "raw_subject": message.get("Subject"),
        "date": message.get("Date"),
        "message_id": message.get("Message-ID"),
        "mime_version": message.get("MIME-Version"),
        "top_content_type": message.get_content_type(),
        "max_line_octets": max(len(line) for line in lines),
        "bare_lf": b"\n" in content.replace(b"\r\n", b""),
        "all_ascii": all(b < 128 for b in content),
        "parts": parts,
    }


class Handler:
    def __init__(self, reject, reject_reply, data_reply, implicit, defer=None, defer_reply=None,
                 stall_at=None, drop_after_data=()):
        self.reject = set(reject)
        self.reject_reply = reject_reply
        self.data_reply = data_reply
        self.implicit = implicit
        self.defer = defer
        self.defer_reply = defer_reply
        self.stall_at = stall_at
        self.drop_after_data = set(drop_after_data)
        self.rcpt_count = 0

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        emit("MAIL", {"address": address, "options": mail_options})
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        self.rcpt_count += 1
        if self.stall_at == "rcpt":
            await asyncio.sleep(3600)
        if self.defer and self.defer[0] <= self.rcpt_count < self.defer[0] + self.defer[1]:
            return self.defer_reply
        if address in self.reject:
            return self.reject_reply
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        tls = self.implicit or session.ssl is not None
        emit("MESSAGE", describe(envelope.original_content, envelope.mail_from, envelope.rcpt_tos, tls))
        if server.at == "end":
            return await server.act()
        if self.stall_at == "data":
            await asyncio.sleep(3600)
        if self.drop_after_data.intersection(envelope.rcpt_tos):
            server.transport.close()
            await asyncio.sleep(3600)
        return self.data_reply


class CramHandler(Handler):
    """Announces CRAM-MD5 as well, a mechanism the client is not allowed to use."""

    async def auth_CRAM__MD5(self, server, args):
        return AuthResult(success=False, handled=False)


class RecordingSMTP(SMTP):
    at = None
    answer = None

    def connection_made(self, transport):
        if self._original_transport is None:
            emit("CONNECT", {})
        self.greeted = False
        super().connection_made(transport)

    def reset_connection(self):
        sock = self.transport.get_extra_info("socket")
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.transport.abort()

    # The chosen answer; returns the reply line for a hook that expects one (None otherwise,
    # with aiosmtpd told to send nothing more).
    async def act(self):
        if self.answer == "close":
            self.transport.close()
        elif self.answer == "reset":
            self.reset_connection()
        elif self.answer == "silence":
            await asyncio.sleep(3600)
        else:
            return self.answer
        await asyncio.sleep(3600)

    async def answered(self, step, command, arg):
        if self.at != step:
            return await command(arg)
        line = await self.act()
        if line is not None:
            await self.push(line)

    async def push(self, status):
        if isinstance(status, str) and status.startswith("split:"):
            # One reply in two packets: the code alone, then the rest of it a moment later.
            data = status[len("split:"):].encode("ascii") + b"\r\n"
            self._writer.write(data[:2])
            await self._writer.drain()
            await asyncio.sleep(0.2)
            self._writer.write(data[2:])
            await self._writer.drain()
            return
        if self.at == "greeting" and not self.greeted:
            self.greeted = True
            # Connected first: a reset at once is a refused connection to the client.
            await asyncio.sleep(0.2)
            line = await self.act()
            if line is not None:
                await super().push(line)
            return
        self.greeted = True
        await super().push(status)

    async def smtp_EHLO(self, arg):
        await self.answered("ehlo", super().smtp_EHLO, arg)

    async def smtp_HELO(self, arg):
        await self.answered("ehlo", super().smtp_HELO, arg)

    async def smtp_STARTTLS(self, arg):
        await self.answered("starttls", super().smtp_STARTTLS, arg)

    async def smtp_AUTH(self, arg):
        await self.answered("auth", super().smtp_AUTH, arg)

    async def smtp_MAIL(self, arg):
        await self.answered("mail", super().smtp_MAIL, arg)

    async def smtp_RCPT(self, arg):
        await self.answered("rcpt", super().smtp_RCPT, arg)

    async def smtp_QUIT(self, arg):
        if self.at == "quit" and self.answer[0].isdigit():
            await super().push(self.answer)
            self.transport.close()
            return
        await self.answered("quit", super().smtp_QUIT, arg)

    async def smtp_DATA(self, arg):
        if self.at == "message" and self.answer[0].isdigit():
            # The verdict before the message: written at once after 354, then the message is
            # read to its end and thrown away, and the session goes on.
            await super().push("354 End data with <CR><LF>.<CR><LF>")
            await super().push(self.answer)
            await self._reader.readuntil(b"\r\n.\r\n")
            return
        if self.at == "message":
            await super().push("354 End data with <CR><LF>.<CR><LF>")
            if self.answer == "silence":
                await asyncio.sleep(3600)
            if self.answer == "close":
                for _ in range(3):
                    await self._reader.readuntil(b"\r\n")
                self.transport.close()
            else:
                self.reset_connection()
            await asyncio.sleep(3600)
        await self.answered("data", super().smtp_DATA, arg)


def make_authenticator(user, password):
    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword)
              and auth_data.login.decode() == user and auth_data.password.decode() == password)
        login = auth_data.login.decode() if isinstance(auth_data, LoginPassword) else None
        emit("AUTH", {"mechanism": mechanism, "login": login, "success": ok})
        return AuthResult(success=ok, handled=False)
    return authenticator


async def silent_server():
    held = []

    async def hold(reader, writer):
        emit("CONNECT", {})
        held.append(writer)
        await reader.read()

    return await asyncio.start_server(hold, "127.0.0.1", 0)


async def main():
    # aiosmtpd warns about its own deprecations and about AUTH without TLS on every session.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", choices=["plain", "starttls", "implicit", "silent"], required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--user", default="sender@example.test")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--mechanisms", default="LOGIN PLAIN",
                        help="built-in mechanisms to announce; add CRAM-MD5 to offer that too")
    parser.add_argument("--no-auth-offer", action="store_true",
                        help="announce no AUTH at all and take mail without a login")
    parser.add_argument("--reject", action="append", default=[], help="recipient to refuse")
    parser.add_argument("--reject-reply", default="550 5.1.1 Recipient address rejected: user unknown")
    parser.add_argument("--data-reply", default="250 2.0.0 Message accepted for delivery")
    parser.add_argument("--defer-rcpt", help="FIRST:COUNT of the RCPT commands to answer with --defer-reply")
    parser.add_argument("--defer-reply", default="451 4.3.0 Temporary local problem, try again later")
    parser.add_argument("--stall-at", choices=["rcpt", "data"])
    parser.add_argument("--drop-after-data", action="append", default=[])
    parser.add_argument("--size", type=int, default=0)
    parser.add_argument("--at", choices=["greeting", "ehlo", "starttls", "auth", "mail", "rcpt", "data",
                                         "message", "end", "quit"])
    parser.add_argument("--answer")
    args = parser.parse_args()
    defer = tuple(int(n) for n in args.defer_rcpt.split(":")) if args.defer_rcpt else None

    loop = asyncio.get_running_loop()
    if args.mode == "silent":
        server = await silent_server()
    else:
        context = None
        if args.cert:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(args.cert, args.key)
        wanted = args.mechanisms.split()
        handler_class = CramHandler if "CRAM-MD5" in wanted else Handler
        handler = handler_class(args.reject, args.reject_reply, args.data_reply, args.mode == "implicit",
                                defer, args.defer_reply, args.stall_at, args.drop_after_data)
        options = dict(
            hostname="peer.test",
            authenticator=make_authenticator(args.user, args.password),
            auth_exclude_mechanism=[m for m in ("LOGIN", "PLAIN") if m not in wanted],
            auth_require_tls=False,
            auth_required=not args.no_auth_offer,
        )
        if args.size:
            options["data_size_limit"] = args.size
        if args.no_auth_offer:
            # aiosmtpd leaves AUTH out of EHLO while it waits for TLS that never comes.
            options["auth_require_tls"] = True
        if args.mode == "starttls":
            options.update(tls_context=context, require_starttls=True, auth_require_tls=True)

        RecordingSMTP.at = args.at
        RecordingSMTP.answer = args.answer

        def factory():
            return RecordingSMTP(handler, **options)

        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if args.at == "message":
            # A small window, so a large message cannot all be written while the peer reads
            # nothing.
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 2048)
        listener.bind(("127.0.0.1", 0))
        server = await loop.create_server(
            factory, sock=listener, ssl=context if args.mode == "implicit" else None)

    port = server.sockets[0].getsockname()[1]
    print("READY %d" % port, flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
