#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kestrum {

// While it lives, the calling thread meets file modes as their owner does, also when the tests run as
// root: root's overrides of read, write and search permission leave the thread's effective
// capabilities and come back at the end (capabilities belong to a thread, so others keep theirs, and a
// program started as root gets them all again). For anyone else it changes nothing.
class ScopedFileModesApply {
public:
    ScopedFileModesApply() {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            lowered[capability / 32].effective &= ~(1u << (capability % 32));
        m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~ScopedFileModesApply() {
        if (m_lowered)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    ScopedFileModesApply(const ScopedFileModesApply&) = delete;
    ScopedFileModesApply& operator=(const ScopedFileModesApply&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
    bool m_lowered = false;
};

} // namespace kestrum
