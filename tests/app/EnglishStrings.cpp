// A stand-in English resource library for the language tests.
#include <cstring>

extern "C" __attribute__((visibility("default"))) const char* DlvLoadString(unsigned id) {
    switch (id) {
    case 51738: return "integer division by zero";
    default: return nullptr;
    }
}
