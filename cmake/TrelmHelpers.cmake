# trelm_folder_headers(TARGET FOLDER [PUBLIC|INTERFACE]): makes the headers of FOLDER reachable as
# "FOLDER/name.h" to TARGET and to every target that links it, and to no other. Each folder gets
# an include root of its own in the build tree (a directory FOLDER holding one link to each
# header of the source folder, and none to its subfolders), so a unit that includes a header of
# a folder it does not link fails to build, a subfolder (db/postgres/) included: the order of
# the layers is the build's, not a convention. A header added to the folder gets its link when
# the build next runs CMake, which it does by itself (CONFIGURE_DEPENDS).
function(trelm_folder_headers target folder)
  set(scope PUBLIC)
  if(ARGC GREATER 2)
    set(scope ${ARGV2})
  endif()
  string(REPLACE "/" "_" root_name "${folder}")
  set(root ${CMAKE_BINARY_DIR}/header-roots/${root_name})
  file(MAKE_DIRECTORY "${root}/${folder}")
  file(GLOB headers CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/*.h")
  foreach(header IN LISTS headers)
    get_filename_component(name "${header}" NAME)
    if(NOT EXISTS "${root}/${folder}/${name}")
      file(CREATE_LINK "${header}" "${root}/${folder}/${name}" SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${root}>)
endfunction()

# trelm_add_test(NAME SOURCES src... LIBS lib... [NEEDS target...]): one GoogleTest program,
# registered with CTest test by test. NEEDS names the built programs it runs (trelm,
# trelm_module), which are built before it.
function(trelm_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;NEEDS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_NEEDS)
    add_dependencies(${name} ${T_NEEDS})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "TRELM_BIN=${CMAKE_BINARY_DIR}/bin")
endfunction()
