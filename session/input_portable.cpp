// SPDX-License-Identifier: GPL-3.0-or-later
// Standard library only: a FIFO or a device is read as a file, and a wait for its bytes cannot
// be interrupted.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "session/input.h"

namespace session {

namespace {
std::FILE* file(void* handle) {
    return static_cast<std::FILE*>(handle);
}
}  // namespace

Input::~Input() {
    if (m_owned && m_file != nullptr) std::fclose(file(m_file));
}

void Input::fail(const char* what, int error) {
    m_error = std::string(what) + " " + m_name + ": " + std::strerror(error);
}

Input::Opened Input::open(const std::string& path, const std::string& name, const StopCheck& stop) {
    m_name = name;
    if (stop && stop()) return Opened::Stopped;
    if (path == "-") {
        m_file = stdin;
        return Opened::Ok;
    }
    m_file = std::fopen(path.c_str(), "rb");
    if (m_file == nullptr) {
        fail("cannot open", errno);
        return Opened::Failed;
    }
    m_owned = true;
    if (std::fseek(file(m_file), 0, SEEK_END) == 0) {
        const long end = std::ftell(file(m_file));
        if (end >= 0) {
            m_size = static_cast<std::uint64_t>(end);
            m_regular = true;
        }
        std::rewind(file(m_file));
    }
    return Opened::Ok;
}

Input::Read Input::read(std::span<std::uint8_t> buffer, const StopCheck& stop) {
    if (stop && stop()) return {Status::Stopped, 0};
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file(m_file));
    if (got > 0) return {Status::Data, got};
    if (std::ferror(file(m_file)) != 0) {
        fail("cannot read", errno);
        return {Status::Failed, 0};
    }
    return {Status::End, 0};
}

// Without a way to ask what waits, a read that may wait.
Input::Read Input::readWaiting(std::span<std::uint8_t> buffer) {
    return read(buffer);
}

}  // namespace session
