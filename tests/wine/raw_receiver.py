#!/usr/bin/env python3
"""A receiver written from the wire format alone, for trying the installed Vesprad.

Connects to the sender, takes one file (the header with its first chunk, then chunks of at most
1000 bytes, each acknowledged), acknowledges the last one, sends the completion a moment later
and writes the file. Prints the name the sender gave. Every wait is bounded by --timeout.
"""
import argparse
import socket
import sys
import time

MARKER = b"^&*"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=19730)
    parser.add_argument("--output", required=True)
    parser.add_argument("--connected", help="a file written once the connection is up")
    parser.add_argument("--timeout", type=float, default=120)
    args = parser.parse_args()

    deadline = time.monotonic() + args.timeout
    sock = socket.create_connection(("127.0.0.1", args.port), timeout=args.timeout)
    if args.connected:
        open(args.connected, "w").close()
    buffered = bytearray()

    def need(count):
        while len(buffered) < count:
            if time.monotonic() > deadline:
                sys.exit("raw receiver: no complete message within the time limit")
            sock.settimeout(max(0.1, deadline - time.monotonic()))
            data = sock.recv(65536)
            if not data:
                sys.exit("raw receiver: the sender closed the connection")
            buffered.extend(data)

    def take(count):
        need(count)
        taken = bytes(buffered[:count])
        del buffered[:count]
        return taken

    head = take(17)
    if head[0:3] != MARKER or head[7:10] != MARKER or head[14:17] != MARKER:
        sys.exit("raw receiver: not a header: %r" % head)
    length = int.from_bytes(head[3:7], "little", signed=True)
    name_length = int.from_bytes(head[10:14], "little", signed=True)
    if length < 0 or not 0 <= name_length <= 4096:
        sys.exit("raw receiver: impossible header: length %d, name length %d" % (length, name_length))
    name = take(name_length)
    if take(3) != MARKER:
        sys.exit("raw receiver: no marker after the name")
    received = bytearray(take(min(length, 1000)))
    sock.sendall(MARKER)
    while len(received) < length:
        count = min(1000, length - len(received))
        if take(3) != MARKER:
            sys.exit("raw receiver: a chunk without its marker")
        received.extend(take(count))
        sock.sendall(MARKER)
    # The completion goes out on its own, after the last acknowledgement.
    time.sleep(0.3)
    sock.sendall(MARKER + MARKER)
    with open(args.output, "wb") as out:
        out.write(received)
    print(name.decode("gb18030", errors="replace"))
    time.sleep(0.5)
    sock.close()


if __name__ == "__main__":
    main()
