// The bar-code scanner's serial line: bursts of characters as the scanner
// sends them, each taken as one line and read as a number. The input is the
// bursts, each a 16-bit length and that many bytes, played on a
// pseudo-terminal whose other end the scanner object reads.
#include "FuzzSupport.h"

#include "BarCodeScanner.h"

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    dlv::fuzz::Quiet();
    // Two empty reads end a burst: 1 ms each here, not the port's 11.
    dlv::CBarCodeScanner::SetByteWait(1);
    int master = -1, slave = -1;
    char name[PATH_MAX] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return 0;
    ::close(slave);
    {
        dlv::CBarCodeScanner scanner;
        if (scanner.Open(name, 9600) == 0) {
            int64_t sum = 0;
            const auto handler = [&](const std::string &line, int64_t value) { sum ^= value ^ int64_t(line.size()); };
            size_t at = 0;
            while (at + 2 <= size) {
                // One burst at most as long as the terminal holds unread.
                const size_t n = std::min<size_t>(size_t(data[at] | data[at + 1] << 8) % 2049, size - at - 2);
                at += 2;
                size_t put = 0;
                while (put < n) {
                    const ssize_t k = ::write(master, data + at + put, n - put);
                    if (k <= 0)
                        break;
                    put += size_t(k);
                }
                at += n;
                while (scanner.PollOnce(handler)) {
                }
            }
            (void)sum;
        }
    }
    ::close(master);
    return 0;
}
