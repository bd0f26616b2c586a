"""A worksheet in Python whose reads wait for a whole line, for bench/run: the
name is the first word of a line, the count the first of the next (or of the
rest of the name's line). Wrong where a line end has not come yet."""
import sys


def main():
    out = sys.stdout
    out.write("Hello World!\n\n" + "Message loop!\n" * 11 + "\n\nINPUT NAME:\n")
    out.flush()
    words = []
    line = sys.stdin.readline()
    while line and not line.split():
        line = sys.stdin.readline()
    words = line.split()
    name = words[0] if words else ""
    out.write("Hello " + name + "\n\n\nINPUT LOOP COUNT:\n")
    out.flush()
    rest = words[1:]
    while not rest and line:
        line = sys.stdin.readline()
        rest = line.split()
    digits = rest[0] if rest else ""
    try:
        count = int(digits)
    except ValueError:
        count = 0
    out.write("INPUT SUCCESS! LOOP COUNT IS %d\n" % count if count > 0
              else "SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!\n")
    out.write("\n\n")
    for x in range(31):
        out.write(("FIZZ AND BUZZ! " if x % 15 == 0 else "FIZZ! " if x % 3 == 0
                   else "BUZZ! " if x % 5 == 0 else "") + "%d\n" % x)
    out.write("WORKSHEET COMPLETE!\n\n")
    out.flush()


if __name__ == "__main__":
    main()
