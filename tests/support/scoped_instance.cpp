/*
 * Makes a new instance name and temporary root, points OTDR_INSTANCE, OTDR_ROOT and the current
 * folder at them, and puts the old ones back in the destructor. A flag beside each saved variable
 * lets one that was unset become unset again. Environment and current folder belong to the whole
 * process, so nested objects must end in reverse order.
 */
#include "tests/support/scoped_instance.h"

#include "platform/os/instance.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace testsupport {

void RemoveInstanceObjects(const std::string& instance)
{
    if (auto folder = os::InstanceFolderOf(instance)) {
        std::error_code ec;
        std::filesystem::remove_all(*folder, ec);
    }
}

ScopedInstance::ScopedInstance()
{
    static int counter = 0;
    if (const char* n = std::getenv("OTDR_INSTANCE")) {
        hadName_ = true;
        oldName_ = n;
    }
    if (const char* r = std::getenv("OTDR_ROOT")) {
        hadRoot_ = true;
        oldRoot_ = r;
    }
    oldFolder_ = std::filesystem::current_path().string();
    // With OTDR_INSTANCE=test41 in process 41, the first object is named test41-scoped41-1; the
    // counter keeps later ones distinct.
    name_ = (hadName_ ? oldName_ : std::string("test")) + "-scoped" + std::to_string(getpid()) + "-" +
            std::to_string(++counter);
    std::string templ = (hadRoot_ ? oldRoot_ : std::filesystem::temp_directory_path().string()) + "/scoped-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) {
        perror("mkdtemp");
        std::abort();
    }
    root_ = templ;
    setenv("OTDR_INSTANCE", name_.c_str(), 1);
    setenv("OTDR_ROOT", root_.c_str(), 1);
    std::filesystem::current_path(root_);
}

ScopedInstance::~ScopedInstance()
{
    std::error_code ec;
    std::filesystem::current_path(oldFolder_, ec);
    if (hadName_)
        setenv("OTDR_INSTANCE", oldName_.c_str(), 1);
    else
        unsetenv("OTDR_INSTANCE");
    if (hadRoot_)
        setenv("OTDR_ROOT", oldRoot_.c_str(), 1);
    else
        unsetenv("OTDR_ROOT");
    RemoveInstanceObjects(name_);
}

}  // namespace testsupport
