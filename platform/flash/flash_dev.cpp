/*
 * Serves a flash chip from an ordinary file: a caller opens it and sends read and write requests
 * on the descriptor, which become pread and pwrite calls at the requested offset. A request passes
 * the argument checks, the range check against the file size, the failure rules and the recorder
 * before it touches the data, so a malformed one neither uses up a rule nor is recorded. Rules and
 * recording are shared by the whole process under one lock, which is not held during the transfer.
 */
#include "platform/flash/flash_dev.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// `skip` runs down before `count` does: {2, 1} lets two calls pass, fails the third and is then
// spent. A count of 0 means no rule.
struct FailRule {
    int skip = 0;
    int count = 0;
};

std::mutex g_lock;
// Indexed by FlashFailOn, so the size must follow the number of its enumerators.
FailRule g_fail[3];
bool g_record = false;
std::vector<FlashOp> g_ops;

// True when the hook wants this call to fail; consumes one step of the rule.
bool hookFails(FlashFailOn on) {
    std::lock_guard<std::mutex> l(g_lock);
    FailRule& r = g_fail[static_cast<int>(on)];
    if (r.count <= 0) return false;
    if (r.skip > 0) {
        --r.skip;
        return false;
    }
    --r.count;
    return true;
}

const char* imagePath() {
    const char* env = getenv("AP_FLASH_IMAGE");
    return (env && *env) ? env : kFlashImagePath;
}

// The whole range, across short transfers and interruptions.
template <typename Buf, typename Io>
bool fullIo(Io io, int fd, Buf* p, size_t n, off_t off) {
    while (n > 0) {
        ssize_t r = io(fd, p, n, off);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            // A transfer of 0 bytes sets no errno, so one is supplied for the caller.
            if (r == 0) errno = EIO;
            return false;
        }
        p += r;
        n -= static_cast<size_t>(r);
        off += r;
    }
    return true;
}

bool fullPread(int fd, uint8_t* p, size_t n, off_t off) { return fullIo(pread, fd, p, n, off); }
bool fullPwrite(int fd, const uint8_t* p, size_t n, off_t off) { return fullIo(pwrite, fd, p, n, off); }

// Fills the sectors that [offset, end) touches with 0xFF, within the chip.
bool eraseSectors(int fd, uint64_t offset, uint64_t end, uint64_t chipSize) {
    static const std::vector<uint8_t> erased(kFlashSectorSize, 0xFF);
    // Rounds down to a sector start: offset 0x1FFF0 with end 0x20010 fills the sectors at 0x10000
    // and 0x20000.
    uint64_t s = offset & ~uint64_t(kFlashSectorSize - 1);
    for (; s < end && s < chipSize; s += kFlashSectorSize) {
        // The last sector is cut at the chip's end, so an erase does not make the file longer.
        size_t n = static_cast<size_t>(std::min<uint64_t>(kFlashSectorSize, chipSize - s));
        if (!fullPwrite(fd, erased.data(), n, static_cast<off_t>(s))) return false;
    }
    return true;
}

}  // namespace

int flash_dev_open(const char* path, int flags) {
    (void)flags;  // the chip is always readable and writable; it is never created
    if (!path || strcmp(path, kFlashDevPath) != 0) {
        errno = ENOENT;
        return -1;
    }
    if (hookFails(FlashFailOn::Open)) {
        errno = EIO;
        return -1;
    }
    return open(imagePath(), O_RDWR | O_CLOEXEC);
}

int flash_dev_close(int fd) { return close(fd); }

int flash_dev_ioctl(int fd, unsigned long request, FlashIoReq* req) {
    const bool isRead = request == FLASH_IOC_READ;
    if ((!isRead && request != FLASH_IOC_WRITE) || !req) {
        errno = EINVAL;
        return -1;
    }
    if (req->bufLen != req->length || (req->length > 0 && !req->buffer)) {
        errno = EINVAL;
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    const uint64_t chipSize = static_cast<uint64_t>(st.st_size);
    // Added in 64 bits: offset 0xFFFFFFF0 plus length 0x20 would wrap to 0x10 in 32 bits and pass
    // the check.
    const uint64_t end = uint64_t(req->offset) + req->length;
    if (end > chipSize) {
        errno = EINVAL;
        return -1;
    }
    if (hookFails(isRead ? FlashFailOn::Read : FlashFailOn::Write)) {
        errno = EIO;
        return -1;
    }
    {
        std::lock_guard<std::mutex> l(g_lock);
        if (g_record) g_ops.push_back({request, req->offset, req->length, isRead ? 0u : req->erase});
    }
    auto* buf = static_cast<uint8_t*>(req->buffer);
    if (isRead) return fullPread(fd, buf, req->length, req->offset) ? 0 : -1;
    // Whole sectors are filled, so their bytes outside the request are 0xFF afterwards.
    if (req->erase && !eraseSectors(fd, req->offset, end, chipSize)) return -1;
    return fullPwrite(fd, buf, req->length, req->offset) ? 0 : -1;
}

void flash_test_fail(FlashFailOn on, int skip, int count) {
    std::lock_guard<std::mutex> l(g_lock);
    g_fail[static_cast<int>(on)] = {skip, count};
}

void flash_test_clear_failures() {
    std::lock_guard<std::mutex> l(g_lock);
    for (auto& r : g_fail) r = {};
}

void flash_test_record(bool on) {
    std::lock_guard<std::mutex> l(g_lock);
    g_record = on;
    // Switching off clears the list as well, so take the operations first.
    g_ops.clear();
}

std::vector<FlashOp> flash_test_ops() {
    std::lock_guard<std::mutex> l(g_lock);
    return g_ops;
}
