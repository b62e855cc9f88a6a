#pragma once
// The box OTDRMessage shows: its text and caption, one OK button and the
// exclamation icon, without an owner window and in front of the others.
#include <QMessageBox>
#include <QString>
#include <memory>

namespace msgbox {

std::unique_ptr<QMessageBox> MakeBox(const QString& text, const QString& caption);

}  // namespace msgbox
