# The reference host and the module opened with dlopen by a process that links none of them,
# each way in a fresh process: from C (with RTLD_LOCAL and RTLD_GLOBAL) and from Python's
# ctypes. The Python check needs a process without the sanitizers' runtime, so it is left out
# of the sanitizer build.
find_package(Threads REQUIRED)
add_executable(load_anywhere_test ${CMAKE_CURRENT_LIST_DIR}/load_anywhere_test.c)
target_link_libraries(load_anywhere_test PRIVATE host_contract ${CMAKE_DL_LIBS} Threads::Threads)
set_target_properties(load_anywhere_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
add_dependencies(load_anywhere_test vasdor brantel trelm_module)

set(TRELM_LOAD_ARGS $<TARGET_FILE:vasdor> $<TARGET_FILE:brantel> $<TARGET_FILE:trelm_module>)
foreach(scope local global)
  add_test(NAME load_anywhere_c_${scope} COMMAND load_anywhere_test ${scope} ${TRELM_LOAD_ARGS})
endforeach()

if(NOT TRELM_SANITIZE)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    foreach(scope local global)
      add_test(NAME load_anywhere_ctypes_${scope}
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/load_with_ctypes.py ${scope} ${TRELM_LOAD_ARGS})
    endforeach()
  else()
    message(WARNING "python3 not found: the ctypes load check is not registered")
  endif()
endif()
