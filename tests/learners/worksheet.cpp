// A learner's worksheet in C++: the two reads are the stream's own (`std::cin >>`),
// and std::cin flushes std::cout before each of them. Built once more with
// -DFAULT_GETLINE, which reads the name as a whole line.
#include <iostream>
#include <string>

int main()
{
    std::cout << "Hello World!\n\n";
    for (int i = 0; i <= 10; i++) {
        std::cout << "Message loop!\n";
    }
    std::cout << "\n\n";

    std::string name;
    std::cout << "INPUT NAME:\n";
#ifdef FAULT_GETLINE
    std::getline(std::cin >> std::ws, name);
#else
    std::cin >> name;
#endif
    std::cout << "Hello " << name << "\n\n\n" << std::flush;

    int repeats = 0;
    std::cout << "INPUT LOOP COUNT:\n";
    std::cin >> repeats;
    if (repeats > 0) {
        std::cout << "INPUT SUCCESS! LOOP COUNT IS " << repeats << "\n";
    } else {
        std::cout << "SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!\n";
    }
    std::cout << "\n\n";

    for (int x = 0; x <= 30; x++) {
        if (x % 15 == 0) {
            std::cout << "FIZZ AND BUZZ! " << x << "\n";
        } else if (x % 3 == 0) {
            std::cout << "FIZZ! " << x << "\n";
        } else if (x % 5 == 0) {
            std::cout << "BUZZ! " << x << "\n";
        } else {
            std::cout << x << "\n";
        }
    }
    std::cout << "WORKSHEET COMPLETE!\n\n";
}
