# Run by `cmake --install` after the headers are in place: their includes of the subsystems' headers are
# rewritten to name them under reflsyn/ ("model/model.hpp" -> "reflsyn/model/model.hpp"), so that
# PREFIX/include alone finds every header. REFLSYN_INSTALLED_INCLUDE (the include directory, relative to the
# prefix) and REFLSYN_SUBSYSTEM_PATTERN (the subsystems' folders, joined by |) are set before it runs.
file(GLOB_RECURSE headers "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${REFLSYN_INSTALLED_INCLUDE}/reflsyn/*.hpp")
foreach(header ${headers})
  file(READ "${header}" text)
  string(REGEX REPLACE "#include \"(${REFLSYN_SUBSYSTEM_PATTERN})/" "#include \"reflsyn/\\1/" text "${text}")
  file(WRITE "${header}" "${text}")
endforeach()
