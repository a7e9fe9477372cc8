/*
 * Models what a disk may hold after a power cut: as the file layer's seam it records changes to
 * contents and names, then rebuilds possible states from them. Each inode has durable base content
 * plus the operations since its last flush; names are kept apart, as a live map, a durable map and
 * the pending changes between them. A test calls start, runs the code until the chosen change
 * fails, calls stop so that files can be opened again, then asks variants for the number of states
 * and hands each index to materialize. The hooks lock mutex_, but these control calls do not, so
 * no other thread may be changing files meanwhile.
 */
#include "tests/support/power_loss.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace tgtest {

namespace fs = std::filesystem;

PowerLossDisk::~PowerLossDisk() {
    stop();
}

// crashAt counts from 0: 0 fails the very first change, and a negative value never crashes.
// Earlier records are dropped, so a file already present counts as durable when first touched.
void PowerLossDisk::start(int64_t crashAt) {
    crashAt_ = crashAt;
    crashed_ = false;
    changes_ = 0;
    inodes_.clear();
    durableNames_.clear();
    names_.clear();
    nameOps_.clear();
    known_.clear();
    pick_.clear();
    radix_.clear();
    plat::setFileSeam(this);
    installed_ = true;
}

// installed_ keeps a second call, such as the destructor's, from removing a seam that someone else
// has set since.
void PowerLossDisk::stop() {
    if (installed_)
        plat::setFileSeam(nullptr);
    installed_ = false;
}

// Gives "a" and "./a" the same map key. The normalising is purely textual; symbolic links are not
// resolved.
std::string PowerLossDisk::key(const char* path) {
    std::error_code ec;
    fs::path p = fs::absolute(path, ec);
    return (ec ? fs::path(path) : p).lexically_normal().string();
}

// With crashAt_ 2, changes 0 and 1 pass, the third fails and everything after it fails too.
// Callers hold mutex_.
bool PowerLossDisk::change() {
    if (crashed_)
        return false;
    if (changes_++ == crashAt_) {
        crashed_ = true;
        return false;
    }
    return true;
}

// The id is an index into inodes_, which only grows until the next start, so ids stay valid after
// a remove or rename. An existing regular file is registered on first touch with its present
// content and name as durable, so this must run before the change is made. Gives -1 for anything
// else.
int PowerLossDisk::inodeOf(const std::string& path, bool mayRegister) {
    auto it = names_.find(path);
    if (it != names_.end())
        return it->second;
    std::error_code ec;
    if (!mayRegister || !fs::is_regular_file(fs::symlink_status(path, ec)))
        return -1;
    std::ifstream in(path, std::ios::binary);
    Inode inode;
    inode.base.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    inodes_.push_back(std::move(inode));
    int id = static_cast<int>(inodes_.size() - 1);
    names_[path] = id;
    durableNames_[path] = id;
    known_.push_back(path);
    return id;
}

bool PowerLossDisk::onOpen(const char* path, const plat::FileOptions& options) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    if (crashed_)
        return false;
    const std::string k = key(path);
    const bool tracked = names_.count(k) != 0;
    std::error_code ec;
    const bool exists = tracked || fs::exists(fs::symlink_status(k, ec));
    // The old content must be captured before the open can truncate it, since a crash may bring it
    // back.
    if (!tracked && exists)
        inodeOf(k, true);
    if (options.disposition == plat::Disposition::CreateNew && exists)
        return true; // the open itself fails
    if (!exists) {
        if (options.disposition == plat::Disposition::OpenExisting)
            return true;
        if (!change())
            return false;
        inodes_.push_back(Inode{});
        int id = static_cast<int>(inodes_.size() - 1);
        names_[k] = id;
        known_.push_back(k);
        // The new name stays pending until a folder flush; a crash before that may leave no file
        // at all.
        nameOps_.push_back(NameOp{NameOp::Make, k, k, id});
        return true;
    }
    if (options.disposition == plat::Disposition::CreateAlways) {
        if (!change())
            return false;
        int id = inodeOf(k, true);
        if (id >= 0)
            inodes_[id].ops.push_back(Op{true, false, 0, {}});
    }
    return true;
}

size_t PowerLossDisk::onWrite(const plat::File& file, uint64_t offset, const void* data,
                              size_t count) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    // Must be read before change() advances the counter. The interrupted write is reported as
    // failed yet still recorded, so it may turn up missing, torn or whole.
    const bool atCrash = !crashed_ && changes_ == crashAt_;
    const bool ok = change();
    if (!ok && !atCrash)
        return 0;
    int id = inodeOf(key(file.path().c_str()), true);
    if (id >= 0 && count > 0) {
        Op op;
        op.offset = offset;
        op.data.assign(static_cast<const char*>(data), count);
        // A write-through write is on the disk when it returns; the one the
        // power cut interrupts is not.
        op.durable = ok && file.writeThrough();
        inodes_[id].ops.push_back(std::move(op));
    }
    return ok ? count : 0;
}

// Unlike a write, a cut interrupted by the crash is not recorded: it did not happen.
bool PowerLossDisk::onSetEnd(const plat::File& file, uint64_t size) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    if (!change())
        return false;
    int id = inodeOf(key(file.path().c_str()), true);
    if (id >= 0)
        inodes_[id].ops.push_back(Op{true, false, size, {}});
    return true;
}

namespace {

// For a cut, offset is the new size and the rest is ignored. A write past the end fills the gap
// with zeros: 3 bytes at offset 6 of a 4-byte file give 9 bytes, with 4 and 5 zero.
void applyOp(std::string* s, bool cut, uint64_t offset, const std::string& data, size_t bytes) {
    if (cut) {
        s->resize(static_cast<size_t>(offset));
        return;
    }
    if (s->size() < offset + bytes)
        s->resize(static_cast<size_t>(offset + bytes));
    s->replace(static_cast<size_t>(offset), bytes, data, 0, bytes);
}

} // namespace

// Makes the content durable but not the name, which needs onFlushFolder. A crash at the flush
// leaves all operations loose.
bool PowerLossDisk::onFlush(const plat::File& file) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    if (!change())
        return false;
    int id = inodeOf(key(file.path().c_str()), true);
    if (id >= 0) {
        Inode& inode = inodes_[id];
        for (const Op& op : inode.ops)
            applyOp(&inode.base, op.cut, op.offset, op.data, op.data.size());
        inode.ops.clear();
    }
    return true;
}

// The inode is kept, because the file can reappear while its removal is still pending.
bool PowerLossDisk::onRemove(const char* path) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    if (!change())
        return false;
    const std::string k = key(path);
    int id = inodeOf(k, true);
    names_.erase(k);
    nameOps_.push_back(NameOp{NameOp::Remove, k, k, id});
    return true;
}

bool PowerLossDisk::onRename(const char* from, const char* to) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    if (!change())
        return false;
    const std::string f = key(from), t = key(to);
    int id = inodeOf(f, true);
    // Registers the file about to be replaced, so that states from before the rename show its old
    // content.
    inodeOf(t, true);
    names_.erase(f);
    names_[t] = id;
    known_.push_back(t);
    nameOps_.push_back(NameOp{NameOp::Rename, f, t, id});
    return true;
}

// Makes pending names durable but not contents: a renamed file whose data was never flushed may
// still come back empty or torn.
bool PowerLossDisk::onFlushFolder(const char*) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    if (!change())
        return false;
    // One folder is all the tests use.
    for (const NameOp& op : nameOps_) {
        if (op.kind == NameOp::Make) {
            durableNames_[op.to] = op.inode;
        } else if (op.kind == NameOp::Remove) {
            durableNames_.erase(op.from);
        } else {
            durableNames_.erase(op.from);
            durableNames_[op.to] = op.inode;
        }
    }
    nameOps_.clear();
    return true;
}

size_t PowerLossDisk::loose(const Inode& inode) const {
    size_t n = 0;
    for (const Op& op : inode.ops)
        n += op.durable ? 0 : 1;
    return n;
}

// Durable operations are applied even when an earlier loose one is lost. With three loose 10-byte
// writes, keep 1 and torn give the first whole, 5 bytes of the second and nothing of the third.
std::string PowerLossDisk::contentOf(const Inode& inode, size_t keep, bool torn) const {
    std::string s = inode.base;
    size_t ordinal = 0;
    for (const Op& op : inode.ops) {
        if (op.durable) {
            applyOp(&s, op.cut, op.offset, op.data, op.data.size());
            continue;
        }
        if (ordinal < keep)
            applyOp(&s, op.cut, op.offset, op.data, op.data.size());
        else if (ordinal == keep && torn && !op.cut)
            applyOp(&s, false, op.offset, op.data, op.data.size() / 2);
        ++ordinal;
    }
    return s;
}

// Call after the last change and before materialize, which depends on radix_ and pick_. Two loose
// operations in one file (5 digits), none in another (1) and three name changes (4) make 20
// states.
size_t PowerLossDisk::variants(size_t limit) {
    // One digit per file (2 × its loose ops + 1: keep p whole, or p and the
    // next torn) and one for the folder (a prefix of its name changes).
    radix_.clear();
    for (const Inode& inode : inodes_)
        radix_.push_back(2 * loose(inode) + 1);
    radix_.push_back(nameOps_.size() + 1);
    // A double, because the product could wrap around in an integer and look small.
    double total = 1;
    for (size_t r : radix_)
        total *= static_cast<double>(r);
    pick_.clear();
    if (total <= static_cast<double>(limit)) {
        for (size_t i = 0; i < static_cast<size_t>(total); ++i)
            pick_.push_back(i);
    } else {
        // Nothing kept, everything kept, and a spread of the rest.
        uint64_t seed = 0x2545F4914F6CDD1Dull;
        const uint64_t all = static_cast<uint64_t>(total);
        pick_.push_back(0);
        pick_.push_back(static_cast<size_t>(all - 1));
        while (pick_.size() < limit) {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            pick_.push_back(static_cast<size_t>(seed % all));
        }
    }
    return pick_.size();
}

// k must be below the count from variants; at() throws otherwise.
void PowerLossDisk::materialize(size_t k) {
    size_t number = pick_.at(k);
    std::vector<size_t> digit(radix_.size());
    // Splits the number into mixed-radix digits. With radices 5, 1, 4 the number 13 gives 3, 0, 2:
    // file 0 keeps one operation and half of the next, and two name changes took place.
    for (size_t i = 0; i < radix_.size(); ++i) {
        digit[i] = number % radix_[i];
        number /= radix_[i];
    }
    std::map<std::string, int> names = durableNames_;
    for (size_t i = 0; i < digit.back(); ++i) {
        const NameOp& op = nameOps_[i];
        if (op.kind == NameOp::Make) {
            names[op.to] = op.inode;
        } else if (op.kind == NameOp::Remove) {
            names.erase(op.from);
        } else {
            names.erase(op.from);
            names[op.to] = op.inode;
        }
    }
    std::error_code ec;
    // Clears every name seen, so nothing from the real run or a previous state lingers in this
    // one.
    for (const std::string& path : known_)
        fs::remove(path, ec);
    for (const auto& [path, id] : names) {
        if (id < 0)
            continue;
        // Radices were added in inodes_ order, so the id also selects the file's digit; an odd
        // digit means torn.
        const size_t d = digit[static_cast<size_t>(id)];
        std::string content = contentOf(inodes_[id], d / 2, d % 2 == 1);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
}

} // namespace tgtest
