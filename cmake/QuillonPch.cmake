# Precompiled headers. A few donor targets build one header set of cmake/pch/ each, once; every
# other target reuses the donor of its kind (REUSE_FROM) instead of parsing those headers again in
# each of its files. quillon_precompile_all(), called after every folder is added, picks the donor
# by what a target links: the main program's library, Qt widgets, Qt, or neither; GoogleTest
# makes it a test program when its own code is compiled without optimisation, as the test donors are.
#
# GCC takes a precompiled header only when every macro defined for the donor is defined alike for
# the user, the macros its headers test (NDEBUG, QT_NO_DEBUG, QT_*_LIB, __OPTIMIZE__) agree, and so do the flags
# that shape code (-fPIC/-fPIE): each donor links only what every user of its kind links. Where a
# user still differs, GCC reads the headers instead and -Winvalid-pch says so: slower, never wrong.
# A target opts out with the property QUILLON_NO_PCH. A folder whose sources are not Qt code but
# use Qt's keywords as names (an array called slots) sets QUILLON_PCH_WITHOUT_QT on itself: its
# targets below get the donors without Qt's headers.

set(QUILLON_PCH_HEADERS ${CMAKE_CURRENT_LIST_DIR}/pch)
define_property(DIRECTORY PROPERTY QUILLON_PCH_WITHOUT_QT INHERITED
                BRIEF_DOCS "Targets of this folder take the precompiled headers without Qt's"
                FULL_DOCS "See cmake/QuillonPch.cmake.")

function(_quillon_pch_donor name header)
  set(source ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// The donor of the precompiled ${header}.\n")
  add_library(${name} OBJECT ${source})
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_precompile_headers(${name} PRIVATE ${QUILLON_PCH_HEADERS}/${header})
  # The header's inline functions keep the visibility they were compiled with: hidden, as in every
  # library here, so none leaves a library that takes them (tests/library_exports). Every target
  # that takes a donor is hidden too: a class of default visibility warns of each field whose type
  # the header made hidden.
  set_target_properties(${name} PROPERTIES QUILLON_NO_PCH ON
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# The targets target links, directly or through the libraries it links (usage requirements).
function(_quillon_link_closure target out)
  get_property(known GLOBAL PROPERTY _QUILLON_CLOSURE_${target} SET)
  if(known)
    get_property(closure GLOBAL PROPERTY _QUILLON_CLOSURE_${target})
    set(${out} ${closure} PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY _QUILLON_CLOSURE_${target} "")  # a cycle ends here
  get_target_property(type ${target} TYPE)
  set(direct)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(linked ${target} LINK_LIBRARIES)
    if(linked)
      list(APPEND direct ${linked})
    endif()
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND direct ${interface})
  endif()
  set(closure)
  foreach(item IN LISTS direct)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item MATCHES "^\\$<" OR NOT TARGET "${item}")
      continue()
    endif()
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    if(item IN_LIST closure)
      continue()
    endif()
    list(APPEND closure ${item})
    _quillon_link_closure(${item} more)
    list(APPEND closure ${more})
  endforeach()
  list(REMOVE_DUPLICATES closure)
  set_property(GLOBAL PROPERTY _QUILLON_CLOSURE_${target} "${closure}")
  set(${out} ${closure} PARENT_SCOPE)
endfunction()

function(quillon_precompile_all)
  _quillon_pch_donor(quillon_pch_std std.h)
  _quillon_pch_donor(quillon_pch_qt qt.h Qt5::Core)
  _quillon_pch_donor(quillon_pch_widgets widgets.h Qt5::Widgets opencv_core)
  if(QUILLON_BUILD_TESTS)
    _quillon_pch_donor(quillon_pch_test test.h Qt5::Core GTest::gtest GTest::gmock)
    _quillon_pch_donor(quillon_pch_plain_test plain_test.h GTest::gtest GTest::gmock)
    _quillon_pch_donor(quillon_pch_widget_test widget_test.h Qt5::Widgets opencv_core GTest::gtest GTest::gmock)
    if(TARGET QuillonApp)
      _quillon_pch_donor(quillon_pch_app_test app_test.h QuillonApp Qt5::Test GTest::gtest GTest::gmock)
    endif()
    # A test's own code is compiled without optimisation (quillon_add_gtest), and GCC refuses a
    # header precompiled with __OPTIMIZE__ for it.
    foreach(donor quillon_pch_test quillon_pch_plain_test quillon_pch_widget_test quillon_pch_app_test)
      if(TARGET ${donor})
        target_compile_options(${donor} PRIVATE -O0)
      endif()
    endforeach()
  endif()

  _quillon_compiled_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(off ${target} QUILLON_NO_PCH)
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(off OR own OR reused)
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
    if(NOT sources)
      continue()
    endif()
    _quillon_link_closure(${target} closure)
    get_target_property(srcdir ${target} SOURCE_DIR)
    get_property(withoutQt DIRECTORY ${srcdir} PROPERTY QUILLON_PCH_WITHOUT_QT)
    if(withoutQt)
      list(FILTER closure EXCLUDE REGEX "^(Qt5::|QuillonApp$)")
    endif()
    set(donor)
    get_target_property(options ${target} COMPILE_OPTIONS)
    if(NOT "-O0" IN_LIST options)
      list(FILTER closure EXCLUDE REGEX "^GTest::")  # optimised test support: the donors of the build's code
    endif()
    if("GTest::gtest" IN_LIST closure OR "GTest::GTest" IN_LIST closure)
      if("QuillonApp" IN_LIST closure AND "Qt5::Test" IN_LIST closure AND TARGET quillon_pch_app_test)
        set(donor quillon_pch_app_test)
      elseif("Qt5::Widgets" IN_LIST closure)
        set(donor quillon_pch_widget_test)
      elseif("Qt5::Core" IN_LIST closure)
        set(donor quillon_pch_test)
      else()
        set(donor quillon_pch_plain_test)
      endif()
    elseif("Qt5::Widgets" IN_LIST closure)
      set(donor quillon_pch_widgets)
    elseif("Qt5::Core" IN_LIST closure)
      set(donor quillon_pch_qt)
    elseif(NOT type STREQUAL "EXECUTABLE")
      set(donor quillon_pch_std)  # the donor is position independent, as libraries are here
    endif()
    if(donor AND TARGET ${donor})
      target_precompile_headers(${target} REUSE_FROM ${donor})
      target_compile_options(${target} PRIVATE -Winvalid-pch)
      set_target_properties(${target} PROPERTIES
        C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
      # Loading a precompiled header costs seconds; the moc collection file is mostly empty.
      get_target_property(automoc ${target} AUTOMOC)
      if(automoc)
        get_target_property(bindir ${target} BINARY_DIR)
        set_source_files_properties(${bindir}/${target}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${target}
                                    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
      endif()
    endif()
  endforeach()
endfunction()
