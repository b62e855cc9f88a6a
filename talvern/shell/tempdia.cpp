#include "talvern/shell/tempdia.h"

#include "talvern/shell/dialogtemplate.h"
#include "talvern/shell/shellapp.h"

namespace {

QWidget* MainWindow()
{
    CShellApp* app = GetShellApp();
    return app ? app->m_pMainWnd : nullptr;
}

}  // namespace

CTempDia::CTempDia(uint16_t templateId) : QDialog(MainWindow()), m_nIDTemplate(templateId)
{
    setModal(false);
    const QRect place = DialogTemplateRect(templateId);
    if (!place.isNull()) {
        QWidget* main = parentWidget();
        move(main ? main->mapToGlobal(place.topLeft()) : place.topLeft());
        resize(place.size());
    }
    show();
}

CTempDia::~CTempDia() = default;

void CTempDia::OnOK() {}
void CTempDia::OnCancel() {}
