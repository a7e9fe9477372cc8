// The configuration program's document: the record's defaults, and the
// record moved between the current page, memory and the file.
// User-interface thread only.
#pragma once
#include "ui/mdoc.h"

class PAGEHOST;

class TGDOC : public MDOC {
public:
    explicit TGDOC(PAGEHOST& host) : host_(host) {}
    bool resetRecord() override;
    bool writeRecord() override;
    bool readRecord() override;

private:
    PAGEHOST& host_;
};
