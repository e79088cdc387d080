# Checks a built ravlo.exe or ravlow.exe as a file: it imports only DLLs that
# every Windows has, it is made for the expected subsystem, and it carries its
# version resource and its manifest.
# cmake -DEXE=... -DOBJDUMP=... -DSUBSYSTEM="Windows CUI|Windows GUI" -P check_ravlo_exe.cmake
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE headers RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${OBJDUMP} could not read ${EXE}")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
if(NOT imports)
    message(FATAL_ERROR "no imports found in ${EXE}")
endif()
foreach(import IN LISTS imports)
    string(REPLACE "DLL Name: " "" dll "${import}")
    string(TOLOWER "${dll}" dll)
    if(NOT dll MATCHES "^(kernel32|msvcrt|user32|advapi32|ntdll|ws2_32)\\.dll$")
        message(FATAL_ERROR "${EXE} needs ${dll}, which Windows does not ship")
    endif()
endforeach()

string(REGEX MATCH "Subsystem[ \t]+[0-9a-fA-F]+[ \t]+\\(([^)]*)\\)" subsystem "${headers}")
if(NOT CMAKE_MATCH_1 STREQUAL SUBSYSTEM)
    message(FATAL_ERROR "${EXE} is made for the subsystem \"${CMAKE_MATCH_1}\", not \"${SUBSYSTEM}\"")
endif()

# Resource strings are UTF-16LE.
file(READ ${EXE} contents HEX)
foreach(text "ravlo" "Launch a process in background.")
    string(HEX "${text}" narrow)
    string(REGEX REPLACE "(..)" "\\100" wide "${narrow}")
    string(FIND "${contents}" "${wide}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "${EXE} has no version string \"${text}\"")
    endif()
endforeach()

# The manifest is stored as its own UTF-8 text.
foreach(text "<requestedExecutionLevel level=\"asInvoker\""
             "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"
             ">UTF-8</activeCodePage>")
    string(HEX "${text}" hex)
    string(FIND "${contents}" "${hex}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "${EXE} has no manifest with ${text}")
    endif()
endforeach()
