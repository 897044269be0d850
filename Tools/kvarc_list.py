"""Stores many files in a data archive with one kvarc run ("kvarc add -l"):
a sanitized kvarc's start and its leak check cost more than storing a small
file, so the packers write every file first and store them together.

    code = kvarc_list.store(kvarc, archive, [(file_id, stream, data), ...])
"""
import os
import subprocess
import tempfile


def store(kvarc, archive, files, quiet=True):
    """Stores each (file id, stream, bytes), compressed; kvarc's exit code
    (the archive is unchanged unless it is 0)."""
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
