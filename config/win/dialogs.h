// The program's two small dialogs: ABOUT and CONNECT (the transfer's port).
#pragma once
#include <string>
#include <vector>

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
    // The machine's serial ports as the system lists them (the registry's
    // HARDWARE\DEVICEMAP\SERIALCOMM); COM1 to COM4 when it lists none.
    static std::vector<std::string> machinePorts();
};
