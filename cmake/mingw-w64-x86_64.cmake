# mingw-w64-x86_64.cmake - cross-builds the Windows x64 programs with Debian's mingw-w64 (posix threads).
# Cross-built test programs run through Wine when it is installed; set WINEPREFIX in the
# environment or pass TALLYMOOR_WINEPREFIX to keep their Windows profile private. With
# TALLYMOOR_WINEPREFIX, Wine keeps its server's folder in wine-tmp beside the prefix, which the
# tests' last fixture removes, instead of in /tmp, where Wine never removes it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

# Look for libraries and headers only in the mingw sysroot and the prefixes we are given.
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(TALLYMOOR_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
  if(TALLYMOOR_WINE64)
    set(wine_env WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=")
    if(TALLYMOOR_WINEPREFIX)
      get_filename_component(prefix_folder ${TALLYMOOR_WINEPREFIX} DIRECTORY)
      set(TALLYMOOR_WINE_TMPDIR ${prefix_folder}/wine-tmp)
      list(APPEND wine_env WINEPREFIX=${TALLYMOOR_WINEPREFIX} TMPDIR=${TALLYMOOR_WINE_TMPDIR})
    endif()
    # Through scripts/lib/wine-test, which tries again a start that Wine itself fails.
    set(CMAKE_CROSSCOMPILING_EMULATOR env ${wine_env}
      ${CMAKE_CURRENT_LIST_DIR}/../scripts/lib/wine-test)
  endif()
endif()
