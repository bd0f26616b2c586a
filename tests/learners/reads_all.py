"""A learner's worksheet in Python that reads all of its input before it
writes anything (sys.stdin.read()): its output is right, but a prompt is seen
only once the input has ended."""
import os
import re
import sys

data = sys.stdin.buffer.read() if sys.stdin is not None else b""
words = re.split(rb"[ \t\n\v\f\r]+", data.lstrip(b" \t\n\v\f\r"), maxsplit=1)
name = words[0]
rest = words[1] if len(words) > 1 else b""
match = re.match(rb"[ \t\n\v\f\r]*([+-]?)([0-9]+)", rest)
repeats = 0
if match:
    repeats = int(match.group(2)) * (-1 if match.group(1) == b"-" else 1)
    repeats = max(-2**31, min(2**31 - 1, repeats))
out = b"Hello World!\n\n" + b"Message loop!\n" * 11 + b"\n\nINPUT NAME:\n"
out += b"Hello " + name + b"\n\n\nINPUT LOOP COUNT:\n"
if repeats > 0:
    out += b"INPUT SUCCESS! LOOP COUNT IS %d\n" % repeats
else:
    out += b"SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!\n"
out += b"\n\n"
for x in range(31):
    out += (b"FIZZ AND BUZZ! " if x % 15 == 0 else b"FIZZ! " if x % 3 == 0
            else b"BUZZ! " if x % 5 == 0 else b"") + b"%d\n" % x
out += b"WORKSHEET COMPLETE!\n\n"
view = memoryview(out)
try:
    while view:
        view = view[os.write(1, view):]
except OSError:
    pass  # a write that fails is let go
