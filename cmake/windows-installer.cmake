# The Windows installer: both programs in one folder with what they need of Qt (the libraries,
# the platform and style plugins, the toolkit's Chinese translations) and of the compiler's
# runtime, Start-menu shortcuts and an uninstaller, made by CPack's NSIS generator.
# `bash scripts/windows.sh` makes it as build-windows/packages/vesprad-corvane-<version>-setup.exe.
#
# The folder is laid out the way Qt looks for its parts beside a program: the libraries next to
# the .exe files, the plugins in platforms/ and styles/, the translations in translations/.

install(TARGETS vesprad corvane RUNTIME DESTINATION . COMPONENT programs)

set(qt_libraries Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network)
foreach(library IN LISTS qt_libraries)
  install(FILES $<TARGET_FILE:${library}> DESTINATION . COMPONENT programs)
endforeach()
install(FILES $<TARGET_FILE:Qt6::QWindowsIntegrationPlugin> DESTINATION platforms
        COMPONENT programs)
install(FILES $<TARGET_FILE:Qt6::QWindowsVistaStylePlugin> DESTINATION styles COMPONENT programs)

# The compiler's runtime: the C++ library, its exception support and the threads under both.
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "The compiler does not know where ${runtime} is")
  endif()
  install(FILES ${path} DESTINATION . COMPONENT programs)
endforeach()

# The toolkit's own texts in Chinese (the dialogs' buttons and the like), which data/windows.cmake
# found in the build host's Qt of the same version (.qm files are the same on every platform).
install(FILES ${VC_QT_TRANSLATION} DESTINATION translations COMPONENT programs)

set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME "Vesprad Corvane")
set(CPACK_PACKAGE_VENDOR "The Vesprad and Corvane developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Vesprad sends one file over TCP, Corvane receives it")
set(CPACK_PACKAGE_FILE_NAME vesprad-corvane-${PROJECT_VERSION}-setup)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Vesprad Corvane")
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Vesprad Corvane")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Start-menu shortcuts: the program's file name (without .exe), then the shortcut's name; each
# shortcut shows the icon that its program carries.
set(CPACK_PACKAGE_EXECUTABLES vesprad Vesprad corvane Corvane)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_DISPLAY_NAME "Vesprad Corvane")
set(CPACK_NSIS_PACKAGE_NAME "Vesprad Corvane ${PROJECT_VERSION}")
set(CPACK_NSIS_INSTALLED_ICON_NAME vesprad.exe)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# A 64-bit installer for 64-bit programs, in Unicode (the folder a person picks may have a Chinese
# name), installing into the 64-bit Program Files and the 64-bit view of the registry.
# The uninstaller removes the vendor's registry key too once nothing is left under it (the
# generator's own uninstaller stops at the product's key).
set(vendor_key "Software\\${CPACK_PACKAGE_VENDOR}")
set(CPACK_NSIS_DEFINES "Target amd64-unicode
Function un.onUninstSuccess
  DeleteRegKey /ifempty HKLM \"${vendor_key}\"
  DeleteRegKey /ifempty HKCU \"${vendor_key}\"
FunctionEnd")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
# The values above reach NSIS as they stand, quotes and spaces included.
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
