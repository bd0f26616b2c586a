// worksheet: a fixed run of small console exercises on standard input and output.
#include <iostream>
#include <string>

int main()
{
    // Only the C++ streams are used, so they need not stay in step with C stdio.
    // Unsynced, they get buffers of their own and read a long name in blocks
    // rather than a byte at a time.
    std::ios::sync_with_stdio(false);

    std::cout << "Hello World!\n\n";

    for (int i = 0; i <= 10; ++i) { // eleven lines, for 0 to 10
        std::cout << "Message loop!\n";
    }
    std::cout << "\n\n";

    // std::cin is tied to std::cout: each prompt is flushed before a read waits.
    std::string name;
    std::cout << "INPUT NAME:\n";
    std::cin >> name;
    std::cout << "Hello " << name << "\n\n\n" << std::flush;

    // What the name read left unread is where this read starts. A failed read
    // leaves 0, or the nearest int limit when the number is out of range.
    int repeats = 0;
    std::cout << "INPUT LOOP COUNT:\n";
    std::cin >> repeats;
    if (repeats > 0) {
        std::cout << "INPUT SUCCESS! LOOP COUNT IS " << repeats << '\n';
    } else {
        std::cout << "SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!\n";
    }
    std::cout << "\n\n";

    for (int x = 0; x <= 30; ++x) {
        if (x % 3 == 0 && x % 5 == 0) {
            std::cout << "FIZZ AND BUZZ! " << x << '\n';
        } else if (x % 3 == 0) {
            std::cout << "FIZZ! " << x << '\n';
        } else if (x % 5 == 0) {
            std::cout << "BUZZ! " << x << '\n';
        } else {
            std::cout << x << '\n';
        }
    }

    std::cout << "WORKSHEET COMPLETE!\n\n";
    return 0; // write errors are deliberately not looked at
}
