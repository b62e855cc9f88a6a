// The user interface's boxes with one OK button: every such box of TALVERN
// goes through ShowOkBox, modal over the main window, with the exclamation
// icon.
//
// Tests answer the boxes instead of a user: with an answerer set, the box is
// not shown and the answerer gets its text and caption.
#pragma once

#include <QString>

#include <functional>

// Shows the box and returns when it is closed; inside the box's loop the
// data-model events wait (CModalScope).
void ShowOkBox(const QString& text, const QString& caption);

using OkBoxAnswerer = std::function<void(const QString& text, const QString& caption)>;
// The answerer in place of the box (empty: the box is shown again); returns
// the previous one.
OkBoxAnswerer SetOkBoxAnswerer(OkBoxAnswerer answerer);
