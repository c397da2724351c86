// Writes the demonstration profile: make_demo_profile OUT.gpr2 [traces] [samples]
#include "Bzip2Stream.h"
#include "DemoProfile.h"
#include "F4Profile.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.gpr2 [traces] [samples]\n", argv[0]);
        return 2;
    }
    const int traces = argc > 2 ? std::atoi(argv[2]) : 400;
    const int samples = argc > 3 ? std::atoi(argv[3]) : 256;
    // Compressed, so that the shipped file stays small.
    if (dlv::AppBzip2Stream().Load())
        dlv::AppBzip2Stream().SetCompressed(dlv::CBzip2Stream::kBzip2);
    dlv::CF4Profile profile(false);
    if (!dlv::MakeDemoProfile(profile, traces, samples) || !profile.SaveFile(argv[1]))
        return 1;
    return 0;
}
