"""Runs inside xterm: joins the terminal to the controller's socket, byte for byte both ways.

The terminal is put in raw mode, so a line feed reaches xterm as a bare line feed and every reply
(cursor reports, status strings) reaches the controller untouched.
"""
import os
import select
import socket
import sys
import tty

tty.setraw(0)
channel = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
channel.connect(sys.argv[1])
while True:
    ready, _, _ = select.select([0, channel], [], [])
    if 0 in ready:
        data = os.read(0, 65536)
        if not data:
            break
        channel.sendall(data)
    if channel in ready:
        data = channel.recv(65536)
        if not data:
            break
        view = memoryview(data)
        while view:
            view = view[os.write(1, view):]
