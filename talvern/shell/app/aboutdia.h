// The About box: the instrument's name, the program revision, the serial
// number, the module's DSP software revision and the module number.
//
// Its construction also serves a service floppy: when "A:\SERVICE.QM" can be
// read, the command word of its first line is carried out, or the first
// program "A:\*.EXE" on the floppy is run once its box was confirmed (the
// program started directly, never through a shell, and waited for); the
// box then stays behind. Otherwise it comes to the front.
#pragma once

#include "talvern/shell/handlers.h"
#include "talvern/shell/tempdia.h"

#include <QString>

#include <cstdint>
#include <map>

class QLabel;

class CAboutDia : public CTempDia {
public:
    static constexpr uint16_t kTemplateId = 100;
    static constexpr int kOkItem = 1;
    static constexpr int kRevisionItem = 211;
    static constexpr int kModuleLabelItem = 213;
    static constexpr int kMainframeLabelItem = 214;
    static constexpr int kDspRevisionItem = 215;
    static constexpr int kSerialNumberItem = 216;
    static constexpr int kModuleNumberItem = 217;
    static constexpr int kNameItem = 282;
    static constexpr char kServiceFile[] = "A:\\SERVICE.QM";

    CAboutDia();
    ~CAboutDia() override;

    void OnOK() override;

    // The text of a static item; empty for another id.
    QString GetItemText(int item) const;
    // What the service floppy did: nothing (no file), a command word, a
    // program run, or a file that named neither.
    enum class Service { None, AddPrinter, ControlPanel, Explorer, Program, Nothing };
    Service GetService() const { return m_Service; }

private:
    QLabel* AddItem(int item, int x, int y, int width, const QString& text);
    void FillItems();
    Service RunServiceFloppy();

    std::map<int, QLabel*> m_items;
    Service m_Service = Service::None;
};

// The About box's knob: a turn only takes its message off the driver; a
// push does too, then closes the box through its OK.
class CAboutRPGHandler : public CRPGHandler {
    DECLARE_DYNAMIC(CAboutRPGHandler)
public:
    void Turn(int16_t steps) override;
    void Push() override;
};
