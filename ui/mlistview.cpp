/*
 * Adopts an existing list-view control and copies its present state into the object.
 */
#include "ui/mlistview.h"

void MLISTVIEW::attach(HWND control) {
    hwnd = control;
    if (control == nullptr)
        return;
    storeRect();
    enabled = IsWindowEnabled(control) != 0;
    visible = IsWindowVisible(control) != 0;
}
