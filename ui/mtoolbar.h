// Toolbar control ("ToolbarWindow32") with bitmaps, buttons and tooltips from
// the program's resources. Tables are ended by an entry of -1.
#pragma once
#include <windows.h>

#include <commctrl.h>

#include "ui/mwindow.h"

class MTOOLBAR : public MWINDOW {
public:
    // One tooltip: the button's command id and its string resource.
    struct TipEntry {
        int commandId;
        unsigned stringId;
    };

    MTOOLBAR() { className = "ToolbarWindow32"; }

    // Image size width x height, then each bitmap resource of bitmapIds (ended
    // by -1) as one image. Nothing without a toolbar or a list.
    void addBitmaps(int imageWidth, int imageHeight, const int* bitmapIds);
    // Image size width x height, then bitmap resource bitmapId as a strip of
    // count images side by side.
    void addStrip(int imageWidth, int imageHeight, int bitmapId, int count);
    // Button size width x height, then each record of buttons (ended by a record
    // with idCommand -1). With stringIds (one per record) a button's text is its
    // string resource, at most 30 characters; id 0 = no text.
    void addButtons(int buttonWidth, int buttonHeight, const TBBUTTON* buttons,
                    const unsigned* stringIds);
    // Gives each command of the table (ended by -1) the tip text of its string
    // resource: updates the toolbar's tool for the command, or adds one over
    // the button's rectangle.
    void setTooltips(const TipEntry* table);
    // Lets the toolbar size itself to its buttons; the height of its window.
    int barHeight();
    void checkButton(int commandId, bool checked);

    static constexpr size_t kButtonTextChars = 30;
};
