#pragma once

#include "platform/Messages.h"

#include <memory>

class QMessageBox;
class QWidget;

// Real message boxes for the windowed program.

// The box for a request, not yet shown: icon from the kind, buttons from the set,
// the application title as window title, the text as plain text.
std::unique_ptr<QMessageBox> CreateMessageBox(const TMessageRequest &request, QWidget *parent = nullptr);

// Shows the box modally over the active window and returns mrYes, mrNo, mrOk or mrCancel.
int ShowMessageBox(const TMessageRequest &request);

// Makes ShowMessageBox the responder of the message seam.
void InstallMessageBoxResponder();
