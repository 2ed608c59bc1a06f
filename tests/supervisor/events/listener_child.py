#!/usr/bin/env python3
# An event-listener child for the tests: speaks the READY/RESULT protocol on
# its standard input and output, in the way the first argument names, and
# appends every event it receives (header line and body) to the file named
# by the second argument.
import os
import sys

mode = sys.argv[1]
record = open(sys.argv[2], "ab", buffering=0)
arg = sys.argv[3].encode().decode("unicode_escape").encode("latin-1") if len(sys.argv) > 3 else b""
inp = sys.stdin.buffer
out = sys.stdout.buffer


def send(data):
    out.write(data)
    out.flush()


def read_event():
    header = inp.readline()
    if not header:
        sys.exit(0)
    length = int(header.split(b"len:")[1])
    body = inp.read(length)
    record.write(header + body)
    return header, body


def ok_loop():
    while True:
        send(b"READY\n")
        read_event()
        send(b"RESULT 2\nOK")


def drain():
    while inp.read(4096):
        pass


def main():
    if mode == "ok":
        ok_loop()
    elif mode == "gated":
        os.read(3, 1)
        ok_loop()
    elif mode == "fail":
        for _ in range(int(arg)):
            send(b"READY\n")
            read_event()
            send(b"RESULT 4\nFAIL")
        os.close(1)
        drain()
    elif mode == "bad":
        # One bad answer, then the protocol as it should be.
        send(b"READY\n")
        read_event()
        send(arg)
        ok_loop()
    elif mode == "unknown":
        # An answer that is not OK or FAIL: the event comes again at once.
        send(b"READY\n")
        read_event()
        send(arg)
        read_event()
        send(b"RESULT 2\nOK")
        ok_loop()
    elif mode == "cut":
        # A frame cut short: the pipes close in the middle of it.
        send(b"READY\n")
        read_event()
        send(arg)
        os.close(1)
        drain()
    elif mode == "deaf":
        os.close(0)
        send(b"READY\n")
    elif mode == "stuck":
        send(b"READY\n")
        os.read(3, 1)
    elif mode == "never":
        drain()
    elif mode == "crlf":
        send(b"READY\r\n")
        os.close(1)
        data = inp.read()
        record.write(data)


try:
    main()
except (BrokenPipeError, ConnectionResetError):
    os._exit(0)  # the supervisor side went away first
