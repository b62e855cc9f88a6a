// The Config popup's commands: Easy mode, the language, the clock, the
// length unit, the storage device, markers and zoom with a loaded trace, the
// printer, the power-on setting, the user keys, the remote interface, the
// serial ports, the bus address, the network and the modem. Each sets its
// help topic first, so that a dialog it opens keeps it.
#include "talvern/shell/app/mainframe.h"

#include "dravisk/model/devicesettings.h"
#include "dravisk/model/iohandle.h"
#include "dravisk/model/printersettings.h"
#include "talvern/dialogs/busaddrdia.h"
#include "talvern/dialogs/confdia.h"
#include "talvern/dialogs/serialdia.h"
#include "talvern/dialogs/timedatedia.h"
#include "talvern/display/paraminfodia.h"
#include "talvern/display/readoutpanes.h"
#include "talvern/display/traceviewdia.h"
#include "talvern/shell/menutable.h"
#include "talvern/shell/okbox.h"
#include "talvern/shell/app/otdrapp.h"
#include "talvern/shell/phrases.h"
#include "talvern/shell/popupmenuops.h"
#include "talvern/shell/popupmenus.h"
#include "talvern/shell/shelltext.h"
#include "talvern/shell/skeypanel.h"

#include <QApplication>
#include <QFont>

namespace {

// The help topics are named by subject and not by command, so some serve several: the bus topic
// covers the QMIB choice and the bus address, the serial topic both port dialogs and the choice of
// serial port B.
constexpr uint32_t kHelpEasyMode = 1000000047;
constexpr uint32_t kHelpLanguage = 1000000117;
constexpr uint32_t kHelpDateTime = 1000000118;
constexpr uint32_t kHelpLengthUnit = 1000000119;
constexpr uint32_t kHelpStorage = 1000000109;
constexpr uint32_t kHelpPrinterDevice = 1000000114;
constexpr uint32_t kHelpPowerOnSetting = 1000000042;
constexpr uint32_t kHelpUserKeys = 1000000043;
constexpr uint32_t kHelpBus = 1000000127;
constexpr uint32_t kHelpSerial = 1000000128;
constexpr uint32_t kHelpNetwork = 1000000335;

constexpr char kExternalPrinterName[] = "QM-TONERIX";
// The Chinese phrases need a font with their glyphs; the instrument ships one.
constexpr char kChineseFontFamily[] = "WenQuanYi Micro Hei";

CShellApp* App()
{
    return GetShellApp();
}

// Finds a language by the code the settings use, null if the list has none. The pointer leads into
// the list of Languages(), so that list has to outlive this call.
const menu108::Language* LanguageOfCode(int32_t code)
{
    for (const menu108::Language& l : menu108::Languages())
        if (l.code == code)
            return &l;
    return nullptr;
}

// The same search by menu command id, for the language items that all arrive at OnLanguage.
const menu108::Language* LanguageOfCommand(uint32_t id)
{
    for (const menu108::Language& l : menu108::Languages())
        if (l.id == id)
            return &l;
    return nullptr;
}

}  // namespace

// The application's font for a language: the Chinese font first for
// Chinese, the program's own font otherwise.
void ApplyLanguageFont(int32_t code)
{
    // Taken once, on the first call, before this function has set any font. Every later font
    // starts from it, so going from Chinese to German drops the Chinese family again instead of
    // building on it.
    static const QFont original = QApplication::font();
    QFont font = original;
    if (code == LANG_CHINESE) {
        QStringList families = original.families();
        // Put in front, the Chinese family is tried first, and the program's own families remain
        // as fallbacks.
        families.prepend(QString::fromLatin1(kChineseFontFamily));
        font.setFamilies(families);
    }
    // Setting an application font makes the widgets update, so an unchanged one is not set again.
    if (font != QApplication::font())
        QApplication::setFont(font);
}

void CMainFrame::OnEnableEasyMode()
{
    SetHelp(kHelpEasyMode);
    m_pSKeyPanel->SetUserKeyPage(0);
    // The user-mode event this signals puts the Easy-mode keys up.
    CDeviceSettings().SetUserMode(USER_MODE_EASY);
}

// Ten menu items share this handler, and m_CurrentCommand tells which was chosen. An id that is
// not in the language list changes nothing.
void CMainFrame::OnLanguage()
{
    if (const menu108::Language* l = LanguageOfCommand(m_CurrentCommand))
        SwitchLanguage(l->code);
}

// Checks the code and the application before it changes anything, so a false result leaves the old
// language fully in place. The new phrases and font are loaded first, because the key labels,
// menus and other texts are renewed after them.
bool CMainFrame::SwitchLanguage(int32_t code)
{
    const menu108::Language* language = LanguageOfCode(code);
    COtdrApp* app = GetOtdrApp();
    if (!language || !app)
        return false;
    SetHelp(kHelpLanguage);
    const auto lang = static_cast<otdr_language>(code);
    // The setter signals nothing: the screen is relabelled here.
    CDeviceSettings().SetLanguage(lang);
    LoadPhrases(language->letters, "TALVERN", "", "phrasesc.lng");
    app->m_ChineseLanguageLoaded = code == LANG_CHINESE ? 1 : 0;
    ApplyLanguageFont(code);
    m_pSKeyPanel->SetLabels(1);
    app->TranslateMenus(108);
    UpdateLanguageTexts();
    app->m_DevIniData.StoreUserDefinedLanguage(lang);
    return true;
}

void CMainFrame::OnDateTime()
{
    SetHelp(kHelpDateTime);
    PushTimeDateDialog();
}

void CMainFrame::OnUnitMeter()
{
    SetHelp(kHelpLengthUnit);
    CDeviceSettings().SetLengthUnit(LU_KM);
}

void CMainFrame::OnUnitFeet()
{
    SetHelp(kHelpLengthUnit);
    CDeviceSettings().SetLengthUnit(LU_KFT);
}

void CMainFrame::OnUnitMiles()
{
    SetHelp(kHelpLengthUnit);
    CDeviceSettings().SetLengthUnit(LU_MI);
}

// Brings the display in line with a unit. The three unit commands only write the device setting
// and do not call this; it is reached through COtdrApp::SetLengthUnit. The unit name is set before
// the read-outs and panes are refreshed.
void CMainFrame::SetLengthUnit(int32_t unit)
{
    if (CShellApp* app = App())
        app->GetPopupMenus().CheckLengthUnit(unit);
    SetLengthUnitName(static_cast<unsigned>(unit));
    m_pABReadOut->OnLengthUnitChanged();
    m_pTraceView->SelectZoomWindow(0);
    m_pParamInfo->UpdateAll(0);
}

void CMainFrame::OnStorageHardDisk()
{
    SetHelp(kHelpStorage);
    CioHandle().SetCurrentStorage(STORAGE_HARDDISK);
}

void CMainFrame::OnStorageFloppy()
{
    SetHelp(kHelpStorage);
    CioHandle().SetCurrentStorage(STORAGE_FLOPPY);
}

void CMainFrame::OnLoadMarkerZoom()
{
    COtdrApp* app = GetOtdrApp();
    if (!app)
        return;
    // The item is a toggle: a stored 0 becomes 1, and any other value becomes 0. The same result
    // goes to the stored settings and to the check mark, which keeps the two equal.
    const int on = app->m_DevIniData.GetLoadZoom() ? 0 : 1;
    app->m_DevIniData.StoreLoadZoom(on);
    app->PopupMenus().CheckLoadZoom(on);
}

void CMainFrame::OnInternalPrinter() { SetPrinterDevice(1); }
void CMainFrame::OnExternalPrinter() { SetPrinterDevice(2); }

// Kind 1 is the internal printer and 2 the external one; any value but 2 selects the internal
// name. The name is set even without an application, while the check mark and the storing need
// one.
void CMainFrame::SetPrinterDevice(int32_t kind)
{
    SetHelp(kHelpPrinterDevice);
    CShellApp* app = App();
    if (app)
        app->GetPopupMenus().CheckPrintDevice(kind);
    CPrinterSettings().SetPrinterName(kind == 2 ? kExternalPrinterName : kInternalPrinterName);
    if (app)
        app->m_DevIniData.StorePrinterSettings(nullptr, nullptr);
}

void CMainFrame::OnSetupExternalPrinter()
{
    SetHelp(0);
    if (CShellApp* app = App())
        app->OpenPrinterSetup();
}

void CMainFrame::OnPowerOnSetting()
{
    SetHelp(kHelpPowerOnSetting);
    if (CShellApp* app = App())
        app->OpenPowerOnSettingDialog();
}

// Assigning and unassigning open the same dialog; the argument, 1 here and 0 below, tells them
// apart.
void CMainFrame::OnAssignUserKeys()
{
    SetHelp(kHelpUserKeys);
    if (CShellApp* app = App())
        app->OpenUserKeyDialog(1);
}

void CMainFrame::OnUnassignUserKeys()
{
    SetHelp(kHelpUserKeys);
    if (CShellApp* app = App())
        app->OpenUserKeyDialog(0);
}

void CMainFrame::OnRemoteQMIB()
{
    SetHelp(kHelpBus);
    SetRemoteInterface(NETW_QMIB);
}

void CMainFrame::OnRemoteSerialB()
{
    SetHelp(kHelpSerial);
    SetRemoteInterface(NETW_SERIAL_B);
}

// The interface is switched in any case. The check mark and the stored choice follow only if the
// application exists.
void CMainFrame::SetRemoteInterface(netw_state state)
{
    CioHandle().SetNetwStatus(state);
    if (COtdrApp* app = GetOtdrApp()) {
        app->PopupMenus().CheckRemoteInterface(state);
        app->m_DevIniData.StoreRemoteControlInterface(state);
    }
}

// The ports are numbered from 0, so A is 0 and B is 1.
void CMainFrame::OnSerialASettings()
{
    SetHelp(kHelpSerial);
    PushRS232Dialog(0);
}

void CMainFrame::OnSerialBSettings()
{
    SetHelp(kHelpSerial);
    PushRS232Dialog(1);
}

void CMainFrame::OnBusAddress()
{
    SetHelp(kHelpBus);
    // A probe that has been set takes the place of the real mouse check; it is tested first, as it
    // may be empty.
    PushBusAddressDialog(m_MousePresentProbe ? m_MousePresentProbe() : MousePresent());
}

void CMainFrame::OnLanSettings()
{
    SetHelp(kHelpNetwork);
    PushQuestion(new CNetworkWarningConfDia);
}

void CMainFrame::OnModemSetup()
{
    SetHelp(0);
    ShowOkBox(QStringLiteral("Modem Setup"), QStringLiteral("OTDR"));
}

// Passes the unit on to the frame, and does nothing while there is no frame.
void COtdrApp::SetLengthUnit(int32_t unit)
{
    if (CMainFrame* frame = GetMainFrame())
        frame->SetLengthUnit(unit);
}
