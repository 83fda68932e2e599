"""One stream on both terminals: xterm once, Kestrum in every way of feeding it, and what differs."""
import re
import unicodedata

from . import kestrum
from .kestrum import Dump, KestrumError
from .xterm import Xterm, XtermError

PROBE = b'X'


class Terminals:
    """A worker's terminals: one xterm per screen size on its display, and one dump program."""

    def __init__(self, display, build):
        self.display = display
        self.build = build
        self.xterms = {}
        self.dump = Dump(build)

    def close(self):
        for xterm in self.xterms.values():
            xterm.close()
        self.dump.close()

    def xterm(self, size):
        if size not in self.xterms:
            self.xterms[size] = Xterm(self.display, size[0], size[1])
        return self.xterms[size]

    def restart_xterm(self, size):
        self.xterms.pop(size).close()

    def restart_dump(self):
        try:
            self.dump.close()
        except (BrokenPipeError, OSError):
            pass
        self.dump = Dump(self.build)

    def run(self, data, size, variants):
        """(xterm's screens, {variant: Kestrum's screens or an 'error'}), xterm tried twice."""
        for attempt in range(2):
            xterm = self.xterm(size)
            xterm.send(data, PROBE)
            screens = self.kestrum(data, size, variants)
            try:
                return xterm.result(), screens
            except XtermError:
                self.restart_xterm(size)
                if attempt == 1:
                    raise

    def kestrum(self, data, size, variants):
        columns, rows = size
        screens = {}
        try:
            for variant in variants:
                self.dump.send(columns, rows, data, PROBE, variant)
            self.dump.flush()
            for variant in variants:
                screens[variant] = self.dump.result()
            return screens
        except (KestrumError, BrokenPipeError) as error:
            # One at a time, to learn which ways of feeding the stream fail.
            self.restart_dump()
            screens = {}
            for variant in variants:
                try:
                    self.dump.send(columns, rows, data, PROBE, variant)
                    self.dump.flush()
                    screens[variant] = self.dump.result()
                except (KestrumError, BrokenPipeError) as failure:
                    screens[variant] = {'error': str(failure) or str(error)}
                    self.restart_dump()
            return screens


def normalise(text):
    """Text as it shows. A second half without its first is a blank (xterm leaves one where a character
    overwrites the first half of a wide one after some scrolls); the marks of a wide character come
    before its second half (xterm prints them after it); blanks at the end of a line are none."""
    out = []
    for c in text:
        if unicodedata.combining(c) and out and out[-1] == '\uffff':
            out.insert(len(out) - 1, c)
            continue
        if c == '\uffff':
            base = len(out) - 1
            while base >= 0 and unicodedata.combining(out[base]):
                base -= 1
            if base < 0 or not is_wide(out[base]):
                c = ' '
        out.append(c)
    return '\n'.join(line.rstrip(' ') for line in ''.join(out).split('\n'))


def is_wide(c):
    return unicodedata.east_asian_width(c) in ('W', 'F')


def width(text):
    return sum(1 for c in text if not unicodedata.combining(c))


def rows_pattern(rows, wrapped, columns):
    """Kestrum's rows as xterm prints them: a row that ran on joins the next, after blanks up to the
    width (empty cells here may be written blanks there); None for wrapped leaves that open."""
    parts = []
    for index, row in enumerate(rows):
        parts.append(re.escape(row))
        if index + 1 < len(rows):
            join = ' {0,%d}' % max(0, columns - width(row))
            parts.append(join if wrapped and wrapped[index] else '\n' if wrapped else '(?:%s|\n)' % join)
    return re.compile(''.join(parts))


def screen_difference(theirs, mine, columns):
    """None when xterm's printed screen reads as Kestrum's rows; 'wraps' when it does only with other
    rows running on into the next; 'text' otherwise."""
    target = normalise(theirs)
    rows = [normalise(row) for row in mine['rows']]
    if rows_pattern(rows, mine['wrapped'], columns).fullmatch(target):
        return None
    return 'wraps' if rows_pattern(rows, None, columns).fullmatch(target) else 'text'


def differences(xterm, screens, columns):
    """{variant: [(part, field, xterm's, Kestrum's)]} for the variants that differ from xterm. The field
    "wraps" stands for screens that differ only in which rows ran on into the next."""
    found = {}
    for variant, ours in screens.items():
        if 'error' in ours:
            found[variant] = [('run', 'error', '', ours['error'])]
            continue
        items = []
        for part in ('before', 'after'):
            theirs, mine = xterm[part], ours[part]
            if 'invariant' in mine:
                items.append((part, 'invariant', '', mine['invariant']))
            kind = screen_difference(theirs['text'], mine, columns)
            if kind:
                items.append((part, kind, theirs['text'], mine['text']))
            if theirs['cursor'] != mine['cursor']:
                items.append((part, 'cursor', theirs['cursor'], mine['cursor']))
        if items:
            found[variant] = items
    return found


def describe(size, xterm, screens, variant):
    """Both screens of a difference, for people: Kestrum's rows as cells, xterm's as printed."""
    ours = screens[variant]
    lines = ['%dx%d, %s' % (size[0], size[1], kestrum.label(variant))]
    if 'error' in ours:
        return lines + ['Kestrum failed: ' + ours['error']]
    for part, caption in (('before', 'after the stream'), ('after', 'after one more X')):
        lines.append('%s: xterm cursor %s, Kestrum cursor %s' % (
            caption, tuple(xterm[part]['cursor']), tuple(ours[part]['cursor'])))
        lines.append('  xterm:   ' + repr(xterm[part]['text'].replace('\uffff', '')))
        lines.append('  Kestrum: ' + repr(ours[part]['text'].replace('\uffff', '')))
        rows = zip(ours[part]['rows'], ours[part]['wrapped'])
        lines.append('  Kestrum rows: ' + ' | '.join(row.replace('\uffff', '') + ('+' if wrapped else '')
                                                    for row, wrapped in rows))
    return lines
