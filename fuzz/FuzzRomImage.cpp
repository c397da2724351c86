// A unit's memory written from a code file and read back: the file as the
// memory dialogs load it, then the unit's answers while its blocks and
// parameter block are written and its memory is read back and compared.
// Reading the antenna's own block (GetAntennaType27) waits between its tries
// by design and is left out, as in the service answers' target. The input is a
// byte of choices, a 16-bit length and that many bytes of code file; the
// rest is what the "unit" sends back on its serial line.
#include "FuzzSupport.h"
#include "FuzzLineRadar.h"

#include "RomImage.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

using dlv::fuzz::LineRadar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    dlv::fuzz::Quiet();
    dlv::CRadarDev::SetRequestSpacing(0);
    // A unit that does not answer is given up at once, not after seconds.
    dlv::CRadarDev::SetRomAnswerWait(2);
    if (size < 3)
        return 0;
    const uint8_t pick = data[0];
    const size_t length = std::min<size_t>(size_t(data[1] | data[2] << 8), size - 3);
    const std::string path = dlv::fuzz::ScratchFile(data + 3, length, ".bin");
    std::vector<uint8_t> image;
    dlv::FileTime imageTime = 0;
    if (!dlv::ReadCodeFile(path, &image, &imageTime) && !(pick & 0x80))
        return 0;
    dlv::fuzz::UnitLine line(data + (3 + length), size - (3 + length));
    if (!line.Ok())
        return 0;
    {
        LineRadar dev(line.DeviceFd());
        int err = 0;
        const int kind = (pick >> 1) % 3; // 2: a kind the unit has not
        const int bytes = int(image.size());
        const uint8_t *code = image.empty() ? nullptr : image.data();
        bool written = false;
        switch ((pick >> 3) % 4) {
        case 0: written = dev.WriteAntennaRom(kind, imageTime, bytes, code, &err); break;
        case 1: {
            const int values[2] = {int(imageTime), int(imageTime >> 32)};
            written = dev.WriteUnitRomBlocks(kind, values, bytes, code, &err);
            break;
        }
        case 2: written = dev.WriteAntennaParams(kind, imageTime, &err); break;
        default: {
            const int values[2] = {int(imageTime), int(imageTime >> 32)};
            written = dev.WriteUnitRomParams(kind, values, &err);
            break;
        }
        }
        if (written || (pick & 1))
            (void)dev.VerifyRomBlocks((pick >> 5) & 1 ? 3 : 1, bytes, code, &err);
    }
    return 0;
}
