# The sets, described once in each language for both programs' manual pages, and the Latin
# stand-ins for Cyrillic letters that every page carries for devices without them.
file(READ ${CMAKE_CURRENT_LIST_DIR}/../desktop/sets.man MANUAL_SETS_en)
file(READ ${CMAKE_CURRENT_LIST_DIR}/../desktop/sets.ru.man MANUAL_SETS_ru)
file(READ ${CMAKE_CURRENT_LIST_DIR}/../desktop/cyrillic_fallback.man MANUAL_CYRILLIC_FALLBACK)
string(STRIP "${MANUAL_SETS_en}" MANUAL_SETS_en)
string(STRIP "${MANUAL_SETS_ru}" MANUAL_SETS_ru)
string(STRIP "${MANUAL_CYRILLIC_FALLBACK}" MANUAL_CYRILLIC_FALLBACK)

# install_compressed(<file> <destination>): installs <file> as <name>.gz, compressed as Debian
# wants it (gzip -9n, so the bytes do not depend on the build time).
function(install_compressed file destination)
    get_filename_component(name ${file} NAME)
    get_filename_component(folder ${file} DIRECTORY)
    file(RELATIVE_PATH relative ${PROJECT_BINARY_DIR} ${file})
    string(MAKE_C_IDENTIFIER "${relative}" id)
    add_custom_command(OUTPUT ${file}.gz
        COMMAND gzip -9nc ${name} > ${name}.gz
        DEPENDS ${file}
        WORKING_DIRECTORY ${folder} VERBATIM)
    add_custom_target(compressed_${id} ALL DEPENDS ${file}.gz)
    install(FILES ${file}.gz DESTINATION ${destination})
endfunction()

# install_manual_page(<page>[.<language>].N.in): fills in the version, the sets and the
# stand-ins and installs the page in section N, under the language's folder when it names one
# (random-text.ru.1.in becomes ru/man1/random-text.1); nothing on Windows.
function(install_manual_page source)
    if(WIN32)
        return()  # no manual pages there; --help says it all
    endif()
    get_filename_component(page ${source} NAME_WLE)
    string(REGEX MATCH "[0-9]$" section ${page})
    set(language en)
    set(folder ${CMAKE_INSTALL_MANDIR})
    if(page MATCHES "^(.+)\\.([a-z][a-z])\\.([0-9])$")
        set(page ${CMAKE_MATCH_1}.${CMAKE_MATCH_3})
        set(language ${CMAKE_MATCH_2})
        set(folder ${CMAKE_INSTALL_MANDIR}/${language})
    endif()
    set(MANUAL_SETS "${MANUAL_SETS_${language}}")
    set(built ${CMAKE_CURRENT_BINARY_DIR}/man/${language}/${page})
    configure_file(${source} ${built} @ONLY)
    install_compressed(${built} ${folder}/man${section})
endfunction()
