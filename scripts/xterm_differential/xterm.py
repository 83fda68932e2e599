"""Real xterm under a virtual display, fed streams and read back through its printer.

xterm's media copy ("print page", CSI i) writes the whole screen (printerExtent) to the printer
command, one line per row, a wide character's second half as U+FFFF, a row that wrapped joined to the
next without a line end, and a form feed at the end (printerFormFeed). The printer is a FIFO this side
reads. xterm starts a printer process for each print unless the printer is online, so autoprint mode
stays on: it prints lines as the cursor leaves them, and a record separator sent in printer controller
mode just before each page marks where the page starts. None of this touches the screen or ends a
pending wrap. The cursor comes from a cursor position report; under origin mode xterm gives it relative
to the margins, which a mode report and the margins' status strings turn back into screen positions.
"""
import atexit
import os
import re
import select
import shutil
import socket
import subprocess
import tempfile
import time

RELAY = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'relay.py')


# Every stream starts from a terminal as new as the one it is compared with. RIS would take the printer
# offline, so a soft reset, then each screen cleared with its saved cursor, the modes, margins,
# character sets and tab stops set as new. The space takes up a pending single shift.
def soft_reset(columns):
    tabs = b''.join(b'\x1b[%dG\x1bH' % column for column in range(9, columns + 1, 8))
    screen = b'\x1b[H\x1b[2J\x1b7'
    return (b'\x1b[!p \x1b[?69l\x1b[r\x1b[?6l\x1b[4l\x1b[?7h\x1b[m\x1b(B\x1b)B\x1b*B\x1b+B\x0f'
            b'\x1b[?47h' + screen + b'\x1b[?47l' + screen + b'\x1b[3g' + tabs + b'\x1b[H' + AUTOPRINT)


AUTOPRINT = b'\x1b[?5i'
MARK = b'\x1e'
# Autoprint on again (the stream may have reset it), the mark, and the page.
PRINT = AUTOPRINT + b'\x1b[5i' + MARK + b'\x1b[4i\x1b[i'
# The cursor, whether origin mode is set, and the margins; none of them ends a pending wrap in xterm.
QUERIES = b'\x1b[6n\x1b[?6$p\x1bP$qr\x1b\\\x1bP$qs\x1b\\'

CURSOR_REPORT = re.compile(rb'\x1b\[(\d+);(\d+)R')
MODE_REPORT = re.compile(rb'\x1b\[\?6;(\d)\$y')
MARGINS_REPORT = re.compile(rb'\x1bP1\$r(\d+);(\d+)([rs])\x1b\\')


class XtermError(Exception):
    pass


class VirtualDisplay:
    """An Xvfb on a display number, started here unless one already answers there."""

    def __init__(self, number):
        self.name = ':%d' % number
        self.process = None
        if not os.path.exists('/tmp/.X11-unix/X%d' % number):
            self.process = subprocess.Popen(
                ['Xvfb', self.name, '-screen', '0', '1024x768x24', '-nolisten', 'tcp'],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.time() + 10
            while not os.path.exists('/tmp/.X11-unix/X%d' % number):
                if time.time() > deadline or self.process.poll() is not None:
                    raise XtermError('Xvfb did not start on ' + self.name)
                time.sleep(0.05)

    def close(self):
        if self.process:
            self.process.terminate()
            self.process.wait()


# Every xterm still open, ended when the program ends however it ends short of SIGKILL.
OPEN = set()
atexit.register(lambda: [xterm.close() for xterm in list(OPEN)])


class Xterm:
    """One xterm of a fixed size, with a relay inside it joined to a socket of ours."""

    def __init__(self, display, columns, rows, timeout=5.0):
        self.columns = columns
        self.rows = rows
        self.timeout = timeout
        self.folder = tempfile.mkdtemp(prefix='xterm-differential-')
        socket_path = os.path.join(self.folder, 'relay')
        printer = os.path.join(self.folder, 'printer')
        os.mkfifo(printer)
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(socket_path)
        listener.listen(1)
        listener.settimeout(20)
        self.printer = os.open(printer, os.O_RDONLY | os.O_NONBLOCK)
        resources = {
            'printerCommand': 'cat > ' + printer,
            'printerExtent': 'true',
            'printerFormFeed': 'true',
            'printerNewLine': 'false',
            'printAttributes': '0',
            # Marks stay separate characters, as the emulator keeps them; five is xterm's most.
            'precompose': 'false',
            'combiningChars': '5',
        }
        command = ['xterm', '-u8', '-geometry', '%dx%d' % (columns, rows)]
        for name, value in resources.items():
            command += ['-xrm', 'XTerm*%s: %s' % (name, value)]
        command += ['-e', 'python3', RELAY, socket_path]
        environment = dict(os.environ, DISPLAY=display, LC_ALL='C.UTF-8', LANG='C.UTF-8')
        self.process = subprocess.Popen(command, env=environment, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        OPEN.add(self)
        try:
            self.channel, _ = listener.accept()
        except socket.timeout:
            self.close()
            raise XtermError('xterm did not start on display ' + display)
        finally:
            listener.close()
        self.printed = b''
        self.replies = b''
        self.reset = soft_reset(columns)

    def close(self):
        OPEN.discard(self)
        try:
            self.channel.close()
        except AttributeError:
            pass
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
        os.close(self.printer)
        shutil.rmtree(self.folder, ignore_errors=True)

    def send(self, stream, probe):
        """Starts a stream; result() collects what it left."""
        self.channel.sendall(self.reset + stream + PRINT + QUERIES + probe + PRINT + b'\x1b[6n')

    def result(self):
        pages, replies = self.collect(2, True, lambda replies: len(CURSOR_REPORT.findall(replies)) == 2 and
                                      MODE_REPORT.search(replies) and
                                      len(MARGINS_REPORT.findall(replies)) == 2)
        return screens(pages, replies)

    def run_offline(self, stream, probe):
        """The same without the prelude and with the printer offline (a printer process for each page,
        so one page at a time): for a new xterm, to check that the quick way changes nothing."""
        self.channel.sendall(stream + b'\x1b[i')
        first, _ = self.collect(1, False, lambda replies: True)
        self.channel.sendall(QUERIES)
        _, replies = self.collect(0, False, lambda replies: CURSOR_REPORT.search(replies) and
                                  MODE_REPORT.search(replies) and len(MARGINS_REPORT.findall(replies)) == 2)
        self.channel.sendall(probe + b'\x1b[i\x1b[6n')
        second, last = self.collect(1, False, lambda replies: CURSOR_REPORT.search(replies))
        return screens(first + second, replies + last)

    def collect(self, count, marked, complete):
        """Waits for count pages and for replies that complete() accepts. A marked page starts after the
        mark: autoprinted lines before it go, with the form feeds that a form feed in a stream prints."""
        deadline = time.time() + self.timeout
        pages = []
        while True:
            while len(pages) < count:
                start = self.printed.find(MARK) + 1 if marked else 0
                end = self.printed.find(b'\x0c', start)
                if (marked and start == 0) or end < 0:
                    break
                pages.append(self.printed[start:end].decode('utf-8', 'replace'))
                self.printed = self.printed[end + 1:]
            if len(pages) == count and complete(self.replies):
                replies, self.replies = self.replies, b''
                return pages, replies
            left = deadline - time.time()
            if left <= 0:
                raise XtermError('xterm did not answer: %d pages, replies %r' % (len(pages), self.replies))
            ready, _, _ = select.select([self.printer, self.channel], [], [], left)
            if self.printer in ready:
                try:
                    self.printed += os.read(self.printer, 65536)
                except BlockingIOError:
                    pass
            if self.channel in ready:
                data = self.channel.recv(65536)
                if not data:
                    raise XtermError('xterm closed its terminal')
                self.replies += data


def screens(pages, replies):
    """Both screens with their cursors as screen positions (zero-based)."""
    origin = MODE_REPORT.search(replies).group(1) == b'1'
    top, left = 1, 1
    for first, _, kind in MARGINS_REPORT.findall(replies):
        if kind == b'r':
            top = int(first)
        else:
            left = int(first)

    def cursor(report):
        # Left of or above the margins under origin mode, xterm reports the negative offset modulo 65536.
        row, column = (value - 65536 if value > 32768 else value for value in map(int, report))
        if origin:
            row, column = row + top - 1, column + left - 1
        return [row - 1, column - 1]

    reports = CURSOR_REPORT.findall(replies)
    return {'before': {'text': pages[0], 'cursor': cursor(reports[0])},
            'after': {'text': pages[1], 'cursor': cursor(reports[-1])}}
