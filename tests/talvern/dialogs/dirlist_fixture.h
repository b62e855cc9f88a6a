// A file dialog of the family over folders made in the test's data folder,
// on a shell with its dialog stack.
#pragma once

#include "dravisk/model/dataobject.h"
#include "dravisk/model/iohandle.h"
#include "platform/os/paths.h"
#include "shell_fixture.h"
#include "talvern/dialogs/dirlistdia.h"
#include "talvern/shell/handlers.h"

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace dirlisttest {

namespace fs = std::filesystem;

// A single-selection dialog as the file commands open one: the category
// folder of the current device, then the stored path listed.
class CTestListDia : public CDirListDia {
public:
    explicit CTestListDia(bool closeRow = false) : CDirListDia(182), closeRow_(closeRow)
    {
        CioHandle io;
        const storage_devices device = CurrentStorageDevice();
        SetCategoryFolder(device == STORAGE_HARDDISK ? HardDiskFolderOf(GetShellApp()->m_FileCategory) : "A:\\");
        char stored[256] = {};
        io.GetCurrentPath(stored, device);
        ListDirectory(stored);
    }
    void ListDirectory(std::string path) override
    {
        CDirListDia::ListDirectory(std::move(path));
        if (closeRow_)
            InsertRow(-1, GetPhrase(phrase::kDirListCloseRow).toStdString());
    }
    void OnFileChosen(const std::string& fullPath) override { chosen.push_back(fullPath); }
    using CDirListDia::StartInfoTimer;
    using CDirListDia::StopInfoTimer;
    void OnSelectionChanged() override { ++selectionChanges; }

    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        for (int i = 0; i < GetRowCount(); ++i)
            rows.push_back(GetRowText(i));
        return rows;
    }
    // Selects the row with this text and activates it.
    void Activate(const std::string& text)
    {
        for (int i = 0; i < GetRowCount(); ++i)
            if (GetRowText(i) == text) {
                SelectRow(i);
                ActivateSelection();
                return;
            }
        ADD_FAILURE() << "no row " << text;
    }

    std::vector<std::string> chosen;
    int selectionChanges = 0;

private:
    bool closeRow_;
};

using Rows = std::vector<std::string>;

// Each test lists folders of its own: a fresh drive root below the process's
// data folder, so that the tests of one process do not see each other's files.
class FreshRoot {
public:
    FreshRoot()
    {
        if (const char* r = std::getenv("OTDR_ROOT"))
            old_ = r;
        std::string templ = (old_.empty() ? fs::temp_directory_path().string() : old_) + "/root-XXXXXX";
        if (mkdtemp(templ.data()) != nullptr)
            setenv("OTDR_ROOT", templ.c_str(), 1);
    }
    ~FreshRoot()
    {
        if (old_.empty())
            unsetenv("OTDR_ROOT");
        else
            setenv("OTDR_ROOT", old_.c_str(), 1);
    }
    FreshRoot(const FreshRoot&) = delete;
    FreshRoot& operator=(const FreshRoot&) = delete;

private:
    std::string old_;
};

class DirListTest : public shelltest::ShellTest {
protected:
    void SetUp() override
    {
        fresh = std::make_unique<FreshRoot>();
        shelltest::ShellTest::SetUp();
        root = os::RootFolder();
        traces = root + "/C/QM6203/TRACES";
        fs::create_directories(traces);
        fs::create_directories(root + "/C/QM6203/CONFIG");
        CioHandle io;
        io.SetCurrentStorage(STORAGE_HARDDISK);
        io.SetCurrentPath("", STORAGE_HARDDISK);
        io.SetCurrentPath("", STORAGE_FLOPPY);
        CDataObject data;
        data.SetErrorNumber(0);
    }
    void TearDown() override
    {
        shell.m_DialogStack.PopToRoot();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        shelltest::ShellTest::TearDown();
        fresh.reset();
    }

    static void Touch(const std::string& path) { std::ofstream(path) << "x"; }
    static std::string StoredPath(storage_devices device)
    {
        CioHandle io;
        char buffer[256] = {};
        io.GetCurrentPath(buffer, device);
        return buffer;
    }
    static int LastError() { return CDataObject().GetErrorNumber(); }

    // Opens a dialog on top of the root context, as a file command does.
    CTestListDia* Open(bool closeRow = false)
    {
        if (shell.m_DialogStack.GetCount() == 0)
            shell.m_DialogStack.Push(main.get(), nullptr, nullptr, nullptr);  // the root context
        auto* dia = new CTestListDia(closeRow);
        shell.m_DialogStack.Push(dia, new CSKeyHandler, new CHKeyHandler, new CRPGHandler);
        return dia;
    }

    std::unique_ptr<FreshRoot> fresh;
    std::string root, traces;
};

}  // namespace dirlisttest
