"""xterm's own quirks: behaviour of xterm 379 that the emulator does not copy, each known by the shape
of the shrunk stream that shows it (docs/terminal-xterm-differential.md lists them with a stream each).
"""
import re

# (name, pattern over the shrunk stream as streams.printable writes it[, only when the screens differ
# in nothing but these kinds of difference])
QUIRKS = [
    # ESC ( A: every ASCII character shows as the Latin-1 character 0x80 above it ("X" as "Ø").
    ('the UK set shifts ASCII into Latin-1', r'\\e[()*+]A'),
    # CSI 0 T does nothing (xterm reads it as a mouse-tracking request), where CSI 0 S scrolls one line.
    ('SD with parameter 0 does nothing', r'\\e\[0T'),
    # A wide character, a single shift, then a control sequence: the wide character shows twice.
    ('a single shift after a wide character repeats it', r'[\u1100-\uffef]\\e[NO](\\e|$)'),
    # CBT moves the cursor but leaves a pending wrap: the next character goes to the next line.
    ('CBT keeps a pending wrap', r'^(\\e\[[0-9;]*[GHf`])?[x#\t\u1100-\uffef]+\\e\[\d*Z$'),
    # DECSTR saves the cursor with its pending wrap: DECRC then wraps the next character from home.
    ('DECSTR saves a pending wrap', r'\\e\[!p.*(\\e8|\\e\[\?104[89]l|\\e\[u)'),
    # After a reverse index at the top, IL on the first row and some other scrolls, a narrow character
    # written over the first half of a wide one leaves the second half behind (it prints as U+FFFF, which
    # the comparison reads as a blank); an edit or a character there later blanks the narrow character
    # too. Whether it happens depends on xterm's state before the stream; the pattern finds the edits.
    ('a narrow character over half a wide one keeps the other half',
     r"^(?=.*(\\eM|\\e\[\d*L))(?=.*\u4e00).*\\e\[\d*'?[~}P@X]$"),
    # SD and IL under left and right margins blank a wide character across the left margin on the row just
    # above the rows they move, which they do not touch.
    ('SD or IL under margins blanks a wide character above them',
     r'^(?=.*\\e\[\?69h)(?=.*\u4e00).*\\e\[\d*[TL]$'),
    # DECDC on a row that holds wide characters loses the row's last character.
    ('DECDC loses the last character of a row with wide characters', r"\u4e00x.*\\e\[\d*'~$"),
    # DECALN fills every row with E and leaves each row's mark of running on into the next as it was.
    ('DECALN keeps which lines run on', r'\\e#8', {'wraps'}),
]


def match(stream, kinds=None):
    for name, pattern, *only in QUIRKS:
        if re.search(pattern, stream) and (not only or kinds is not None and set(kinds) <= only[0]):
            return name
    return None


def known(name):
    return any(name == quirk[0] for quirk in QUIRKS)


def load(path):
    """Named classes of differences from a file of "name: pattern" lines ('#' starts a comment), to
    group differences by; the patterns match shrunk streams as streams.printable writes them."""
    classes = []
    with open(path, encoding='utf-8') as file:
        for line in file:
            line = line.rstrip('\n')
            if line.strip() and not line.lstrip().startswith('#'):
                name, _, pattern = line.partition(': ')
                classes.append((name.strip(), re.compile(pattern)))
    return classes
