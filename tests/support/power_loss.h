// A disk that loses, at a crash, what was not flushed: installed as the file
// layer's seam, it records every change the program makes (writes, cuts,
// flushes, names made, removed and renamed) and then, at the crash point,
// refuses every further change, as a dead process would. The states the disk
// may be found in after the power came back are then made real one by one:
// for each file, the writes not yet flushed (write-through writes are flushed
// as they return) are kept in any prefix, the first one dropped possibly
// kept in part (torn); names made, removed or renamed since the last flush of
// their folder likewise, in any prefix.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file.h"

namespace tgtest {

class PowerLossDisk : public plat::FileSeam {
public:
    PowerLossDisk() = default;
    ~PowerLossDisk() override;
    PowerLossDisk(const PowerLossDisk&) = delete;
    PowerLossDisk& operator=(const PowerLossDisk&) = delete;

    // Installs the seam and starts recording: files as they stand now are on
    // the disk. The change numbered crashAt (from 0) is the crash, or none
    // for -1.
    void start(int64_t crashAt);
    // Removes the seam (the recording stays, for variants()).
    void stop();
    int64_t changes() const { return changes_; }
    bool crashed() const { return crashed_; }

    // After stop(): how many disk states there are to try (at most `limit`,
    // spread over all of them), and making state k real on the disk.
    size_t variants(size_t limit = 256);
    void materialize(size_t k);

    bool onOpen(const char* path, const plat::FileOptions& options) override;
    size_t onWrite(const plat::File& file, uint64_t offset, const void* data,
                   size_t count) override;
    bool onSetEnd(const plat::File& file, uint64_t size) override;
    bool onFlush(const plat::File& file) override;
    bool onRemove(const char* path) override;
    bool onRename(const char* from, const char* to) override;
    bool onFlushFolder(const char* path) override;
    bool simulatesFlushes() const override { return true; }

private:
    struct Op {
        bool cut = false;
        bool durable = false;
        uint64_t offset = 0;
        std::string data;
    };
    struct Inode {
        std::string base; // on the disk
        std::vector<Op> ops;
    };
    struct NameOp {
        enum Kind { Make, Remove, Rename } kind;
        std::string from, to;
        int inode = -1;
    };
    // A change point: false once crashed (this change is the crash or after it).
    bool change();
    static std::string key(const char* path);
    int inodeOf(const std::string& path, bool mayRegister);
    std::string contentOf(const Inode& inode, size_t keep, bool torn) const;
    size_t loose(const Inode& inode) const;

    // The file layer may call from several threads (a flush on a helper).
    std::recursive_mutex mutex_;
    bool installed_ = false;
    bool crashed_ = false;
    int64_t crashAt_ = -1;
    int64_t changes_ = 0;
    std::vector<Inode> inodes_;
    std::map<std::string, int> durableNames_, names_;
    std::vector<NameOp> nameOps_; // since the last folder flush
    std::vector<std::string> known_;
    std::vector<size_t> pick_; // variant index -> mixed-radix number
    std::vector<size_t> radix_;
};

} // namespace tgtest
