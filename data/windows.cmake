# The programs on Windows: each .exe carries its icon (an .ico made from the program's SVG at
# build time) and its version information, and Qt's own Chinese translations lie in
# "translations" beside the programs, where desktoplook looks for them on Windows (the installer
# puts them there too: cmake/windows-installer.cmake).
enable_language(RC)
find_program(ICOTOOL icotool REQUIRED)

# What the file's properties say; the names, summaries and copyright as the metainfo and the
# copyright file state them.
set(VC_DEVELOPERS "The Vesprad and Corvane developers")
set(COPYRIGHT "Copyright 2026 ${VC_DEVELOPERS}")
set(ico_sizes 16 24 32 48 64 256)

# vc_windows_resources(program id name description)
function(vc_windows_resources program id name description)
  set(pngs "")
  set(args "")
  foreach(size IN LISTS ico_sizes)
    set(png ${CMAKE_CURRENT_BINARY_DIR}/ico/${size}/${id}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/ico/${size}
      COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png}
              ${CMAKE_CURRENT_SOURCE_DIR}/${id}.svg
      DEPENDS ${id}.svg
      VERBATIM)
    list(APPEND pngs ${png})
    # The largest as PNG inside the icon, as Windows has it since Vista; the others as bitmaps,
    # which every part of Windows reads.
    if(size EQUAL 256)
      list(APPEND args --raw=${png})
    else()
      list(APPEND args ${png})
    endif()
  endforeach()
  set(ICO ${CMAKE_CURRENT_BINARY_DIR}/${program}.ico)
  add_custom_command(OUTPUT ${ICO}
    COMMAND ${ICOTOOL} --create --output=${ICO} ${args}
    DEPENDS ${pngs}
    VERBATIM)
  add_custom_target(${program}_ico DEPENDS ${ICO})

  set(PROGRAM ${program})
  set(NAME ${name})
  set(DESCRIPTION ${description})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${program}.rc)
  configure_file(program.rc.in ${rc} @ONLY)
  target_sources(${program} PRIVATE ${rc})
  set_source_files_properties(${rc} TARGET_DIRECTORY ${program} PROPERTIES OBJECT_DEPENDS ${ICO})
  add_dependencies(${program} ${program}_ico)
endfunction()

vc_windows_resources(vesprad io.github.vesprad.Vesprad Vesprad
                     "Send one file to a receiver on your network")
vc_windows_resources(corvane io.github.vesprad.Corvane Corvane
                     "Receive a file from a sender on your network")

# Qt's Chinese translations for its own texts (the dialogs' buttons), copied beside the programs
# in the build tree too, so that they run from there as they do installed.
find_file(VC_QT_TRANSLATION qtbase_zh_CN.qm
  PATHS /usr/share/qt6/translations NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(translations ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/translations)
add_custom_command(OUTPUT ${translations}/qtbase_zh_CN.qm
  COMMAND ${CMAKE_COMMAND} -E copy ${VC_QT_TRANSLATION} ${translations}/qtbase_zh_CN.qm
  DEPENDS ${VC_QT_TRANSLATION}
  VERBATIM)
add_custom_target(qt_translations ALL DEPENDS ${translations}/qtbase_zh_CN.qm)
foreach(program vesprad corvane)
  add_dependencies(${program} qt_translations)
endforeach()
