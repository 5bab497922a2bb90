"""A local SMTP server for trying Quillora: takes any login, keeps every message it receives
as a file and delivers nothing. Usage: smtp_sink.py <folder>. Prints "READY <port>" once it
listens on 127.0.0.1, then one line per message kept."""

import asyncio
import logging
import os
import sys
import time
import warnings

from aiosmtpd.smtp import SMTP, AuthResult


class Keeper:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        name = "%s-%04d.eml" % (time.strftime("%Y%m%d-%H%M%S"), self.count)
        path = os.path.join(self.folder, name)
        # Written under another name first, so a reader never meets half a message.
        with open(path + ".part", "wb") as out:
            out.write(envelope.original_content or envelope.content)
        os.replace(path + ".part", path)
        print("KEPT %s to %s" % (path, ", ".join(envelope.rcpt_tos)), flush=True)
        return "250 2.0.0 Kept, not delivered"


def accept_any_login(server, session, envelope, mechanism, auth_data):
    return AuthResult(success=True, handled=False)


async def main():
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    handler = Keeper(folder)

    def factory():
        return SMTP(handler, hostname="sink.localhost", authenticator=accept_any_login,
                    auth_require_tls=False, auth_required=True)

    server = await asyncio.get_running_loop().create_server(factory, "127.0.0.1", 0)
    print("READY %d" % server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
