"""Runs many command lines of one of the project's tools (kvimg, kvcmp) in
one process, through the tool's "TOOL -" mode (Tools/ToolLines.h): a
sanitized tool's start-up costs far more than one small file, so scripts
that make hundreds of files start it once.

    with ToolBatch(kvcmp) as batch:
        code, out, err = batch.run('compress', source, target)

run() may be called from several threads: the lines of one batch are
serialised. A BatchPool spreads the lines over a few processes.
"""
import subprocess
import threading


class ToolBatch:
    def __init__(self, tool):
        self.tool = tool
        self.proc = subprocess.Popen([tool, '-'], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lock = threading.Lock()

    def run(self, *args):
        """(exit code, what the command printed, its messages)."""
        for a in args:
            if '\t' in a or '\n' in a:
                raise ValueError('a batch argument holds a tab or a line break: %r' % a)
        with self.lock:
            self.proc.stdin.write('\t'.join(args) + '\n')
            self.proc.stdin.flush()
            line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError('%s - ended (exit %s)' % (self.tool, self.proc.poll()))
        code, out, err = line.rstrip('\n').split('\t', 2)
        return int(code), out.replace('\\n', '\n'), err.replace('\\n', '\n')

    def close(self):
        if self.proc.stdin:
            self.proc.stdin.close()
        self.proc.stdout.read()
        self.proc.stdout.close()
        self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class BatchPool:
    """A few batches of one tool; run() takes the next one in turn."""

    def __init__(self, tool, processes):
        self.batches = [ToolBatch(tool) for _ in range(max(1, processes))]
        self.next = 0
        self.lock = threading.Lock()

    def run(self, *args):
        with self.lock:
            batch = self.batches[self.next % len(self.batches)]
            self.next += 1
        return batch.run(*args)

    def close(self):
        for b in self.batches:
            b.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
