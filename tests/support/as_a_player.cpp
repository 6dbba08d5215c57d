#include "support/as_a_player.h"

#include <QtGlobal>

#include <exception>
#include <thread>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

namespace as_a_player
{

bool run(const std::function<void()>& fn)
{
#ifdef Q_OS_UNIX
    if (::geteuid() != 0) {
        fn();
        return true;
    }
#ifdef Q_OS_LINUX
    // Capabilities are the thread's own: dropping them on a thread of its own leaves the rest
    // of the test binary as it was.
    bool dropped = false;
    std::exception_ptr error;
    std::thread worker([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0) return;
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            data[cap / 32].effective &= ~(1u << (cap % 32));
        if (::syscall(SYS_capset, &header, data) != 0) return;
        dropped = true;
        try {
            fn();
        } catch (...) {
            error = std::current_exception();
        }
    });
    worker.join();
    if (error) std::rethrow_exception(error);
    return dropped;
#else
    return false;
#endif
#else
    fn();
    return true;
#endif
}

} // namespace as_a_player
