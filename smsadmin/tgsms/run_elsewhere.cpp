// `run` of the everyday tgsms. The transfer, the web administrator and the
// hooks live in tgsms-run, which alone links the web server's library (with
// the TLS and compression libraries it brings, whose loading costs a few
// milliseconds: more than listing 100,000 records) and the service manager's;
// every other command starts without them. The hand-over replaces this
// program in the same process, so a service manager that started tgsms sees
// the same main process, and its descriptors and signals carry over.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/process.h"
#include "platform/system.h"
#include "smsadmin/adm_settings.h"
#include "smsadmin/tgsms/commands.h"

int runElsewhere(int argc, char** argv, const ConsoleOptions& o) {
    const std::string self = plat::programPath();
    const std::string folder = self.substr(0, self.rfind('/') + 1);
    // Beside this program in a build tree; where the installed layout puts it.
    const std::string places[] = {folder + "tgsms-run", folder + TGSMS_RUN_FROM_BIN};
    std::vector<std::string> args{"tgsms"};
    // The settings this program's name gives, not tgsms-run's.
    if (!o.settingsGiven) {
        args.push_back("--settings");
        args.push_back(smsSettingsPath());
    }
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    std::fflush(nullptr);
    for (const std::string& path : places) {
        uint32_t error = 0;
        plat::replaceProgram(path, args, &error);
        if (plat::isMissing(error))
            continue;
        std::fprintf(stderr, "tgsms: cannot start %s: %s\n", path.c_str(),
                     plat::errorText(error).c_str());
        return 1;
    }
    std::fprintf(stderr, "tgsms: cannot find tgsms-run (neither %s nor %s is there)\n",
                 places[0].c_str(), places[1].c_str());
    return 1;
}
