#include "sim/capture.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace sim {

namespace {

[[nodiscard]] bool writeAll(int fd, const live::ByteVector& bytes, std::string& error) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? std::strerror(errno) : "no progress";
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

CaptureResult WriteCapture(const std::string& path, const UnitSettings& settings, double seconds,
                           const std::atomic<bool>* interrupted) {
    CaptureResult result;
    if (!(seconds >= 0.0) || !std::isfinite(seconds)) {
        result.error = "the duration must be a number of seconds, 0 or more";
        return result;
    }
    std::string temporary = path + ".partial-XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        result.error = "cannot create " + temporary + ": " + std::strerror(errno);
        return result;
    }
    temporary = name.data();
    const auto fail = [&](const std::string& why) {
        result.error = "cannot write " + path + ": " + why;
        ::close(fd);
        ::unlink(temporary.c_str());
        result.ok = false;
        return result;
    };

    SimulatedUnit unit(settings);
    live::ByteVector chunk;
    chunk.reserve(16384);
    std::string why;
    for (double second = 1.0;; second += 1.0) {
        if (interrupted != nullptr && interrupted->load()) {
            result.interrupted = true;
            break;
        }
        chunk.clear();
        const double until = std::min(second, seconds);
        unit.generateUntil(until, chunk);
        if (!writeAll(fd, chunk, why)) return fail(why);
        if (until >= seconds) break;
    }
    if (::fsync(fd) != 0) return fail(std::strerror(errno));
    if (::fchmod(fd, 0644) != 0) return fail(std::strerror(errno));
    if (::close(fd) != 0) {
        result.error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return result;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        result.error = "cannot rename " + temporary + " to " + path + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return result;
    }
    result.ok = true;
    result.sent = unit.sentCounts();
    result.messages = unit.messagesSent();
    result.bytes = unit.bytesSent();
    result.bytesDamaged = unit.bytesDamaged();
    return result;
}

}  // namespace sim
