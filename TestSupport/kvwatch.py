"""Waiting on what other processes do, without sleeping: a wait blocks on
the kernel's notices (a file written or renamed into a folder, through
inotify; a process ending, through its pidfd) and re-checks its condition
after each one, until the condition holds or the bound (a hang guard only)
passes.

Import it after putting this folder on sys.path.
"""
import ctypes
import ctypes.util
import os
import select
import time

_IN_CLOSE_WRITE, _IN_MOVED_TO, _IN_CREATE = 0x8, 0x80, 0x100
_libc = ctypes.CDLL(ctypes.util.find_library('c'), use_errno=True)


def _pidfds(pids):
    fds = []
    for pid in pids:
        try:
            fds.append(os.pidfd_open(pid))
        except (ProcessLookupError, OSError):
            pass    # already gone: the condition sees it
    return fds


def wait_for(condition, limit, folder=None, pids=()):
    """Waits until condition() is true: re-checked whenever a file is
    written into folder or one of pids ends; True when it held within
    limit seconds."""
    watch = -1
    if folder is not None:
        watch = _libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if watch >= 0 and _libc.inotify_add_watch(watch, os.fsencode(folder),
                                                  _IN_CLOSE_WRITE | _IN_MOVED_TO | _IN_CREATE) < 0:
            os.close(watch)
            watch = -1
    waiting = _pidfds(pids)
    deadline = time.monotonic() + limit
    try:
        while not condition():
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            fds = waiting + ([watch] if watch >= 0 else [])
            if not fds:
                return condition()
            ready, _, _ = select.select(fds, [], [], left)
            for fd in ready:
                if fd == watch:
                    try:
                        os.read(watch, 65536)   # drain the notices
                    except BlockingIOError:
                        pass
                else:
                    waiting.remove(fd)          # that process ended
                    os.close(fd)
        return True
    finally:
        for fd in waiting:
            os.close(fd)
        if watch >= 0:
            os.close(watch)
