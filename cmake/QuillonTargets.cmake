# A library loaded by name at run time is "<Name>.so": no "lib" prefix.
function(quillon_runtime_module target)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".so")
endfunction()

# A library that tests preload into programs of any build, outside ones too, is never built
# with a sanitizer: its runtime must not come into a program that has none.
function(quillon_uninstrumented target)
  target_compile_options(${target} PRIVATE -fno-sanitize=all)
  target_link_options(${target} PRIVATE -fno-sanitize=all)
endfunction()

# quillon_unity(<target> [APART <files...>])
# Compiles the target's files in batches of eight, one compiler run per batch, so the headers they
# share are parsed once. APART names files compiled on their own because they define file-local
# names (a log tag, a helper) that another file of the target defines too. A target whose files
# switch the instruction set with a file-wide pragma must not be batched.
function(quillon_unity target)
  cmake_parse_arguments(U "" "" "APART" ${ARGN})
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  if(U_APART)
    set_source_files_properties(${U_APART} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

# quillon_add_gtest(<name> [QT_MAIN] SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>]
#                   [RESOURCE_LOCK <name>] [APART <files...>] [ONE_BY_ONE])
# A GoogleTest program whose cases run one by one under ctest, each within TIMEOUT seconds (120)
# times QUILLON_TEST_TIME_SCALE. testing/src/TestEnvironment.cpp
# sets QUILLON_NET_SCOPE=loopback, QT_QPA_PLATFORM=offscreen, QUILLON_BIN_DIR and QUILLON_SOURCE_DIR,
# and runs the program in a fresh temporary working folder (removed at exit).
# QT_MAIN: the test main creates a QApplication first (widgets, event loops, sockets).
# MODAL_GUARD (with QT_MAIN): a modal window that a test does not say it answers fails the test
# (quillon/testing/ModalGuard.h).
# The files are compiled in batches of eight; APART names files compiled on their own because
# they define file-local helpers under the same names as another file of the batch; ONE_BY_ONE
# compiles every file on its own.
function(quillon_add_gtest name)
  cmake_parse_arguments(T "QT_MAIN;ONE_BY_ONE;MODAL_GUARD" "TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS;LABELS;APART" ${ARGN})
  if(NOT QUILLON_BUILD_TESTS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES} $<TARGET_OBJECTS:quillon_test_environment>)
  # A test's own code is built for a short compile, not for speed; the libraries it drives keep the
  # build's optimisation. Its files are compiled in batches, so the headers they share are read once
  # (a file of a batch is not a header: GoogleTest's fixtures in its anonymous namespace are fine).
  target_compile_options(${name} PRIVATE -O0 -Wno-subobject-linkage)
  if(NOT T_ONE_BY_ONE)
    quillon_unity(${name} APART ${T_APART})
  endif()
  target_compile_definitions(${name} PRIVATE
    QUILLON_TEST_BIN_DIR="${QUILLON_BIN_DIR}" QUILLON_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_QT_MAIN)
    set(main_lib quillon_test_main_qt)
  else()
    set(main_lib GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} quillon_testsupport ${main_lib} GTest::gtest GTest::gmock quillon_warnings)
  set(lock_property)
  if(T_RESOURCE_LOCK)
    set(lock_property RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
  set(guard_property)
  if(T_MODAL_GUARD)
    set(guard_property ENVIRONMENT QUILLON_TEST_MODAL_GUARD=1)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    PROPERTIES
      ${lock_property}
      ${guard_property}
      TIMEOUT ${T_TIMEOUT}
      LABELS "${T_LABELS}")
  # The TIMEOUT follows the time scale ctest runs under, read when the tests are listed.
  set(timeout_file "${CMAKE_CURRENT_BINARY_DIR}/timeout_${name}.cmake")
  file(WRITE "${timeout_file}" "set(quillon_timeout_program ${name})
set(quillon_timeout ${T_TIMEOUT})
include(\"${CMAKE_SOURCE_DIR}/cmake/ScaledTestTimeout.cmake\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${timeout_file}")
endfunction()

# quillon_lock_tests(<lock> <program> <test names...>)
# Gives single tests of a GoogleTest program of this folder a ctest resource lock, so ctest never
# runs two tests holding the same lock at once. Call it after quillon_add_gtest: the tests exist only
# once the program has listed them, which its include file does first. A name the program does not
# list stops ctest.
function(quillon_lock_tests lock program)
  if(NOT QUILLON_BUILD_TESTS)
    return()
  endif()
  set(file "${CMAKE_CURRENT_BINARY_DIR}/lock_${lock}_${program}.cmake")
  list(JOIN ARGN " " names)
  file(WRITE "${file}" "cmake_policy(PUSH)
cmake_policy(SET CMP0057 NEW)
if(DEFINED ${program}_TESTS)
  foreach(t ${names})
    if(NOT t IN_LIST ${program}_TESTS)
      message(FATAL_ERROR \"${program} has no test \${t} to lock\")
    endif()
  endforeach()
  set_tests_properties(${names} PROPERTIES RESOURCE_LOCK ${lock})
endif()
cmake_policy(POP)
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

# A module that an outside host loads (an SDK core, a vendor program) keeps the platform layer
# inside itself, hidden, instead of needing libQuillonPlatform.so beside it. Its settings then
# come only from the environment, as they do for every copy.
function(quillon_private_platform target)
  set_target_properties(${target} PROPERTIES QUILLON_PRIVATE_PLATFORM ON)
endfunction()

function(_quillon_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _quillon_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Every target defined in dir and below that compiles code: programs and libraries.
function(_quillon_compiled_targets_below dir out)
  _quillon_targets_below(${dir} targets)
  set(compiled)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      list(APPEND compiled ${t})
    endif()
  endforeach()
  set(${out} ${compiled} PARENT_SCOPE)
endfunction()

# Hidden by default: every shared library and module (and every object library that feeds one)
# compiles with hidden visibility, and no symbol of a static library it links leaves it. What a
# library offers carries its own export macro; tests/library_exports checks the result.
function(quillon_hide_library_insides)
  _quillon_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type MATCHES "^(SHARED|MODULE|OBJECT)_LIBRARY$")
      set_target_properties(${t} PROPERTIES
        C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    endif()
    if(type MATCHES "^(SHARED|MODULE)_LIBRARY$")
      set_property(TARGET ${t} APPEND PROPERTY LINK_OPTIONS "LINKER:--exclude-libs,ALL")
    endif()
  endforeach()
endfunction()

# Every library and program of the folders given, tests aside (quillon_add_gtest batches those), is
# compiled in batches. A file that switches the instruction set or optimisation with a file-wide
# pragma is compiled on its own, as is every file of QUILLON_UNITY_APART (paths from the source root).
function(quillon_unity_below)
  foreach(dir ${ARGN})
    _quillon_compiled_targets_below(${CMAKE_SOURCE_DIR}/${dir} targets)
    foreach(t ${targets})
      get_target_property(unity ${t} UNITY_BUILD)
      if(unity)
        continue()
      endif()
      get_target_property(sources ${t} SOURCES)
      get_target_property(source_dir ${t} SOURCE_DIR)
      set(apart)
      foreach(s ${sources})
        if(NOT s MATCHES "\\.(cpp|cc|cxx)$" OR s MATCHES "^\\$<")
          continue()
        endif()
        get_filename_component(path ${s} ABSOLUTE BASE_DIR ${source_dir})
        file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${path})
        if(rel IN_LIST QUILLON_UNITY_APART)
          list(APPEND apart ${path})
        elseif(EXISTS ${path})
          file(STRINGS ${path} pragma REGEX "^[ \t]*#[ \t]*pragma[ \t]+(GCC|clang)[ \t]+(target|optimize|attribute)")
          if(pragma)
            list(APPEND apart ${path})
          endif()
        endif()
      endforeach()
      set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
      if(apart)
        set_source_files_properties(${apart} TARGET_DIRECTORY ${t} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endforeach()
endfunction()

# The programs that draw the documentation's pictures (names ending in "screenshot(s)" or
# "_screens") are built only on demand, all of them with the target quillon_pictures: no test runs
# them, so the test command does not compile them.
function(quillon_pictures_target)
  _quillon_targets_below(${CMAKE_SOURCE_DIR} targets)
  set(pictures)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE" AND t MATCHES "([Ss]creenshots?|_screens)$")
      set_target_properties(${t} PROPERTIES EXCLUDE_FROM_ALL ON)
      list(APPEND pictures ${t})
    endif()
  endforeach()
  add_custom_target(quillon_pictures)
  if(pictures)
    add_dependencies(quillon_pictures ${pictures})
  endif()
endfunction()

# The target quillon_programs: every program, library and generated file of a normal build outside
# the folders of tests, benchmarks and fuzz harnesses, so scripts/run.sh builds what a run needs in
# a build folder configured with or without them.
function(quillon_programs_target)
  _quillon_targets_below(${CMAKE_SOURCE_DIR} targets)
  set(programs)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(dir ${t} SOURCE_DIR)
    get_target_property(apart ${t} EXCLUDE_FROM_ALL)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
    if(apart OR NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|UTILITY)$"
       OR "/${rel}/" MATCHES "/(tests|bench|fuzz|testing)/")
      continue()
    endif()
    list(APPEND programs ${t})
  endforeach()
  add_custom_target(quillon_programs DEPENDS ${programs})
endfunction()

# quillon_bench_check(<target> [ARGS <args...>] [TIMEOUT <s>])
# Registers the benchmark program as the test <target>.check: it runs every benchmark once, with
# a single iteration where the benchmark leaves the count open, so each pair's own output check
# runs and no time is looked at. A benchmark that reports an error fails the test. ARGS replace
# the Google Benchmark arguments for a program of another kind. Each runs in a scratch folder of
# its own (some write pictures into the current folder).
function(quillon_bench_check target)
  cmake_parse_arguments(B "" "TIMEOUT" "ARGS" ${ARGN})
  if(NOT QUILLON_BUILD_TESTS)
    return()
  endif()
  if(NOT B_TIMEOUT)
    set(B_TIMEOUT 300)
  endif()
  if(NOT B_ARGS)
    set(B_ARGS --benchmark_min_time=0)
  endif()
  set(scratch ${CMAKE_BINARY_DIR}/bench-check/${target})
  file(MAKE_DIRECTORY ${scratch})
  add_test(NAME ${target}.check COMMAND ${target} ${B_ARGS} WORKING_DIRECTORY ${scratch})
  set_tests_properties(${target}.check PROPERTIES
    FAIL_REGULAR_EXPRESSION "ERROR OCCURRED"
    ENVIRONMENT "QUILLON_NET_SCOPE=loopback;QT_QPA_PLATFORM=offscreen"
    LABELS bench
    TIMEOUT ${B_TIMEOUT})
endfunction()

# Copies Qt's own catalogue of a language (Debian's qttranslations5-l10n) to DEST, for a program that
# shows Qt's standard dialogs and buttons in that language.
function(quillon_copy_qt_catalogue language dest)
  get_target_property(qmake Qt5::qmake IMPORTED_LOCATION)
  execute_process(COMMAND ${qmake} -query QT_INSTALL_TRANSLATIONS OUTPUT_VARIABLE folder
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT EXISTS "${folder}/qtbase_${language}.qm")
    message(FATAL_ERROR "qtbase_${language}.qm not found in ${folder}: install qttranslations5-l10n")
  endif()
  configure_file(${folder}/qtbase_${language}.qm ${dest} COPYONLY)
endfunction()

# Qt's code generators run for a target only where it has something for them: a class of Qt's meta
# objects (Q_OBJECT, Q_GADGET, Q_NAMESPACE, a plugin's metadata) or a form (.ui, an included ui_*.h)
# in its files or in the header beside each. Every other target's generator run and its empty
# collection file cost the build a step each. A target with a file generated at build time keeps them.
function(quillon_autogen_only_where_needed)
  _quillon_compiled_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(t ${targets})
    get_target_property(automoc ${t} AUTOMOC)
    get_target_property(autouic ${t} AUTOUIC)
    if(NOT automoc AND NOT autouic)
      continue()
    endif()
    get_target_property(sources ${t} SOURCES)
    get_target_property(source_dir ${t} SOURCE_DIR)
    set(needed OFF)
    foreach(s ${sources})
      if(s MATCHES "^\\$<")
        continue()
      endif()
      get_filename_component(path ${s} ABSOLUTE BASE_DIR ${source_dir})
      if(NOT EXISTS ${path} OR path MATCHES "\\.ui$")
        set(needed ON)
        break()
      endif()
      get_filename_component(dir ${path} DIRECTORY)
      get_filename_component(base ${path} NAME_WE)
      set(files ${path})
      foreach(ext h hpp hxx hh)
        foreach(beside ${dir}/${base}.${ext} ${dir}/${base}_p.${ext})
          if(EXISTS ${beside})
            list(APPEND files ${beside})
          endif()
        endforeach()
      endforeach()
      foreach(f ${files})
        file(STRINGS ${f} marks REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|Q_PLUGIN_METADATA|ui_[A-Za-z0-9_]*\\.h")
        if(marks)
          set(needed ON)
          break()
        endif()
      endforeach()
      if(needed)
        break()
      endif()
    endforeach()
    if(NOT needed)
      set_target_properties(${t} PROPERTIES AUTOMOC OFF AUTOUIC OFF)
    endif()
  endforeach()
endfunction()
