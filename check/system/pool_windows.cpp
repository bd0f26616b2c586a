// The pool of workers on Windows: none yet. A class grades as many
// submissions at once as it has cores, and each check makes its share of the
// cores' runs at once, as its --jobs says.
#include "system/pool.h"

std::string open_pool(const std::string& /*folder*/, unsigned /*tokens*/)
{
    return "";
}

void close_pool() { }

void join_pool() { }

bool pooled()
{
    return false;
}

bool take_token(const std::function<bool()>& /*wanted*/)
{
    return true;
}

void give_token() { }

unsigned long long available_memory()
{
    return 0;
}
