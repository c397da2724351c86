# Tests that bind the link's default program port on 127.0.0.1 run one at a
# time; the rest of the suite picks free ports and runs alongside.
foreach(t PulsebridgeNetworkDialog.ModeTwoStartsWithTheAddressesTheDialogTook
          PulsebridgeRecordDialog.ShowsTheRecordingAndItsButtonsAct
          PulsebridgeLink.LocalPortGoesIntoTheAddressUnswapped
          PulsebridgeLink.PollingInitWithoutOptionsFileUsesTheLastAddresses)
    # The lists gtest discovery leaves behind: a test not built is not there.
    list(FIND pulsebridge_dialog_tests_TESTS "${t}" a)
    list(FIND pulsebridge_link_tests_TESTS "${t}" b)
    if(NOT a EQUAL -1 OR NOT b EQUAL -1)
        set_tests_properties("${t}" PROPERTIES RESOURCE_LOCK plb_program_port)
    endif()
endforeach()
