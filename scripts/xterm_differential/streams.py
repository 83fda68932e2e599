"""Random streams of the sequences where terminals differ at the edges: margins, wraps, modes, edits,
scrolls, moves, saves and restores, character sets, and text (ASCII, wide, combining marks).

A stream is a list of tokens (bytes), each a whole character, control or sequence, so that it can be
shrunk a token at a time. Stream i of seed s is always the same stream for the same screen size.
"""
import random

ESC = b'\x1b'
CSI = b'\x1b['

WIDE = '一丁七万丈三上下中文ｆ'
MARKS = '\u0301\u0308\u0323\u0332'
LETTERS = 'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789'

# (name, weight); a kind's tokens come from the method of the same name.
KINDS = [
    ('text', 14), ('wide', 5), ('marks', 4), ('edge', 6), ('c0', 8), ('index', 4), ('move', 10),
    ('edit', 8), ('erase', 5), ('scroll', 4), ('tabs', 3), ('margins', 6), ('modes', 6), ('save', 5),
    ('screens', 3), ('sgr', 4), ('charsets', 4), ('rare', 1),
]


class Generator:
    def __init__(self, columns, rows, rng, without=()):
        self.kinds = [(name, weight) for name, weight in KINDS if name not in without]
        self.columns = columns
        self.rows = rows
        self.rng = rng
        self.letter = 0
        # A rough picture of the modes, so that parameters land on the edges that matter.
        self.left_right = False
        self.left, self.right = 1, columns
        self.top, self.bottom = 1, rows

    def stream(self, length):
        names = [name for name, _ in self.kinds]
        weights = [weight for _, weight in self.kinds]
        tokens = []
        for _ in range(length):
            tokens += getattr(self, self.rng.choices(names, weights)[0])()
        return tokens

    # Parameters: mostly on or next to an edge, sometimes default, zero or far past the screen.
    def column(self):
        r = self.rng.random()
        if r < 0.5:
            return self.rng.choice([self.left, self.right, self.right - 1, self.right + 1, self.left - 1,
                                    self.columns, self.columns - 1, 1])
        if r < 0.9:
            return self.rng.randint(1, self.columns)
        return self.rng.choice([0, 99])

    def row(self):
        r = self.rng.random()
        if r < 0.5:
            return self.rng.choice([self.top, self.bottom, self.bottom - 1, self.bottom + 1, self.top - 1,
                                    self.rows, 1])
        if r < 0.9:
            return self.rng.randint(1, self.rows)
        return self.rng.choice([0, 99])

    def count(self):
        r = self.rng.random()
        if r < 0.15:
            return ''
        if r < 0.2:
            return 0
        if r < 0.9:
            return self.rng.randint(1, 4)
        return self.rng.choice([self.columns, self.rows, 99])

    @staticmethod
    def csi(final, *parameters, private=b''):
        text = ';'.join(str(p) for p in parameters).encode()
        return CSI + private + text + final

    def letters(self, count):
        text = ''
        for _ in range(count):
            text += LETTERS[self.letter % len(LETTERS)]
            self.letter += 1
        return text

    # Kinds.
    def text(self):
        count = self.rng.choice([1, 1, 2, 3, 4, self.columns - 1, self.columns, self.columns + 1,
                                 self.rng.randint(1, 2 * self.columns)])
        return [c.encode() for c in self.letters(max(1, count))]

    def wide(self):
        tokens = [self.rng.choice(WIDE).encode() for _ in range(self.rng.randint(1, 3))]
        if self.rng.random() < 0.3:
            tokens.append(self.rng.choice(MARKS).encode())
        return tokens

    def marks(self):
        tokens = [] if self.rng.random() < 0.3 else [self.letters(1).encode()]
        return tokens + [self.rng.choice(MARKS).encode() for _ in range(self.rng.randint(1, 2))]

    def edge(self):
        # Text that ends on the right margin or the last column, or one past it.
        target = self.rng.choice([self.right, self.columns])
        width = self.rng.choice([1, 2, 3])
        move = self.csi(b'G', max(1, target - width + 1 + self.rng.choice([0, 0, -1, 1])))
        text = self.letters(width) if self.rng.random() < 0.7 else self.rng.choice(WIDE)
        tokens = [move] + [c.encode() for c in text]
        if self.rng.random() < 0.5:
            tokens += self.rng.choice([self.wide, self.marks, self.text, self.c0, self.move, self.edit])()
        return tokens

    def c0(self):
        return [self.rng.choice([b'\r', b'\n', b'\x0b', b'\x0c', b'\x08', b'\x08', b'\t', b'\r\n'])]

    def index(self):
        return [self.rng.choice([ESC + b'D', ESC + b'E', ESC + b'M', ESC + b'M'])]

    def move(self):
        choice = self.rng.randrange(12)
        if choice == 0:
            return [self.csi(b'H', self.row(), self.column())]
        if choice == 1:
            return [self.csi(b'f', self.row(), self.column())]
        if choice == 2:
            return [self.csi(b'G', self.column())]
        if choice == 3:
            return [self.csi(b'`', self.column())]
        if choice == 4:
            return [self.csi(b'd', self.row())]
        if choice == 5:
            return [self.csi(self.rng.choice([b'A', b'B', b'e']), self.count())]
        if choice == 6:
            return [self.csi(self.rng.choice([b'C', b'D', b'a']), self.count())]
        if choice == 7:
            return [self.csi(self.rng.choice([b'E', b'F']), self.count())]
        if choice == 8:
            return [self.csi(b'H')]
        return [self.csi(b'H', self.row(), self.column())]

    def edit(self):
        final = self.rng.choice([b'@', b'P', b'X', b'L', b'M', b'@', b'P'])
        if self.rng.random() < 0.15:
            return [self.csi(self.rng.choice([b"'}", b"'~"]), self.count())]  # DECIC, DECDC
        if self.rng.random() < 0.1:
            return [self.csi(b'b', self.count())]  # REP
        return [self.csi(final, self.count())]

    def erase(self):
        final = self.rng.choice([b'K', b'J'])
        private = b'?' if self.rng.random() < 0.1 else b''
        return [self.csi(final, self.rng.choice(['', 0, 1, 2]), private=private)]

    def scroll(self):
        return [self.csi(self.rng.choice([b'S', b'T']), self.count())]

    def tabs(self):
        choice = self.rng.randrange(6)
        if choice == 0:
            return [ESC + b'H']
        if choice == 1:
            return [self.csi(b'g', self.rng.choice(['', 0, 3]))]
        if choice == 2:
            return [self.csi(b'Z', self.count())]
        return [self.csi(b'I', self.count())] if choice == 3 else [b'\t']

    def margins(self):
        choice = self.rng.randrange(5)
        if choice == 0:
            self.top, self.bottom = 1, self.rows
            return [self.csi(b'r')]
        if choice in (1, 2):
            top = self.rng.randint(1, max(1, self.rows - 1))
            bottom = self.rng.randint(top, self.rows + 1)
            if top < bottom <= self.rows:
                self.top, self.bottom = top, bottom
            return [self.csi(b'r', top, bottom)]
        left = self.rng.randint(1, max(1, self.columns - 1))
        right = self.rng.randint(left, self.columns + 1)
        tokens = []
        if not self.left_right and self.rng.random() < 0.8:
            self.left_right = True
            tokens.append(self.csi(b'h', 69, private=b'?'))
        if self.left_right and left < right <= self.columns:
            self.left, self.right = left, right
        return tokens + [self.csi(b's', left, right)]

    def modes(self):
        mode = self.rng.choice([b'?6', b'?7', b'?7', b'?69', b'4', b'4'])
        on = self.rng.random() < 0.5
        if mode == b'?69':
            self.left_right = on
            self.left, self.right = 1, self.columns
        return [CSI + mode + (b'h' if on else b'l')]

    def save(self):
        return [self.rng.choice([ESC + b'7', ESC + b'8', ESC + b'8', self.csi(b's'), self.csi(b'u'),
                                 self.csi(b'h', 1048, private=b'?'), self.csi(b'l', 1048, private=b'?')])]

    def screens(self):
        mode = self.rng.choice([1049, 1049, 1047, 47])
        return [self.csi(self.rng.choice([b'h', b'l']), mode, private=b'?')]

    def sgr(self):
        codes = self.rng.choice(['', '0', '1', '4', '7', '1;31', '42', '38;5;200', '22;27'])
        return [CSI + codes.encode() + b'm']

    def charsets(self):
        choices = [ESC + b'(0', ESC + b'(B', ESC + b')0', ESC + b')B', ESC + b'*0', ESC + b'+0', ESC + b'(A',
                   b'\x0e', b'\x0f', ESC + b'n', ESC + b'o', ESC + b'N', ESC + b'O']
        if self.rng.random() < 0.1:  # designations with intermediate bytes, which xterm ignores
            choices = [ESC + b'((B', ESC + b'( B', ESC + b'(!B', ESC + b')(B', ESC + b'(!0']
        text = self.rng.choice(['q', 'x', 'lqk', '#', ''])
        return [self.rng.choice(choices)] + [c.encode() for c in text]

    def rare(self):
        return [self.rng.choice([ESC + b'#8', CSI + b'!p', ESC + b'6', ESC + b"9"])]


def stream(seed, index, columns, rows, without=()):
    rng = random.Random('%d:%d:%dx%d' % (seed, index, columns, rows))
    return Generator(columns, rows, rng, without).stream(rng.randint(4, 40))


def printable(data):
    """Bytes as the terminal's tests and notes write them: \\e for ESC, other controls and marks as \\xNN."""
    text = data.decode('utf-8', 'backslashreplace')
    out = ''
    for c in text:
        if c == '\x1b':
            out += '\\e'
        elif c == '\n':
            out += '\\n'
        elif c == '\r':
            out += '\\r'
        elif c == '\t':
            out += '\\t'
        elif c == '\\':
            out += '\\\\'
        elif ord(c) < 0x20 or ord(c) == 0x7f:
            out += '\\x%02x' % ord(c)
        elif 0x300 <= ord(c) < 0x370:
            out += ''.join('\\x%02x' % b for b in c.encode())
        else:
            out += c
    return out


def parse(text):
    """A stream written as printable() writes it: \\e, \\n, \\r, \\t, \\b, \\xNN, \\\\; the rest as UTF-8."""
    out = b''
    index = 0
    while index < len(text):
        c = text[index]
        if c == '\\' and index + 1 < len(text):
            n = text[index + 1]
            if n == 'x':
                out += bytes([int(text[index + 2:index + 4], 16)])
                index += 4
                continue
            out += {'e': b'\x1b', 'n': b'\n', 'r': b'\r', 't': b'\t', 'b': b'\x08', '\\': b'\\'}.get(
                n, ('\\' + n).encode())
            index += 2
            continue
        out += c.encode()
        index += 1
    return out
