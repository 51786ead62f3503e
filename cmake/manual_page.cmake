# The sets, described once for both programs' manual pages.
file(READ ${CMAKE_CURRENT_LIST_DIR}/../desktop/sets.man MANUAL_SETS)
string(STRIP "${MANUAL_SETS}" MANUAL_SETS)

# install_compressed(<file> <destination>): installs <file> as <name>.gz, compressed as Debian
# wants it (gzip -9n, so the bytes do not depend on the build time).
function(install_compressed file destination)
    get_filename_component(name ${file} NAME)
    add_custom_command(OUTPUT ${name}.gz
        COMMAND gzip -9nc ${file} > ${name}.gz
        DEPENDS ${file}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} VERBATIM)
    add_custom_target(compressed_${name} ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz DESTINATION ${destination})
endfunction()

# install_manual_page(<page.N.in>): fills in the version and the sets and installs the page in
# section N; nothing on Windows.
function(install_manual_page source)
    if(WIN32)
        return()  # no manual pages there; --help says it all
    endif()
    get_filename_component(page ${source} NAME_WLE)
    string(REGEX MATCH "[0-9]$" section ${page})
    configure_file(${source} ${CMAKE_CURRENT_BINARY_DIR}/${page} @ONLY)
    install_compressed(${CMAKE_CURRENT_BINARY_DIR}/${page} ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
