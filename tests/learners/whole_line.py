"""A beginner's worksheet in Python that reads each answer as a whole line
(input()) and the count with int(): wrong for a name with more on its line, and
it ends with a traceback on a count that is not a number."""
print("Hello World!\n")
for i in range(11):
    print("Message loop!")
print("\n")
print("INPUT NAME:", flush=True)
name = input()
print("Hello " + name + "\n\n")
print("INPUT LOOP COUNT:", flush=True)
repeats = max(-2**31, min(2**31 - 1, int(input())))  # a 32-bit count, as the worksheet says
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
