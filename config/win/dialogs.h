// The program's two small dialogs: ABOUT and CONNECT (the transfer's port).
#pragma once
#include "ui/mdialog.h"

class ABOUT : public MDIALOG {
public:
    ABOUT();
    bool handleDialogMessage(const MMSG& msg) override;
};

class CONNECT : public MDIALOG {
public:
    CONNECT();
    bool handleDialogMessage(const MMSG& msg) override;
    static constexpr size_t kPortChars = 7;
};
