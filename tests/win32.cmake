# The Windows tests: ravlo.exe and the probes beside them, run under Wine.
add_executable(probe_win32 probe_win32.cpp)
add_executable(window_probe_win32 WIN32 window_probe_win32.cpp)
foreach(probe probe_win32 window_probe_win32)
    target_link_options(${probe} PRIVATE -static)
endforeach()

ravlo_test(process_start_win32_test process_start_win32_test.cpp)
ravlo_test(detached_start_win32_test detached_start_win32_test.cpp)
foreach(test process_start_win32_test detached_start_win32_test)
    add_dependencies(${test} ravlo probe_win32 window_probe_win32)
endforeach()

find_program(RAVLO_OBJDUMP NAMES ${CMAKE_CXX_COMPILER_TARGET}-objdump x86_64-w64-mingw32-objdump REQUIRED)
add_test(NAME ravlo_exe_is_self_contained
    COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:ravlo> -DOBJDUMP=${RAVLO_OBJDUMP}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/check_ravlo_exe.cmake)
