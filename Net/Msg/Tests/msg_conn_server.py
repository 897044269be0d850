"""Test server of the message connections, on 127.0.0.1 only.

Plays the server's end of the key agreement and of the enciphered message
stream, written from the protocol's description alone: it reads the shared
protocol parameters (Diffie-Hellman values and the key mixing constants)
from the C header as data, and encodes and decodes its few test messages
with struct.

    python3 msg_conn_server.py STOPFILE PARAMS_HEADER MODE

prints its port, serves one connection and prints what it saw. Modes:
  good     key reply and a first message in one write
  split    the key reply and the first message cut into small writes
  len21    a key reply whose length byte is 21
  len23    a key reply whose length byte is 23
  refuse   a refusal with code 0x01020304
Messages of the test protocol: server to client code 1 {u32, text(32)},
client to server code 2 {u32, text(32)}; the server answers each code 2
with code 1 {value + 1, text reversed}.
"""

import os
import re
import socket
import struct
import sys
import time

MASK = 0xFFFFFFFF


def read_params(path):
    params = {}
    with open(path, encoding="ascii") as f:
        for line in f:
            m = re.match(r"#define (\w+) (0x[0-9A-Fa-f]+|\d+)u?\s*$", line)
            if m:
                params[m.group(1)] = int(m.group(2), 0)
    return params


def big(params, prefix):
    return sum(params[prefix + str(i)] << (32 * i) for i in range(16))


def rol(x, n):
    return ((x << n) | (x >> (32 - n))) & MASK


def mix_key(params, material):
    """The fixed mixing of 20 bytes of key material (five words, LSB first)."""
    w = list(struct.unpack("<5I", material))
    for s in range(params["PROTO_KEY_MIX_STEPS"]):
        t = s % 5
        a, b, c, d = w[t], w[(t + 1) % 5], w[(t + 2) % 5], w[(t + 3) % 5]
        f = ((b & c) | (~b & d)) & MASK if s % 2 == 0 else b ^ c ^ d
        w[(t + 4) % 5] = (w[(t + 4) % 5] + rol(a, 5) + f + params["PROTO_KEY_MIX_K%d" % s]) & MASK
        w[(t + 1) % 5] = rol(b, 30)
    return struct.pack("<5I", *w)


class Rc4:
    def __init__(self, key):
        s = list(range(256))
        j = 0
        for i in range(256):
            j = (j + s[i] + key[i % len(key)]) & 255
            s[i], s[j] = s[j], s[i]
        self.s, self.i, self.j = s, 0, 0

    def copy(self):
        other = Rc4.__new__(Rc4)
        other.s, other.i, other.j = list(self.s), self.i, self.j
        return other

    def crypt(self, data):
        out = bytearray()
        s = self.s
        for byte in data:
            self.i = (self.i + 1) & 255
            self.j = (self.j + s[self.i]) & 255
            s[self.i], s[self.j] = s[self.j], s[self.i]
            out.append(byte ^ s[(s[self.i] + s[self.j]) & 255])
        return bytes(out)


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError("closed after %d of %d bytes" % (len(data), n))
        data += chunk
    return data


def text_field(text):
    units = text.encode("utf-16-le")
    return struct.pack("<H", len(units) // 2) + units


def message1(value, text):
    return struct.pack("<HI", 1, value) + text_field(text)


class Decipher:
    """Reads the client's enciphered byte stream."""

    def __init__(self, conn, cipher):
        self.conn, self.cipher = conn, cipher

    def take(self, n):
        return self.cipher.crypt(recv_exact(self.conn, n))

    def message(self):
        code, value, length = struct.unpack("<HIH", self.take(8))
        text = self.take(2 * length).decode("utf-16-le")
        return code, value, text


def serve(conn, params, mode):
    p = big(params, "PROTO_DH_PRIME_")
    y = big(params, "PROTO_DH_SERVER_SECRET_")
    g = params["PROTO_DH_GENERATOR"]

    # The client's first packet: {0, c + 2, X least significant byte first}.
    kind, total = recv_exact(conn, 2)
    public = recv_exact(conn, total - 2)
    x_value = int.from_bytes(public, "little")
    in_group = 1 < x_value < p - 1 and pow(x_value, (p - 1) // 2, p) == 1
    print("first", kind, total, len(public) % 4 == 0, in_group, flush=True)
    if kind != 0 or not in_group or pow(g, (p - 1) // 2, p) != 1:
        return

    # Z = X^y mod p; its low 20 bytes (as whole words) mask the key material.
    z = pow(x_value, y, p)
    z_bytes = z.to_bytes(4 * ((z.bit_length() + 31) // 32), "little")
    secret = z_bytes[:20].ljust(20, b"\0")
    material = os.urandom(20)
    body = bytes(a ^ b for a, b in zip(material, secret))
    to_client = Rc4(mix_key(params, material))
    from_client = to_client.copy()

    if mode == "refuse":
        conn.sendall(bytes([2, 6]) + struct.pack("<I", 0x01020304))
    elif mode == "len21":
        conn.sendall(bytes([1, 21]) + body[:19])
    elif mode == "len23":
        conn.sendall(bytes([1, 23]) + body + b"\0")
    else:
        stream = bytes([1, 22]) + body + to_client.crypt(message1(0x11223344, "hello"))
        if mode == "split":
            for cut in (1, 2, 9, 24, 27):
                conn.sendall(stream[:cut])
                stream = stream[cut:]
                time.sleep(0.03)
        conn.sendall(stream)

    if mode not in ("good", "split"):
        conn.settimeout(10)
        print("closed", conn.recv(1) == b"", flush=True)
        return

    reader = Decipher(conn, from_client)
    while True:
        try:
            code, value, text = reader.message()
        except EOFError:
            print("closed", flush=True)
            return
        print("got", code, hex(value), text, flush=True)
        conn.sendall(to_client.crypt(message1((value + 1) & MASK, text[::-1])))


def main():
    stop_file, header, mode = sys.argv[1], sys.argv[2], sys.argv[3]
    params = read_params(header)
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    server.settimeout(20)
    print(server.getsockname()[1], flush=True)
    try:
        conn, _ = server.accept()
    except socket.timeout:
        print("timeout", flush=True)
        return
    with conn:
        conn.settimeout(20)
        try:
            serve(conn, params, mode)
        except Exception as e:  # reported to the test through stdout
            print("error", repr(e), flush=True)
    del stop_file


if __name__ == "__main__":
    main()
