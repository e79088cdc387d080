# Checks the built ravlo.exe as a file: it imports only DLLs that every
# Windows has, and it carries its version resource.
# cmake -DEXE=... -DOBJDUMP=... -P check_ravlo_exe.cmake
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
    if(NOT dll MATCHES "^(kernel32|msvcrt|user32|advapi32|ntdll)\\.dll$")
        message(FATAL_ERROR "ravlo.exe needs ${dll}, which Windows does not ship")
    endif()
endforeach()

# Resource strings are UTF-16LE.
file(READ ${EXE} contents HEX)
foreach(text "ravlo" "Launch a process in background.")
    string(HEX "${text}" narrow)
    string(REGEX REPLACE "(..)" "\\100" wide "${narrow}")
    string(FIND "${contents}" "${wide}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "ravlo.exe has no version string \"${text}\"")
    endif()
endforeach()
