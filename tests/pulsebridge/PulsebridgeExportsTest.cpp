// The shared library as a host binds it: by name, with the engine hidden.
#include "Pulsebridge.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

// Loads the built library the way a host does, looks up each export by its plain or mangled name,
// and checks that two of the engine's functions cannot be found. It then calls one export through
// its pointer, so that a bound name is also shown to work before any link exists.
TEST(PulsebridgeExports, HostBindsTheExportsByNameAndSeesNothingElse) {
    // RTLD_NOW resolves undefined functions at load time, so a missing one fails here and not at a
    // later call. RTLD_LOCAL keeps the library's names out of the global scope.
    void* lib = ::dlopen(PULSEBRIDGE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    for (const char* name :
         {"DlvInit2", "DlvUnInit", "PLBRGetParami", "PLBRSetParami", "StartDataReceivingTimeContinues",
          "StopDataReceivingTimeContinues", "PLBRInit", "DlvInit", "DlvInit2Polling", "DlvInitPolling",
          "DlvInitStandart", "DlvInitNotRJD", "DlvInitTest", "DlvInitNoWSA", "DlvInit2Test", "DlvReadData",
          "GetData", "PLBRGetParamiv", "PLBRSetParamiAll", "PLBRSetParamiv", "CreateGPRFile", "PLBROptionsDlg",
          "ParametersMessage", "PowerOffMessage", "TraceRequestMessage", "TraceRequestMessage10Normal",
          "TraceRequestMessage10NormalChannel", "TraceRequestMessage10", "TestMessage", "InitMessage",
          "ReInitMessage", "ChangeChannelMessage", "ParametersAnswerMessage", "InitAnswerMessage",
          "ReInitAnswerMessage", "RecvRadarData", "FindFirstArrival", "SendStopMessage", "SendReInitMessage",
          "nPulsebridge", "_ZN12CPulsebridgeC1Ev", "_ZN12CPulsebridgeaSERKS_", "PLBRDetach", "SetFolderForLogFile",
          "SetFolderForLogFileW", "PlbSetDrawingParam", "PlbGetDrawingParam", "PlbEnable", "PlbDisable", "PlbisEnable",
          "DrawTraces", "AddTracesToFastDrawing", "OpenTraceWindow", "AddTraceToWindow"})
        EXPECT_NE(::dlsym(lib, name), nullptr) << name;
    // The engine's own functions stay inside.
    EXPECT_EQ(::dlsym(lib, "_ZN3plb4LinkEv"), nullptr);
    EXPECT_EQ(::dlsym(lib, "_ZN3plb15RecvRadarDataInEPhii"), nullptr);

    // The pointer type comes from the header's declaration, so the two cannot drift apart.
    auto read = reinterpret_cast<decltype(&DlvReadData)>(::dlsym(lib, "DlvReadData"));
    RadarTraceRecord r;
    EXPECT_EQ(read(&r), 3); // no link yet
    ::dlclose(lib);
}
