#pragma once
// A second instrument inside one test: a fresh OTDR_INSTANCE name and a fresh
// OTDR_ROOT folder (below the test's own), with the current folder moved into
// it. The destructor puts the test's instance, root and folder back and
// removes the scoped instance's named objects. Children started meanwhile
// inherit the scoped instance; their Children object ends them.
#include <string>

namespace testsupport {

class ScopedInstance {
public:
    ScopedInstance();
    ~ScopedInstance();
    ScopedInstance(const ScopedInstance&) = delete;
    ScopedInstance& operator=(const ScopedInstance&) = delete;

    const std::string& Name() const { return name_; }
    const std::string& Root() const { return root_; }

private:
    std::string name_, root_;
    std::string oldName_, oldRoot_, oldFolder_;
    bool hadName_ = false, hadRoot_ = false;
};

// Removes the named objects of an instance (its folder); its processes must
// have ended.
void RemoveInstanceObjects(const std::string& instance);

}  // namespace testsupport
