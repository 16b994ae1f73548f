# Writes bksdm.pc and morix.pc for the prefix being installed to (run by
# `cmake --install` after the values of install/CMakeLists.txt are set).
set(prefix "${CMAKE_INSTALL_PREFIX}")
foreach(name bksdm morix)
  set(file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${BRENIK_PC_LIBDIR}/pkgconfig/${name}.pc")
  message(STATUS "Installing: ${file}")
  configure_file("${BRENIK_PC_TEMPLATES}/${name}.pc.in" "${file}" @ONLY)
endforeach()
