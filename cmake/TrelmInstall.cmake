# What `cmake --install` puts in place, by component, and the packages a host finds it by:
#
#   module   lib/libtrelm.so.MAJOR.MINOR.PATCH and its soname link lib/libtrelm.so.MAJOR
#   dev      include/trelm/host/*.h, the link lib/libtrelm.so, lib/cmake/trelm/ (find_package),
#            lib/pkgconfig/trelm.pc and share/doc/trelm/host-contract.md (host/README.md)
#   refhost  our reference host, lib/trelm/libvasdor.so and lib/trelm/libbrantel.so, the tool's
#            own, apart from the module                                    (TRELM_BUILD_REFHOST)
#   tool     bin/trelm, share/man/man1/trelm.1 and its bash completion
#            share/bash-completion/completions/trelm                       (TRELM_BUILD_TOOL)
#
# Every RUNPATH is relative ($ORIGIN for the libraries, $ORIGIN/../lib/trelm for the tool) and
# the package files find the tree from where they lie, so an installed tree can be moved or
# copied.
#
# The reference host's libraries carry the sonames the module's NEEDED entries name, so they
# must never lie where the module finds them by itself (its own folder): a host whose own
# libbrantel.so was dropped by the linker (--as-needed, when the host program calls none of its
# functions) would then have the module bind to ours, silently. In their folder of their own
# the tool finds them through its RUNPATH, and a module without its host's libraries fails to
# load, naming the one missing.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TRELM_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/trelm)
# The library folder as seen from the program folder: "../lib" for the usual layout.
file(RELATIVE_PATH TRELM_LIBDIR_FROM_BINDIR /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})
# The reference host's own folder, and the same as seen from the program folder.
set(TRELM_REFHOST_LIBDIR ${CMAKE_INSTALL_LIBDIR}/trelm)
file(RELATIVE_PATH TRELM_REFHOST_LIBDIR_FROM_BINDIR /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${TRELM_REFHOST_LIBDIR})

# The module: versioned, finding what it needs beside itself, in the build tree as installed.
set_target_properties(trelm_module PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  EXPORT_NAME module
  BUILD_WITH_INSTALL_RPATH ON
  INSTALL_RPATH "$ORIGIN")
set_target_properties(host_contract PROPERTIES EXPORT_NAME host)
target_include_directories(host_contract INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS trelm_module host_contract EXPORT trelmTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT module NAMELINK_COMPONENT dev)
install(FILES
    host/types.h host/records.h host/vasdor.h host/runtime.h host/brantel.h host/module.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/trelm/host COMPONENT dev)
install(FILES host/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME host-contract.md COMPONENT dev)
install(EXPORT trelmTargets NAMESPACE trelm:: DESTINATION ${TRELM_CMAKE_DIR} COMPONENT dev)

configure_package_config_file(cmake/trelmConfig.cmake.in ${CMAKE_BINARY_DIR}/trelmConfig.cmake
  INSTALL_DESTINATION ${TRELM_CMAKE_DIR})
# libtrelm.so.MAJOR keeps its interface across MAJOR.x: the same promise for the package.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/trelmConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/trelmConfig.cmake ${CMAKE_BINARY_DIR}/trelmConfigVersion.cmake
  DESTINATION ${TRELM_CMAKE_DIR} COMPONENT dev)

# trelm.pc names its prefix relative to its own folder (pkg-config's ${pcfiledir}).
set(TRELM_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH TRELM_PC_PREFIX_FROM_PCDIR /prefix/${TRELM_PC_DIR} /prefix)
string(REGEX REPLACE "/$" "" TRELM_PC_PREFIX_FROM_PCDIR "${TRELM_PC_PREFIX_FROM_PCDIR}")
configure_file(cmake/trelm.pc.in ${CMAKE_BINARY_DIR}/trelm.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/trelm.pc DESTINATION ${TRELM_PC_DIR} COMPONENT dev)

if(TRELM_BUILD_REFHOST)
  # The host libraries keep the unversioned sonames that the module's NEEDED entries name, in
  # a folder of their own (above: never beside the module).
  set_target_properties(vasdor brantel PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
  install(TARGETS vasdor brantel LIBRARY DESTINATION ${TRELM_REFHOST_LIBDIR} COMPONENT refhost)
endif()

if(TRELM_BUILD_TOOL)
  # The tool finds the reference host's libraries in their own folder of the tree when
  # installed, beside itself in the build tree; the same RUNPATH serves both, so none is
  # rewritten at install.
  set_target_properties(trelm PROPERTIES
    BUILD_WITH_INSTALL_RPATH ON
    INSTALL_RPATH "$ORIGIN/${TRELM_REFHOST_LIBDIR_FROM_BINDIR};$ORIGIN")
  install(TARGETS trelm RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
  # Its manual page and bash completion, made at build time from its command definitions.
  install(FILES ${TRELM_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)
  install(FILES ${TRELM_BASH_COMPLETION} DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT tool)
endif()

if(TRELM_BUILD_TOOL)
  # Where the tool looks for the module by default: beside itself, then in the library folder.
  target_compile_definitions(trelm_call PRIVATE
    TRELM_MODULE_FILE="libtrelm.so.${PROJECT_VERSION_MAJOR}"
    TRELM_LIBDIR_FROM_BINDIR="${TRELM_LIBDIR_FROM_BINDIR}")
endif()
