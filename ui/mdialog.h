// Dialog objects: a modal or modeless dialog from the dialog template
// templateId. Joined to its dialog like a window (ui::creating, first
// message), but the pointer lives in the dialog's user data word and the
// messages reach handleDialogMessage (true = handled).
#pragma once
#include "ui/mwindow.h"

class MDIALOG : public MWINDOW {
public:
    MDIALOG() = default;
    // Destroys a dialog still open while the object is still an MDIALOG, so
    // its last messages reach handleDialogMessage.
    ~MDIALOG();

    LRESULT defaultMessage(const MMSG& msg) override;
    // A modeless dialog under parent; its handle is kept in hwnd.
    bool create(HWND parent) override;
    // A message of the dialog's own procedure; true when it was handled.
    virtual bool handleDialogMessage(const MMSG& msg);

    // Runs the dialog modally under owner; returns the code it was ended with
    // (EndDialog), or the platform's failure value (-1 or 0).
    INT_PTR runModal(HWND owner);

    uint16_t templateId = 0;
};

namespace ui {

// Dialog procedure given to the platform: joins the dialog to ui::creating on
// its first message, then hands over to dialogProc.
INT_PTR CALLBACK startDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Routes a message to the object kept in the dialog's user data word.
INT_PTR CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace ui
