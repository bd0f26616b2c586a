"""A learner's worksheet in Python: reads its input in blocks, as it comes."""
import os
import re
import sys

def emit(data):
    """Writes at once, so that each prompt is seen; a write that fails is let go."""
    view = memoryview(data)
    try:
        while view:
            view = view[os.write(1, view):]
    except OSError:
        pass


class Input:
    def __init__(self, stream):
        self.stream, self.data, self.at, self.ended = stream, b"", 0, False

    def peek(self):
        """The next byte, or None at the end of the input (which then stays the end)."""
        if self.at == len(self.data) and not self.ended:
            self.data, self.at = self.stream.read1(1 << 16), 0
            self.ended = not self.data
        return None if self.ended else self.data[self.at:self.at + 1]

    def take(self, run):
        """The bytes from here that the pattern `run` matches, across blocks. When
        storage runs out, what was read is kept and the input counts as ended."""
        taken = bytearray()  # grows in place: a growth that fails leaves it as it was
        try:
            while self.peek() is not None:
                end = run.match(self.data, self.at).end()
                taken += memoryview(self.data)[self.at:end]
                self.at = end
                if end < len(self.data):
                    break
        except MemoryError:
            self.ended, self.data = True, b""
        return taken


WHITE_RUN = re.compile(rb"[ \t\n\v\f\r]*")
WORD = re.compile(rb"[^ \t\n\v\f\r]*")
DIGITS = re.compile(rb"[0-9]*")


def main():
    emit(b"Hello World!\n\n" + b"Message loop!\n" * 11 + b"\n\n")
    emit(b"INPUT NAME:\n")
    given = Input(sys.stdin.buffer if sys.stdin else open(os.devnull, "rb"))
    given.take(WHITE_RUN)
    name = given.take(WORD)
    emit(b"Hello ")
    emit(name)  # not joined to the rest: it may fill most of the storage there is
    emit(b"\n\n\n")
    emit(b"INPUT LOOP COUNT:\n")
    repeats = 0
    if not given.ended:
        given.take(WHITE_RUN)
        sign = b""
        if given.peek() in (b"+", b"-"):
            sign = given.peek()
            given.at += 1
        digits = given.take(DIGITS)
        if digits:
            repeats = max(-2**31, min(2**31 - 1, int(sign + digits)))
    if repeats > 0:
        emit(b"INPUT SUCCESS! LOOP COUNT IS %d\n" % repeats)
    else:
        emit(b"SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!\n")
    count = b"\n\n"
    for x in range(31):
        if x % 15 == 0:
            count += b"FIZZ AND BUZZ! %d\n" % x
        elif x % 3 == 0:
            count += b"FIZZ! %d\n" % x
        elif x % 5 == 0:
            count += b"BUZZ! %d\n" % x
        else:
            count += b"%d\n" % x
    emit(count + b"WORKSHEET COMPLETE!\n\n")


if __name__ == "__main__":
    main()
