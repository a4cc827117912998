# Qt's big headers, precompiled once for the whole build: every library, test and bench reuses the one header.
# Its owner links QtCore alone, so each user defines the same macros and more, which keeps the header valid. A
# macro the header itself reads must be alike everywhere: -pthread (_REENTRANT) comes with some libraries' flags,
# so every target gets it.
add_compile_options(-pthread)
file(WRITE ${CMAKE_BINARY_DIR}/pinwharf_pch.cpp "// The shared precompiled header's owner.\n")
add_library(pinwharf_pch OBJECT ${CMAKE_BINARY_DIR}/pinwharf_pch.cpp)
target_link_libraries(pinwharf_pch PRIVATE Qt6::Core)
set_target_properties(pinwharf_pch PROPERTIES UNITY_BUILD OFF)
target_precompile_headers(pinwharf_pch PRIVATE
  <QtCore/QString> <QtCore/QByteArray> <QtCore/QJsonObject> <QtCore/QJsonArray> <QtCore/QJsonDocument>
  <QtCore/QObject> <QtCore/QUuid> <QtCore/QList> <QtCore/QHash> <QtCore/QDateTime>
  <vector> <optional> <expected> <functional> <memory> <string> <algorithm>)

function(pinwharf_pch name)
  target_precompile_headers(${name} REUSE_FROM pinwharf_pch)
endfunction()

# One library per src/ folder; sources are picked up from the folder so that new files need no list edits.
# FLAT leaves subfolders out, for a folder whose subfolders are libraries of their own; EXCLUDE (a regex) leaves
# out the sources of one such subfolder while keeping the others.
function(pinwharf_library name)
  cmake_parse_arguments(ARG "FLAT" "EXCLUDE" "PUBLIC_DEPS;PRIVATE_DEPS;RESOURCES" ${ARGN})
  if(ARG_FLAT)
    set(glob GLOB)
  else()
    set(glob GLOB_RECURSE)
  endif()
  file(${glob} srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  add_library(${name} STATIC ${srcs} ${ARG_RESOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  pinwharf_pch(${name})
endfunction()

# One GoogleTest executable per tests/ folder, run by ctest with the offscreen platform. WRAP <modes...> (bus,
# keyring, ...) runs it in a private session through tests/support/run-isolated.sh, ISOLATED in one without any
# mode (a private home alone); ARGS go to the executable; sources matching the EXCLUDE regex belong to other targets.
function(pinwharf_test name)
  cmake_parse_arguments(ARG "ISOLATED" "LABEL;TIMEOUT;EXCLUDE" "DEPS;ENV;WRAP;ARGS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} pinwharf_testsupport)
  pinwharf_pch(${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set(command $<TARGET_FILE:${name}> --gtest_color=no ${ARG_ARGS})
  if(ARG_WRAP OR ARG_ISOLATED)
    list(TRANSFORM ARG_WRAP PREPEND "--")
    set(command ${PROJECT_SOURCE_DIR}/tests/support/run-isolated.sh ${ARG_WRAP} -- ${command})
  endif()
  add_test(NAME ${name} COMMAND ${command})
  set_tests_properties(${name} PROPERTIES
    LABELS "${ARG_LABEL}"
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "${PINWHARF_TEST_ENVIRONMENT};PINWHARF_SOURCE_DIR=${PROJECT_SOURCE_DIR};PINWHARF_SHARED_DIR=${PROJECT_SOURCE_DIR}/../shared;${ARG_ENV}")
  if("--pg" IN_LIST ARG_WRAP)
    # One throwaway cluster at a time: run as root, pg_virtualenv always names it 15/regress.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK pinwharf-pg-cluster)
  endif()
endfunction()
