"""Stores many files in a data archive with one kvarc run ("kvarc add -l"):
a sanitized kvarc's start and its leak check cost more than storing a small
file, so the packers write every file first and store them together.

    code = kvarc_list.store(kvarc, archive, [(file_id, stream, data), ...])

A writer that stores its files in several steps can open a batch: within
it, store() only collects the files for that archive, and one kvarc run
stores them all, in the order given, when the batch ends.

    with kvarc_list.batch(kvarc, archive):
        ...
"""
import contextlib
import os
import subprocess
import tempfile

_batch = None   # [kvarc, archive, files] while a batch is open


@contextlib.contextmanager
def batch(kvarc, archive, quiet=True):
    """Collects what store() is given for the archive and stores it with one
    kvarc run at the end of the block; raises CalledProcessError when that
    run fails (nothing is stored when the block raises)."""
    global _batch
    if _batch is not None:
        raise RuntimeError('a kvarc batch is already open')
    _batch = [kvarc, archive, []]
    try:
        yield
        files = _batch[2]
    finally:
        _batch = None
    if files:
        code = store(kvarc, archive, files, quiet)
        if code:
            raise subprocess.CalledProcessError(code, [kvarc, 'add', '-l', archive])


def store(kvarc, archive, files, quiet=True):
    """Stores each (file id, stream, bytes), compressed; kvarc's exit code
    (the archive is unchanged unless it is 0). Within a batch for the same
    archive the files are only collected (0)."""
    if _batch is not None and _batch[0] == kvarc and _batch[1] == archive:
        _batch[2].extend((file_id, stream, bytes(data)) for file_id, stream, data in files)
        return 0
    with tempfile.TemporaryDirectory() as work:
        listing = os.path.join(work, 'files.txt')
        with open(listing, 'w', encoding='utf-8') as f:
            for n, (file_id, stream, data) in enumerate(files):
                path = os.path.join(work, 'file%d' % n)
                with open(path, 'wb') as out:
                    out.write(data)
                f.write('%d stream %d %s\n' % (file_id, stream, path))
        return subprocess.run([kvarc, 'add', '-l', listing, archive],
                              stdout=subprocess.DEVNULL if quiet else None).returncode
