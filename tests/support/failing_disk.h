// A disk that fails: installed as the file layer's seam, it fails the n-th
// change the program makes (a write, a cut, a flush, an open for writing, a
// removal, a rename) and, when sticky, every change after it; a failing
// write first transfers `partial` bytes. Unlike a crash the program goes on
// and sees the failures.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "platform/file.h"

namespace tgtest {

class FailingDisk : public plat::FileSeam {
public:
    ~FailingDisk() override { disarm(); }
    // failAt 0: nothing fails (the changes are only counted). onlyPath: fail
    // only changes of the file with this path (sticky for it).
    void arm(int failAt, bool sticky = false, size_t partial = 0, std::string onlyPath = {}) {
        changes_ = 0;
        failAt_ = failAt;
        sticky_ = sticky;
        partial_ = partial;
        onlyPath_ = std::move(onlyPath);
        failed_ = false;
        log_.clear();
        plat::setFileSeam(this);
    }
    void disarm() { plat::setFileSeam(nullptr); }
    int changes() const { return changes_; }
    bool failed() const { return failed_; }
    // Every change since arm(), as "write PATH", "flush PATH", ...
    const std::vector<std::string>& log() const { return log_; }

    bool onOpen(const char* path, const plat::FileOptions& options) override {
        return !options.write || pass("open", path);
    }
    size_t onWrite(const plat::File& file, uint64_t, const void*, size_t count) override {
        return pass("write", file.path()) ? count : (partial_ < count ? partial_ : 0);
    }
    bool onSetEnd(const plat::File& file, uint64_t) override { return pass("cut", file.path()); }
    bool onFlush(const plat::File& file) override { return pass("flush", file.path()); }
    bool onRemove(const char* path) override { return pass("remove", path); }
    bool onRename(const char* from, const char*) override { return pass("rename", from); }
    bool onFlushFolder(const char* path) override { return pass("flush folder", path); }

private:
    bool pass(const char* what, const std::string& path) {
        log_.push_back(std::string(what) + " " + path);
        ++changes_;
        if (!onlyPath_.empty()) {
            if (path != onlyPath_)
                return true;
            failed_ = true;
            return false;
        }
        if (failAt_ == 0 || changes_ < failAt_ || (!sticky_ && changes_ > failAt_))
            return true;
        failed_ = true;
        return false;
    }

    int changes_ = 0;
    int failAt_ = 0;
    bool sticky_ = false;
    size_t partial_ = 0;
    std::string onlyPath_;
    bool failed_ = false;
    std::vector<std::string> log_;
};

} // namespace tgtest
