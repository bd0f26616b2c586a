"""A learner's worksheet in Python that reads its input a byte at a time: slow
on a long name, but correct."""
import sys

WHITE = b" \t\n\v\f\r"


def main():
    out = sys.stdout.buffer
    out.write(b"Hello World!\n\n" + b"Message loop!\n" * 11 + b"\n\n" + b"INPUT NAME:\n")
    out.flush()
    read = sys.stdin.buffer.read
    c = read(1)
    while c and c in WHITE:
        c = read(1)
    name = bytearray()
    while c and c not in WHITE:
        name += c
        c = read(1)
    out.write(b"Hello " + name + b"\n\n\n" + b"INPUT LOOP COUNT:\n")
    out.flush()
    repeats = 0
    if c:
        c = read(1)
        while c and c in WHITE:
            c = read(1)
        sign = 1
        if c in (b"+", b"-"):
            sign = -1 if c == b"-" else 1
            c = read(1)
        digits = b""
        while c and c.isdigit():
            digits += c
            c = read(1)
        if digits:
            repeats = max(-2**31, min(2**31 - 1, sign * int(digits)))
    if repeats > 0:
        out.write(b"INPUT SUCCESS! LOOP COUNT IS %d\n" % repeats)
    else:
        out.write(b"SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!\n")
    count = b"\n\n"
    for x in range(31):
        count += (b"FIZZ AND BUZZ! " if x % 15 == 0 else b"FIZZ! " if x % 3 == 0
                  else b"BUZZ! " if x % 5 == 0 else b"") + b"%d\n" % x
    out.write(count + b"WORKSHEET COMPLETE!\n\n")
    out.flush()


if __name__ == "__main__":
    main()
