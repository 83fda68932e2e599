"""Checks the quick way of reading xterm against the plain one: a stream fed to a new xterm, printed one
page at a time with the printer offline, must leave what it leaves in a long-lived xterm after another
random stream, the soft reset and the online printer."""
from . import streams
from .compare import PROBE, normalise
from .xterm import Xterm


def check(display, sizes, seed, count, report):
    failures = 0
    reused = {}
    try:
        for index in range(count):
            size = sizes[index % len(sizes)]
            if size not in reused:
                reused[size] = Xterm(display, *size)
            before = b''.join(streams.stream(seed + 1, index, *size))
            data = b''.join(streams.stream(seed, index, *size))
            new = Xterm(display, *size)
            try:
                expected = new.run_offline(data, PROBE)
            finally:
                new.close()
            reused[size].send(before, PROBE)
            reused[size].result()
            reused[size].send(data, PROBE)
            found = reused[size].result()
            if any(normalise(expected[part]['text']) != normalise(found[part]['text']) or
                   expected[part]['cursor'] != found[part]['cursor'] for part in ('before', 'after')):
                failures += 1
                report('stream %d (%dx%d) after %s:\n  %s\n  new xterm: %r\n  reused:    %r' % (
                    index, size[0], size[1], streams.printable(before), streams.printable(data),
                    expected, found))
    finally:
        for xterm in reused.values():
            xterm.close()
    return failures
