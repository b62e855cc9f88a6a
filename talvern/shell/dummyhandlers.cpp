/*
 * Empty overrides that make these keys do nothing while the handlers are in use; a key method
 * without an override here keeps the base class's action, so switching off a further key takes
 * another empty body.
 */
#include "talvern/shell/dummyhandlers.h"

IMPLEMENT_DYNAMIC(CDummySKeyHandler, CSKeyHandler)
IMPLEMENT_DYNAMIC(CDummyHKeyHandler, CHKeyHandler)

void CDummySKeyHandler::OnSoftKey1() {}
void CDummySKeyHandler::OnSoftKey2() {}
void CDummySKeyHandler::OnSoftKey3() {}
void CDummySKeyHandler::OnSoftKey4() {}
void CDummySKeyHandler::OnSoftKey5() {}
void CDummySKeyHandler::OnSoftKey6() {}

void CDummyHKeyHandler::OnHorizontalIn() {}
void CDummyHKeyHandler::OnHorizontalOut() {}
void CDummyHKeyHandler::OnVerticalIn() {}
void CDummyHKeyHandler::OnVerticalOut() {}
void CDummyHKeyHandler::OnFullTrace() {}
void CDummyHKeyHandler::OnNextMarker() {}
void CDummyHKeyHandler::OnAroundMarker() {}
void CDummyHKeyHandler::OnRunStop() {}
void CDummyHKeyHandler::OnTraceEventView() {}
void CDummyHKeyHandler::OnPrint() {}
void CDummyHKeyHandler::OnAuto() {}
