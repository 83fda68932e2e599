"""Kestrum's terminal, through kestrum-terminal-dump of a build folder (a real TerminalView, offscreen)."""
import json
import os
import select
import subprocess
import time

# Ways of feeding one stream: (reads, fast text path). Reads: 0 whole, N bytes, rN random 1..N.
VARIANTS = [('0', 1), ('0', 0), ('1', 1), ('3', 0), ('r7', 1)]


def label(variant):
    reads, fast = variant
    how = {'0': 'one read', '1': 'reads of 1 byte', '3': 'reads of 3 bytes'}.get(
        reads, 'random reads of 1-%s bytes' % reads[1:] if reads.startswith('r') else 'reads of ' + reads)
    return how + (', fast path on' if fast else ', fast path off')


class KestrumError(Exception):
    pass


class Dump:
    """The dump program, kept running: requests go in a line at a time, screens come back the same."""

    def __init__(self, build, timeout=10.0):
        self.program = os.path.join(build, 'tests', 'kestrum-terminal-dump')
        if not os.access(self.program, os.X_OK):
            raise KestrumError('no %s: build the target kestrum-terminal-dump first' % self.program)
        environment = dict(os.environ, QT_QPA_PLATFORM='offscreen', LC_ALL='C.UTF-8',
                           QT_LOGGING_RULES='*.debug=false;app.kestrum.*.info=false')
        self.process = subprocess.Popen([self.program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, env=environment)
        self.timeout = timeout
        self.pending = b''

    def close(self):
        try:
            self.process.stdin.close()
        except OSError:
            pass
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()

    def send(self, columns, rows, stream, probe, variant):
        reads, fast = variant
        line = '%d %d %s %d %s %s\n' % (columns, rows, reads, fast, stream.hex() or '-', probe.hex() or '-')
        self.process.stdin.write(line.encode())

    def flush(self):
        self.process.stdin.flush()

    def result(self):
        """The next screen; a program that hangs on a stream is killed and reported."""
        deadline = time.time() + self.timeout
        while b'\n' not in self.pending:
            left = deadline - time.time()
            ready, _, _ = select.select([self.process.stdout], [], [], max(0.0, left))
            if not ready:
                self.process.kill()
                raise KestrumError('kestrum-terminal-dump took more than %g s' % self.timeout)
            data = os.read(self.process.stdout.fileno(), 1 << 20)
            if not data:
                raise KestrumError('kestrum-terminal-dump ended (exit %s)' % self.process.wait())
            self.pending += data
        line, _, self.pending = self.pending.partition(b'\n')
        result = json.loads(line)
        if 'error' in result:
            raise KestrumError(result['error'])
        return result
