# What the Windows programs need beside them, copied into the build's bin folder (so that the
# programs and tests run from there) and installed with them; then the zip and the installer.
# Debian has no windeployqt: the list is short enough to keep by hand.

# The compiler's runtime, from the compiler itself, wherever it keeps it.
set(windows_runtime_files)
foreach(library libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library}
        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
        message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${library} is")
    endif()
    list(APPEND windows_runtime_files ${path})
endforeach()

# ICU's libraries live in bin/ beside the lib/ holding what the linker takes.
get_filename_component(icu_lib_dir ${ICU_UC_LIBRARY} DIRECTORY)
file(GLOB icu_libraries ${icu_lib_dir}/../bin/*icuuc[0-9]*.dll ${icu_lib_dir}/../bin/*icudt[0-9]*.dll)
list(LENGTH icu_libraries icu_library_count)
if(NOT icu_library_count EQUAL 2)
    message(FATAL_ERROR
        "Expected ICU's uc and data libraries in ${icu_lib_dir}/../bin, found: ${icu_libraries}")
endif()
list(APPEND windows_runtime_files ${icu_libraries})

foreach(target Qt6::Core Qt6::Gui Qt6::Widgets)
    list(APPEND windows_runtime_files $<TARGET_FILE:${target}>)
endforeach()

# The platform, the icon's image format and the native style (renamed in Qt 6.7), each in its own
# plugin folder.
set(windows_plugins platforms Qt6::QWindowsIntegrationPlugin imageformats Qt6::QICOPlugin)
foreach(style Qt6::QWindowsVistaStylePlugin Qt6::QModernWindowsStylePlugin)
    if(TARGET ${style})
        list(APPEND windows_plugins styles ${style})
        break()
    endif()
endforeach()

# Qt's Russian texts for the editing menus: the target Qt's, or else this machine's of the same
# release (a cross-built Qt has none).
find_file(qtbase_ru_qm qtbase_ru.qm
    HINTS ${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}
    PATHS /usr/share/qt6/translations
    NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH REQUIRED)

# Qt looks for plugins and translations under the prefix qt.conf names: the program's folder.
set(qt_conf ${PROJECT_BINARY_DIR}/qt.conf)
file(WRITE ${qt_conf} "[Paths]\nPrefix = .\n")

# Staged stripped (the compiler's runtime alone carries 20 MB of symbols), then installed from
# there.
set(runtime_dir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
set(copy_commands)
set(staged_libraries)
function(stage_files folder)
    foreach(file ${ARGN})
        if(file MATCHES "^\\$<TARGET_FILE:(.*)>$")
            set(name $<TARGET_FILE_NAME:${CMAKE_MATCH_1}>)
        else()
            get_filename_component(name ${file} NAME)
        endif()
        list(APPEND copy_commands
            COMMAND ${CMAKE_COMMAND} -E make_directory ${runtime_dir}/${folder}
            COMMAND ${CMAKE_COMMAND} -E copy ${file} ${runtime_dir}/${folder})
        install(FILES ${runtime_dir}/${folder}/${name} DESTINATION ${folder})
        if(NOT name MATCHES "[.](conf|qm)$")
            list(APPEND staged_libraries ${runtime_dir}/${folder}/${name})
        endif()
    endforeach()
    set(copy_commands ${copy_commands} PARENT_SCOPE)
    set(staged_libraries ${staged_libraries} PARENT_SCOPE)
endfunction()
stage_files(. ${windows_runtime_files} ${qt_conf})
stage_files(translations ${qtbase_ru_qm})
while(windows_plugins)
    list(POP_FRONT windows_plugins folder target)
    stage_files(plugins/${folder} $<TARGET_FILE:${target}>)
endwhile()
add_custom_target(windows_runtime ALL ${copy_commands}
    COMMAND ${CMAKE_STRIP} --strip-unneeded ${staged_libraries} VERBATIM)

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)

# A zip to unpack anywhere, and a 64-bit Unicode installer: CPack's NSIS template alone makes a
# 32-bit ANSI one, which shows the Russian names in the ANSI code page.
set(CPACK_GENERATOR ZIP NSIS)
unset(CPACK_PACKAGING_INSTALL_PREFIX)
set(windows_package_name ${PROGRAM}-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_FILE_NAME ${windows_package_name})
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Генератор случайного текста")
set(CPACK_PACKAGE_EXECUTABLES ${PROGRAM} "Генератор случайного текста")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME "Генератор случайного текста")
set(CPACK_NSIS_DISPLAY_NAME "Генератор случайного текста")
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/resources/icon.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/resources/icon.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME ${PROGRAM}.exe)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
