# The Windows tests: ravlo.exe, ravlow.exe and the probes beside them. Cross-
# built, they run under Wine (the emulator set by the toolchain file), and
# the window test needs an X display: scripts/test-windows.sh provides a
# virtual one.
add_executable(probe_win32 probe_win32.cpp wait_probe_win32.cpp)
target_link_libraries(probe_win32 PRIVATE ws2_32)
add_executable(window_probe_win32 WIN32 window_probe_win32.cpp)
add_executable(job_win32 job_win32.cpp)
add_executable(wait_probe wait_probe.cpp wait_probe_win32.cpp)
target_link_libraries(wait_probe PRIVATE ws2_32)
foreach(probe probe_win32 window_probe_win32 job_win32 wait_probe)
    target_link_libraries(${probe} PRIVATE ravlo_warnings)
    ravlo_link_statically(${probe})
endforeach()

ravlo_test(system_win32_test system_win32_test.cpp)
ravlo_test(start_win32_test start_win32_test.cpp)
ravlo_test(start_wait_win32_test start_wait_win32_test.cpp)
target_link_libraries(start_wait_win32_test PRIVATE ws2_32)
ravlo_test(pid_file_win32_test pid_file_win32_test.cpp)
ravlo_test(process_tree_win32_test process_tree_win32_test.cpp)
ravlo_fake_seam_test(process_tree_win32_fakes_test OBJECTS ravlo_process_tree ravlo_process_stop
    SOURCES process_tree_win32_fakes_test.cpp)
foreach(test system_win32_test start_win32_test start_wait_win32_test pid_file_win32_test
        process_tree_win32_test)
    add_dependencies(${test} ravlo ravlow probe_win32 window_probe_win32 job_win32 wait_probe)
endforeach()

if(NOT CMAKE_CROSSCOMPILING)
    return()
endif()

# The executables as files, read with the toolchain's objdump.
foreach(tool ravlo ravlow)
    if(tool STREQUAL ravlo)
        set(subsystem "Windows CUI")
    else()
        set(subsystem "Windows GUI")
    endif()
    add_test(NAME ${tool}_exe_file
        COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:${tool}> -DOBJDUMP=${CMAKE_OBJDUMP}
                "-DSUBSYSTEM=${subsystem}" -P ${CMAKE_CURRENT_SOURCE_DIR}/check_ravlo_exe.cmake)
endforeach()

add_test(NAME ravlo_exe_console_report
    COMMAND env ${RAVLO_WINE_ENVIRONMENT} ${CMAKE_COMMAND} -DRAVLO=$<TARGET_FILE:ravlo>
            "-DPROGRAM=no-such-進捗.exe"
            -P ${CMAKE_CURRENT_SOURCE_DIR}/console_report.cmake)

add_test(NAME readme_recipes
    COMMAND env ${RAVLO_WINE_ENVIRONMENT} ${CMAKE_CURRENT_SOURCE_DIR}/readme_recipes.sh cmd
            $<TARGET_FILE_DIR:ravlo>)

# Logon entries, with Wine's logon (wineboot) as the logon.
add_test(NAME logon_test
    COMMAND env ${RAVLO_WINE_ENVIRONMENT} ${CMAKE_CURRENT_SOURCE_DIR}/logon_test.sh cmd
            $<TARGET_FILE_DIR:ravlo>)

# Windows that a user would see, looked for on an X display of the test's own.
add_test(NAME console_windows
    COMMAND env ${RAVLO_WINE_ENVIRONMENT} ${CMAKE_CURRENT_SOURCE_DIR}/console_windows.sh
            $<TARGET_FILE_DIR:ravlo>)

# Wine's own background processes (wineserver and its services) keep the
# standard streams of the Wine command that started them; started by a test,
# they would hold ctest's pipes open and ctest would wait for ever. So they are
# started first, on /dev/null, and stopped last; in the emulator's environment.
# Each may run again while the other has not (ctest --repeat), so the start
# first ends a server that is still there, and the stop finds none to end.
add_test(NAME wine_start COMMAND env ${RAVLO_WINE_ENVIRONMENT} sh -c
    "mkdir -p \"$WINEPREFIX\" && { wineserver -k 2>/dev/null; wineserver -w; true; } && wineserver -p </dev/null >/dev/null 2>&1 && wineboot --init </dev/null >/dev/null 2>&1")
add_test(NAME wine_stop COMMAND env ${RAVLO_WINE_ENVIRONMENT} sh -c "wineserver -k 2>/dev/null; wineserver -w; true")
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)
set_tests_properties(command_line_test invocation_test readiness_test logon_entry_test
    pid_file_rules_test system_win32_test start_win32_test
    start_wait_win32_test process_tree_win32_test ravlo_exe_console_report readme_recipes
    logon_test console_windows PROPERTIES FIXTURES_REQUIRED wine)

# A pid file that belongs to another user, for the pid file tests: Wine shows
# a file of another Unix user as another owner's. Giving it away needs root,
# as the test command runs.
set(other_users_folder ${CMAKE_CURRENT_BINARY_DIR}/other-users-pid-file)
# Beside it, in a folder of root's, another user's file named as a start's
# leftover of "app.pid", which the test fills with a running program's PID;
# in another, another user's lock file for "site.pid".
add_test(NAME other_users_pid_file COMMAND sh -c
    "rm -rf \"$0\" && mkdir -p \"$0/leftover\" && echo 4 >\"$0/app.pid\" && chown 65534:65534 \"$0/app.pid\" && install -m 0666 -o 65534 -g 65534 /dev/null \"$0/leftover/app.pid.ravlo-4-0123456789abcdef\" && mkdir \"$0/lock\" && install -m 0666 -o 65534 -g 65534 /dev/null \"$0/lock/site.pid.ravlo-lock\""
    ${other_users_folder})
set_tests_properties(other_users_pid_file PROPERTIES FIXTURES_SETUP other_users_file)
set_tests_properties(pid_file_win32_test PROPERTIES FIXTURES_REQUIRED "wine;other_users_file"
    ENVIRONMENT RAVLO_OTHER_USERS_FOLDER=${other_users_folder})
