"""A worksheet in Python whose reads wait for a whole line, for bench/run: it
reads a line at a time, then takes the name and the count from the lines as a
correct program does. Wrong only where a line end does not come."""
import os
import re

WHITE_RUN = re.compile(rb"[ \t\n\v\f\r]*")
WORD = re.compile(rb"[^ \t\n\v\f\r]*")
DIGITS = re.compile(rb"[0-9]*")


def emit(data):
    """Writes at once; a write that fails is let go."""
    view = memoryview(data)
    try:
        while view:
            view = view[os.write(1, view):]
    except OSError:
        pass


class Lines:
    """The input, a line at a time: `byte()` waits for a whole line when it needs one."""

    def __init__(self):
        try:
            self.stream = os.fdopen(0, "rb", closefd=False)
            self.stream.fileno()
        except OSError:
            self.stream = None
        self.line, self.at = b"", 0

    def peek(self):
        while self.at == len(self.line):
            self.line = self.stream.readline() if self.stream else b""
            self.at = 0
            if not self.line:
                return None
        return self.line[self.at:self.at + 1]

    def take(self, run):
        """The bytes from here that the pattern `run` matches, across lines."""
        parts = []
        while self.peek() is not None:
            end = run.match(self.line, self.at).end()
            parts.append(self.line[self.at:end])
            self.at = end
            if end < len(self.line):
                break
        return b"".join(parts)


def main():
    emit(b"Hello World!\n\n" + b"Message loop!\n" * 11 + b"\n\nINPUT NAME:\n")
    given = Lines()
    given.take(WHITE_RUN)
    name = given.take(WORD)
    emit(b"Hello " + name + b"\n\n\nINPUT LOOP COUNT:\n")
    repeats = 0
    if given.peek() is not None:
        given.take(WHITE_RUN)
        sign = b""
        if given.peek() in (b"+", b"-"):
            sign = given.peek()
            given.at += 1
        digits = given.take(DIGITS)
        if digits:
            repeats = max(-2**31, min(2**31 - 1, int(sign + digits)))
    emit(b"INPUT SUCCESS! LOOP COUNT IS %d\n" % repeats if repeats > 0
         else b"SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!\n")
    count = b"\n\n"
    for x in range(31):
        count += (b"FIZZ AND BUZZ! " if x % 15 == 0 else b"FIZZ! " if x % 3 == 0
                  else b"BUZZ! " if x % 5 == 0 else b"") + b"%d\n" % x
    emit(count + b"WORKSHEET COMPLETE!\n\n")


if __name__ == "__main__":
    main()
