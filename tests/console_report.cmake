# Runs ravlo.exe under Wine with a pseudo-terminal as its standard output, so
# that Wine gives it a console, and checks that the terminal shows the failure
# report with the program's name as typed, whatever its characters.
# env <Wine environment> cmake -DRAVLO=... -DPROGRAM=... -P console_report.cmake
execute_process(
    COMMAND script --quiet --return --command "wine '${RAVLO}' '${PROGRAM}' parameter" /dev/null
    INPUT_FILE /dev/null OUTPUT_VARIABLE shown RESULT_VARIABLE failed TIMEOUT 120)
if(failed)
    message(FATAL_ERROR "ravlo.exe on a terminal failed (${failed}):\n${shown}")
endif()

# Wine draws its console on the terminal: blanks as cursor moves, and other
# control sequences between the characters.
string(ASCII 27 escape)
string(REGEX REPLACE "${escape}\\[[0-9]*C" " " text "${shown}")
string(REGEX REPLACE "${escape}\\[[0-9;?]*[A-Za-z]" "" text "${text}")
string(REPLACE "\r" "" text "${text}")
set(expected "Error when trying to create process ${PROGRAM}\n")
string(FIND "${text}" "${expected}" found)
if(found EQUAL -1)
    message(FATAL_ERROR "The terminal does not show \"${expected}\"; it shows:\n${text}")
endif()
message(STATUS "The terminal shows:\n${text}")
