# tallymoor_variant(SUFFIX DEFINITION LIBRARY...) - a build of some libraries that differs from
# the program's by one definition, for the tests and benchmarks that weigh or check that build:
# for each LIBRARY a static library LIBRARY_SUFFIX compiled from LIBRARY's own sources with
# DEFINITION, which it also gives to what links it (so a test knows which build it checks). Each
# links what LIBRARY links, with the other variants of the list in place of their originals; a
# program links the variants or the originals, never both. Built only for the programs that link
# them. Call it once the libraries are declared, before anything adds to them.
function(tallymoor_variant suffix definition)
  set(libraries ${ARGN})
  foreach(library IN LISTS libraries)
    get_target_property(dir ${library} SOURCE_DIR)
    get_target_property(listed ${library} SOURCES)
    set(sources)
    foreach(source IN LISTS listed)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
      list(APPEND sources ${source})
    endforeach()
    add_library(${library}_${suffix} STATIC EXCLUDE_FROM_ALL ${sources})
    target_compile_definitions(${library}_${suffix} PUBLIC ${definition})
    foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES COMPILE_DEFINITIONS
        INTERFACE_COMPILE_DEFINITIONS COMPILE_OPTIONS LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(values ${library} ${property})
      if(NOT values)
        continue()
      endif()
      foreach(other IN LISTS libraries)
        list(TRANSFORM values REPLACE "^${other}$" "${other}_${suffix}")
        list(TRANSFORM values REPLACE "^[$]<LINK_ONLY:${other}>$" "$<LINK_ONLY:${other}_${suffix}>")
      endforeach()
      set_property(TARGET ${library}_${suffix} APPEND PROPERTY ${property} ${values})
    endforeach()
  endforeach()
endfunction()
