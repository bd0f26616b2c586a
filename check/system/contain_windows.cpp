// Containment on Windows: the settings of every run, the report put in place
// whole. The runner keeps each run in a job object of its own.
#include "system/contain.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <windows.h>

namespace fs = std::filesystem;

Containment& containment()
{
    static Containment c;
    return c;
}

const std::vector<const char*> passed_variables{"PATH", "HOME", "JAVA_HOME", "CLASSPATH",
    "PYTHONPATH", "VIRTUAL_ENV", "PYENV_ROOT", "PYENV_VERSION", "NODE_PATH", "GOPATH", "GOROOT",
    "SYSTEMROOT", "WINDIR", "COMSPEC", "PATHEXT", "USERPROFILE", "APPDATA", "LOCALAPPDATA",
    "PROGRAMDATA"};

std::string contain_checker()
{
    return "";
}

void on_stop(void (* /*then*/)()) { } // a console's Ctrl-C ends the checker at once here

bool sandbox_available(const std::vector<std::string>& /*checked*/, std::string& why)
{
    why = "there are no namespaces on Windows";
    return false;
}

std::string own_wine(const std::string& /*loader*/, const std::string& /*server_on_path*/)
{
    return ""; // a Windows program runs as it is here
}

void prepare_filter(const std::vector<std::string>& /*checked*/, const std::string& /*own_build*/)
{
    // no system-call filter on Windows: each run's job object bounds it
}

std::string isolation()
{
    return "each run in a job object of its own";
}
