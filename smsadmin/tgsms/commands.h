// The commands of tgsms on the administrator core; each returns the exit
// status (0 done, 1 the store, file or link failed, 2 bad arguments, 3 a
// lost link did not come back in time).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "smsadmin/http/services_options.h"

struct ConsoleOptions {
    std::string settingsPath;
    bool settingsGiven = false;
    bool quote = false;
    bool splitTime = false;
    bool utf8 = false; // save/export: UTF-8 instead of the window program's cp1250
    bool haveIndexes = false;
    std::vector<uint32_t> indexes;
    bool untilIdle = false;
    int mode = -1; // -1: the settings' mode, else LINK_*
    std::string port;
    std::string host;
    uint32_t tcpPort = 0;
    bool haveTcpPort = false;
    uint32_t idleMs = 5000;
    // --until-idle: how long a lost direct link may stay down.
    uint32_t linkTimeoutMs = 30000;
    bool haveLinkTimeout = false;
    // run: the web administrator and the hooks.
    smshttp::ServiceOptions services;
};

int cmdQueue(const std::string& numbers, const std::string& text);
int cmdList(bool sent);
int cmdDelete(bool sent, const std::string& which);
int cmdSave(bool sent, const std::string& file, const ConsoleOptions& o, bool exportLines);
int cmdLoad(const std::string& file);
int cmdRun(const ConsoleOptions& o);
// The everyday tgsms: `run` replaced by tgsms-run with the same arguments
// (and the settings this program would use); returns only when that failed.
int runElsewhere(int argc, char** argv, const ConsoleOptions& o);
