"""What the program tests share: the content tests' file server
(Content/Tests/file_server.py) run as a process and steered through its
control port, the data archive whose profile names the server's port, and
the Host registry entry that makes a copy of the client the installed one."""
import json
import os
import socket
import subprocess
import sys

CONTENT_TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'Content', 'Tests')


class FileServer:
    """The file server with a configuration; stopped through its stop file."""

    def __init__(self, root, config):
        self.stop_file = os.path.join(root, "server.stop")
        self.process = subprocess.Popen([sys.executable, os.path.join(CONTENT_TESTS, "file_server.py"),
                                         self.stop_file, json.dumps(config)], stdout=subprocess.PIPE, text=True)
        self.control_port = int(self.process.stdout.readline())

    def ask(self, request):
        """One control request; its reply lines."""
        with socket.create_connection(("127.0.0.1", self.control_port)) as control:
            control.sendall(json.dumps(request).encode() + b"\n")
            reply = b""
            while not reply.endswith(b"\n.\n"):
                more = control.recv(65536)
                if not more:
                    break
                reply += more
        return reply.decode().splitlines()[:-1]

    def port(self):
        """The first instance's port."""
        return self.ask({"cmd": "ports"})[0].split()[1]

    def stop(self, limit):
        with open(self.stop_file, "w"):
            pass
        self.process.communicate(timeout=limit)


def make_store(kvcmp, out, desc):
    """A content store made by content_fixture.py from desc (written to a
    file beside it: descriptions with whole contents are long); its store.json."""
    spec_file = out + ".json"
    with open(spec_file, "w") as f:
        json.dump(desc, f)
    lines = subprocess.run([sys.executable, os.path.join(CONTENT_TESTS, "content_fixture.py"), kvcmp, out,
                            spec_file], check=True, capture_output=True, text=True).stdout
    return lines.strip().splitlines()[-1]


def make_archive(kvarc, archive, root, port):
    """A data archive holding only the profile (FileId 1, UTF-16 with its
    byte-order mark) that names the file servers' port."""
    profile = os.path.join(root, "profile.ini")
    with open(profile, "wb") as f:
        f.write(("\ufeff[File]\r\nClientPort=%s\r\n\r\n" % port).encode("utf-16-le"))
    if os.path.exists(archive):
        os.remove(archive)
    subprocess.run([kvarc, "create", archive], check=True)
    subprocess.run([kvarc, "add", archive, "1", profile], check=True)


def register(config_home, program):
    """Registers program as the installed client in the user scope of the
    Host registry under config_home."""
    reg = os.path.join(config_home, "Kv")
    # The client's config folder is the user's own (it holds the registry
    # and the reconnect record), as the client itself makes it: 0700.
    os.makedirs(reg, mode=0o700, exist_ok=True)
    os.chmod(reg, 0o700)
    with open(os.path.join(reg, "user.reg"), "w", encoding="utf-8") as f:
        f.write('KvRegistry 1\nkey "Software\\\\Veyranth\\\\Kavrenth"\nvalue "Path" 1 %s\n' % json.dumps(program))
