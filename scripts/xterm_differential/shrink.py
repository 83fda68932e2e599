"""Shrinks a stream that shows a difference to a small one that still shows a difference.

First whole tokens go (halves, quarters, ... single tokens), then each remaining token is made simpler:
parameters smaller or gone, letters and wide characters 'x' (or else one wide character), marks one
mark.
"""
import re
import unicodedata

from .compare import differences
from .xterm import XtermError

# One mark and one wide character stand for all, so that shrunk streams of one cause look alike.
MARK = '\u0301'
WIDE = '\u4e00'
CSI_PARAMETERS = re.compile(rb'^(\x1b\[[?!]?)([0-9;]*)([^0-9;]+)$')


def simpler(token):
    """Simpler forms of a token, simplest first."""
    found = []
    match = CSI_PARAMETERS.match(token)
    if match:
        prefix, parameters, final = match.groups()
        if prefix == b'\x1b[?' or final in (b'h', b'l'):
            return found  # a mode's number is what it is
        values = parameters.split(b';') if parameters else []
        if values:
            found.append(prefix + final)
        for index, value in enumerate(values):
            number = int(value) if value.isdigit() else 0
            for smaller in [b'', b'1', b'2'] + [str(n).encode() for n in (number // 2, number - 1) if n > 2]:
                if value and smaller != value and (not smaller or number > int(smaller)):
                    found.append(prefix + b';'.join(values[:index] + [smaller] + values[index + 1:]) + final)
            if index == len(values) - 1 and len(values) > 1:
                found.append(prefix + b';'.join(values[:-1]) + final)
        return found
    text = token.decode('utf-8', 'ignore')
    if len(text) != 1:
        return found
    if unicodedata.combining(text):
        return [] if text == MARK else [MARK.encode()]
    if (ord(text) > 0x7f or text.isalnum()) and text != 'x':
        found.append(b'x')
    if unicodedata.east_asian_width(text) in ('W', 'F') and text != WIDE:
        found.append(WIDE.encode())
    return found


def kinds(found):
    return {field for items in found.values() for _, field, _, _ in items}


class Shrinker:
    """Keeps a difference of the same weight: where cells or the cursor differed, a stream whose screens
    differ only in which lines ran on does not count."""

    def __init__(self, terminals, size, variant, found, limit=2000):
        self.terminals = terminals
        self.size = size
        self.variant = variant
        self.cells = bool(kinds(found) - {'wraps'})
        self.runs = 0
        self.limit = limit

    def fails(self, tokens):
        if self.runs >= self.limit:
            return False
        self.runs += 1
        try:
            xterm, screens = self.terminals.run(b''.join(tokens), self.size, [self.variant])
        except XtermError:
            return False  # a stream that xterm itself fails on shows nothing
        found = kinds(differences(xterm, screens, self.size[0]))
        return bool(found - {'wraps'}) if self.cells else bool(found)

    def shrink(self, tokens):
        tokens = list(tokens)
        changed = True
        while changed:
            changed = False
            chunk = max(1, len(tokens) // 2)
            while chunk >= 1:
                start = 0
                while start < len(tokens):
                    candidate = tokens[:start] + tokens[start + chunk:]
                    if candidate != tokens and self.fails(candidate):
                        tokens = candidate
                        changed = True
                    else:
                        start += chunk
                chunk //= 2
            for index in range(len(tokens)):
                for replacement in simpler(tokens[index]):
                    candidate = tokens[:index] + [replacement] + tokens[index + 1:]
                    if self.fails(candidate):
                        tokens = candidate
                        changed = True
                        break
        return tokens
