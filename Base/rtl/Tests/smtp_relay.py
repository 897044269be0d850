# A loopback mail relay for the crash-report mailer's tests, built on
# aiosmtpd (Debian's python3-aiosmtpd; run with /usr/bin/python3).
#
#   smtp_relay.py STOPFILE LEAD BEHAVIOUR [CERT KEY]
#
# LEAD: "lead" - every connection must start with one byte of value 8, which
#       the relay takes off before the SMTP dialogue; "plain" - no such byte.
# BEHAVIOUR: "accept" - a normal relay; "reject-mail" - MAIL FROM is answered
#       "550"; "silent" - connections are accepted and never greeted;
#       "starttls" - a normal relay that offers STARTTLS with the
#       certificate CERT and key KEY (PEM files) and takes no mail before it.
#
# Prints its port first, then serves until STOPFILE exists (or 20 s), then
# prints per connection "raw <hex of every byte received>" and per mail
# delivered "from <sender>", "to <recipient>" lines, "subject <subject>",
# "charset <charset>", "body <hex of the decoded body>" and "tls <protocol
# version of the session that carried the mail, or none>".
import asyncio
import email
import email.policy
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP

stop_file, lead, behaviour = sys.argv[1], sys.argv[2], sys.argv[3]
raws = []
mails = []


class Handler:
    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if behaviour == 'reject-mail':
            return '550 sender rejected'
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return '250 OK'

    async def handle_DATA(self, server, session, envelope):
        tls = server.transport.get_extra_info('ssl_object')
        mails.append((envelope.mail_from, list(envelope.rcpt_tos), envelope.original_content,
                      tls.version() if tls is not None else 'none'))
        return '250 OK'


class LeadingByteSmtp(SMTP):
    """SMTP that records the raw stream and takes off the leading byte."""

    def connection_made(self, transport):
        self._raw = bytearray()
        raws.append(self._raw)
        self._lead_pending = lead == 'lead'
        super().connection_made(transport)

    def data_received(self, data):
        self._raw.extend(data)
        if self._lead_pending and data:
            self._lead_pending = False
            if data[0] != 8:
                self.transport.close()
                return
            data = data[1:]
        if data:
            super().data_received(data)


class Silent(asyncio.Protocol):
    def connection_made(self, transport):
        self._raw = bytearray()
        raws.append(self._raw)

    def data_received(self, data):
        self._raw.extend(data)


async def main():
    loop = asyncio.get_running_loop()
    if behaviour == 'silent':
        factory = Silent
    elif behaviour == 'starttls':
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(sys.argv[4], sys.argv[5])
        factory = lambda: LeadingByteSmtp(Handler(), hostname='relay.test', tls_context=context,
                                          require_starttls=True)
    else:
        factory = lambda: LeadingByteSmtp(Handler(), hostname='relay.test')
    server = await loop.create_server(factory, '127.0.0.1', 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    end = loop.time() + 20
    while not os.path.exists(stop_file) and loop.time() < end:
        await asyncio.sleep(0.01)
    server.close()
    for raw in raws:
        print('raw', bytes(raw).hex())
    for sender, recipients, content, tls in mails:
        print('from', sender)
        for r in recipients:
            print('to', r)
        message = email.message_from_bytes(content, policy=email.policy.default)
        print('subject', message['Subject'])
        print('charset', message.get_content_charset())
        print('body', message.get_payload(decode=True).hex())
        print('tls', tls)
    sys.stdout.flush()


asyncio.run(main())
