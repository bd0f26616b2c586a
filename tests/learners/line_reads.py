"""A beginner's worksheet in Python that reads each answer as a line of its own: the name's
whole, and the count from the one line after it."""
import re
import sys

print("Hello World!\n")
for i in range(11):
    print("Message loop!")
print("\n")
print("INPUT NAME:", flush=True)
name = sys.stdin.readline().rstrip("\n")
print("Hello " + name + "\n\n")
print("INPUT LOOP COUNT:", flush=True)
digits = re.match(r"[ \t\n\v\f\r]*([+-]?[0-9]+)", sys.stdin.readline())
repeats = max(-2**31, min(2**31 - 1, int(digits.group(1)))) if digits else 0
if repeats > 0:
    print("INPUT SUCCESS! LOOP COUNT IS " + str(repeats))
else:
    print("SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!")
print("\n")
for x in range(31):
    if x % 15 == 0:
        print("FIZZ AND BUZZ! " + str(x))
    elif x % 3 == 0:
        print("FIZZ! " + str(x))
    elif x % 5 == 0:
        print("BUZZ! " + str(x))
    else:
        print(x)
print("WORKSHEET COMPLETE!\n")
