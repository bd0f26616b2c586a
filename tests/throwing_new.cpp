// Linked into the program by the asan preset (WORKSHEET_THROWING_NEW):
// AddressSanitizer's own operator new ends the program when an allocation
// fails, even with allocator_may_return_null=1, where the standard one throws
// std::bad_alloc. This one allocates with malloc, which AddressSanitizer
// still watches, and throws as the standard one does, so that the program's
// way through storage running out can be checked under it.
#include <cstdlib>
#include <new>

void* operator new(std::size_t size)
{
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t /*size*/) noexcept
{
    std::free(p);
}
