/*
 * All six soft keys end in a refusal that only beeps; the selection pointer is stored at
 * construction and not followed here, so the selection keeps its value.
 */
#include "talvern/shell/paramskeys.h"

#include "talvern/shell/shellapp.h"

#include <QApplication>

IMPLEMENT_DYNAMIC(CParamSKeyHandler, CSKeyHandler)

CParamSKeyHandler::CParamSKeyHandler(int32_t* selection) : m_pSelection(selection)
{
    m_LabelPage = kLabelPage;
}

void CParamSKeyHandler::Refuse()
{
    // Without a shell application, Qt's own beep sounds instead.
    if (CShellApp* app = GetShellApp())
        app->Beep(800, 500);
    else
        QApplication::beep();
}

void CParamSKeyHandler::OnSoftKey1() { Refuse(); }
void CParamSKeyHandler::OnSoftKey2() { Refuse(); }
void CParamSKeyHandler::OnSoftKey3() { Refuse(); }
void CParamSKeyHandler::OnSoftKey4() { Refuse(); }
void CParamSKeyHandler::OnSoftKey5() { Refuse(); }
void CParamSKeyHandler::OnSoftKey6() { Refuse(); }
