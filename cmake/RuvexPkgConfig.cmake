# ruvex_install_pkg_config(NAME [COMPONENT component])
#
# Installs NAME.pc, from cmake/NAME.pc.in, into LIBDIR/pkgconfig. The prefix
# it names is the one the files are installed under, which
# `cmake --install --prefix` may choose after configuring: so the file is
# written at install time, straight into its destination (concurrent installs
# into different prefixes share no intermediate file). Everything else in the
# template is filled in now.
function(ruvex_install_pkg_config name)
  cmake_parse_arguments(ARG "" "COMPONENT" "" ${ARGN})
  # Kept as a placeholder for the install-time pass.
  set(RUVEX_PC_PREFIX "@RUVEX_PC_PREFIX@")
  foreach(kind LIBDIR INCLUDEDIR)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
      set(RUVEX_PC_${kind} "${CMAKE_INSTALL_${kind}}")
    else()
      set(RUVEX_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
    endif()
  endforeach()
  set(_template ${PROJECT_BINARY_DIR}/pkgconfig/${name}.pc.in)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${name}.pc.in ${_template} @ONLY)

  if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
    set(_dir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  else()
    set(_dir "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
  endif()
  set(_component "")
  if(ARG_COMPONENT)
    set(_component COMPONENT ${ARG_COMPONENT})
  endif()
  install(CODE "
    set(RUVEX_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    set(_ruvex_pc \"\$ENV{DESTDIR}${_dir}/${name}.pc\")
    message(STATUS \"Installing: \${_ruvex_pc}\")
    configure_file(\"${_template}\" \"\${_ruvex_pc}\" @ONLY)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${_ruvex_pc}\")
  " ${_component})
endfunction()
