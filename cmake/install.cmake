# What `cmake --install` puts where, and the packages CPack makes of it.
#
# Components: "program" is what every install holds; "debian" is the
# copyright file a .deb needs, and "folder" the README and LICENSE at the top
# of an archive. The last two are left out of a plain `cmake --install`.
include(GNUInstallDirs)

set(RAVLO_MAINTAINER "the ravlo authors <ravlo-authors@users.noreply.invalid>"
    CACHE STRING "The Maintainer field of the .deb and its changelog")

# What the static link puts into ravlo, named from this machine's packages.
set(notices ${CMAKE_CURRENT_BINARY_DIR}/THIRD-PARTY-NOTICES)
execute_process(
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/embedded.sh ${CMAKE_CXX_COMPILER} notices
    OUTPUT_FILE ${notices} RESULT_VARIABLE embedded_failed)
if(embedded_failed)
    message(WARNING "Cannot name the libraries linked into ravlo (not a Debian system?): "
                    "the packages will carry no third-party notices.")
    file(WRITE ${notices} "")
endif()

if(WIN32)
    # One folder to put on PATH.
    install(TARGETS ravlo ravlow RUNTIME DESTINATION . COMPONENT program)
    install(FILES README.md LICENSE ${notices} DESTINATION . COMPONENT folder)
else()
    install(TARGETS ravlo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)

    set(manual ${CMAKE_CURRENT_BINARY_DIR}/ravlo.1.gz)
    add_custom_command(OUTPUT ${manual}
        COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/docs/ravlo.1 > ${manual}
        DEPENDS ${PROJECT_SOURCE_DIR}/docs/ravlo.1
        COMMENT "Compressing the manual page")
    add_custom_target(manual ALL DEPENDS ${manual})
    install(FILES ${manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)

    install(FILES packaging/ravlo.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME ravlo COMPONENT program)
    install(FILES packaging/ravlo.zsh-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions
        RENAME _ravlo COMPONENT program)
    install(FILES packaging/ravlo.fish-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d
        RENAME ravlo.fish COMPONENT program)

    # Debian's machine-readable copyright file: the licence's own text, and
    # the notices as the Comment of the paragraph for the executable, each
    # folded as the format wants a field's lines (indented, "." for a blank).
    function(ravlo_read_folded file variable)
        file(READ ${file} text)
        string(REGEX REPLACE "\n+$" "" text "${text}")
        string(REGEX REPLACE "\n\n" "\n.\n" text "${text}")
        string(REPLACE "\n" "\n " text " ${text}")
        set(${variable} "${text}" PARENT_SCOPE)
    endfunction()
    ravlo_read_folded(LICENSE license)
    ravlo_read_folded(${notices} embedded)
    configure_file(packaging/copyright.in copyright @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT debian EXCLUDE_FROM_ALL)
    # The native package's changelog, made from CHANGELOG.md.
    set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
    add_custom_command(OUTPUT ${changelog}
        COMMAND ${PROJECT_SOURCE_DIR}/packaging/debian-changelog.sh
                ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${RAVLO_MAINTAINER} ${changelog}
        DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/packaging/debian-changelog.sh
        COMMENT "Making the Debian changelog" VERBATIM)
    add_custom_target(debian_changelog ALL DEPENDS ${changelog})
    install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT debian EXCLUDE_FROM_ALL)
    install(FILES packaging/ravlo.lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ravlo
        COMPONENT debian EXCLUDE_FROM_ALL)
    install(FILES README.md LICENSE ${notices} DESTINATION . COMPONENT folder EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME ravlo)
set(CPACK_PACKAGE_VENDOR "the ravlo authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "start a program in the background and report its PID at once")
set(CPACK_PACKAGE_DESCRIPTION [[
ravlo starts a program detached from its caller and reports at once, on
standard output, either the new process's PID or the system's own reason
why the program could not start. The program runs in a session of its own,
with /dev/null for its standard streams and no other descriptor of the
caller's, so it never holds the caller's pipes open. The command line is
read by the Windows rules, so the same line means the same on Linux and on
Windows.]])
set(CPACK_PACKAGE_CONTACT ${RAVLO_MAINTAINER})
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
# The libraries the static link embeds, for the bill of materials that
# scripts/package.sh writes.
execute_process(
    COMMAND ${PROJECT_SOURCE_DIR}/packaging/embedded.sh ${CMAKE_CXX_COMPILER} components
    OUTPUT_FILE ${CMAKE_BINARY_DIR}/embedded-components RESULT_VARIABLE embedded_failed)
# The sources whose code the static link embeds, for the .deb's Built-Using,
# which scripts/package.sh adds (CPack has no field for it).
if(NOT WIN32)
    execute_process(
        COMMAND ${PROJECT_SOURCE_DIR}/packaging/embedded.sh ${CMAKE_CXX_COMPILER} built-using
        OUTPUT_FILE ${CMAKE_BINARY_DIR}/built-using RESULT_VARIABLE embedded_failed)
endif()
# The archive and its top folder; the .deb is named by Debian's rule below.
# The machine the build is for, as each name spells it.
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" machine)
if(machine MATCHES "^(x86_64|amd64)$")
    set(machine x86_64)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
elseif(machine MATCHES "^(aarch64|arm64)$")
    set(machine aarch64)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME ravlo-${PROJECT_VERSION}-windows-${machine})
else()
    set(CPACK_GENERATOR TGZ DEB)
    set(CPACK_PACKAGE_FILE_NAME ravlo-${PROJECT_VERSION}-linux-${machine})
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# ravlo is linked statically: it depends on nothing.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)

# Each generator takes the components its package holds.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack_components.cmake)
include(CPack)
