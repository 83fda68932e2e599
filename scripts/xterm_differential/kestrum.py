"""Kestrum's terminal, through kestrum-terminal-dump of a build folder (a real TerminalView, offscreen)."""
import json
import os
import subprocess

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
    def __init__(self, build):
        self.program = os.path.join(build, 'tests', 'kestrum-terminal-dump')
        if not os.access(self.program, os.X_OK):
            raise KestrumError('no %s: build the target kestrum-terminal-dump first' % self.program)
        environment = dict(os.environ, QT_QPA_PLATFORM='offscreen', LC_ALL='C.UTF-8',
                           QT_LOGGING_RULES='*.debug=false;app.kestrum.*.info=false')
        self.process = subprocess.Popen([self.program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, env=environment)

    def close(self):
        self.process.stdin.close()
        self.process.wait()

    def send(self, columns, rows, stream, probe, variant):
        reads, fast = variant
        line = '%d %d %s %d %s %s\n' % (columns, rows, reads, fast, stream.hex() or '-', probe.hex() or '-')
        self.process.stdin.write(line.encode())

    def flush(self):
        self.process.stdin.flush()

    def result(self):
        line = self.process.stdout.readline()
        if not line:
            raise KestrumError('kestrum-terminal-dump ended (exit %s)' % self.process.poll())
        result = json.loads(line)
        if 'error' in result:
            raise KestrumError(result['error'])
        return result
