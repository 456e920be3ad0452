# The PostgreSQL back end of trelm_db (pg_*.cc), built when TRELM_WITH_POSTGRES is on. Reading
# a target (pg_target.cc) is always built, so that a build without it still says why it cannot
# open a server's database.
target_sources(trelm_db PRIVATE ${CMAKE_CURRENT_LIST_DIR}/pg_target.cc)

if(TRELM_WITH_POSTGRES)
  find_package(PostgreSQL REQUIRED)
  target_sources(trelm_db PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/pg_connection.cc
    ${CMAKE_CURRENT_LIST_DIR}/pg_index.cc
    ${CMAKE_CURRENT_LIST_DIR}/pg_link.cc
    ${CMAKE_CURRENT_LIST_DIR}/pg_placeholders.cc
    ${CMAKE_CURRENT_LIST_DIR}/pg_statement.cc)
  target_link_libraries(trelm_db PUBLIC PostgreSQL::PostgreSQL)
  target_compile_definitions(trelm_db PUBLIC TRELM_HAVE_POSTGRES)
endif()

if(TRELM_BUILD_TESTS)
  trelm_add_test(pg_target_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/pg_target_test.cc LIBS trelm_db)
  if(TRELM_WITH_POSTGRES)
    # What the tests against a server share: TRELM_PG_URL and a scratch schema per test.
    add_library(trelm_pg_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/pg_test_server.cc)
    target_link_libraries(trelm_pg_test_support PUBLIC trelm_db GTest::gtest)

    trelm_add_test(pg_backend_test
      SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/pg_connection_test.cc
        ${CMAKE_CURRENT_LIST_DIR}/pg_index_test.cc
        ${CMAKE_CURRENT_LIST_DIR}/pg_placeholders_test.cc
      LIBS trelm_pg_test_support brantel)
  endif()
endif()

if(TRELM_BUILD_TESTS AND TRELM_WITH_POSTGRES)
  # The module's end-to-end cases with their index rows on the server.
  trelm_add_test(pg_call_cases_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/pg_call_cases_test.cc
    LIBS trelm_pg_test_support trelm_tool_lib trelm_test_support)
  add_dependencies(pg_call_cases_test trelm_module)
endif()

if(TRELM_BUILD_TESTS AND TRELM_WITH_POSTGRES)
  # Payroll runs on the server beside the same runs on SQLite.
  trelm_add_test(pg_run_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/pg_run_test.cc
    LIBS trelm_pg_test_support trelm_runs trelm_test_support)
  add_dependencies(pg_run_test trelm trelm_module)
endif()

if(TRELM_BUILD_TESTS AND TRELM_WITH_POSTGRES AND TARGET trelm_run_test_support)
  # The payroll-run tests take the back end as a parameter: their scratch databases on the
  # server come from the same support.
  target_link_libraries(trelm_run_test_support PUBLIC trelm_pg_test_support)
endif()
