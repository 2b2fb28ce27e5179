# Moc runs again when a file joins or leaves a globbed target: in an existing build tree a new
# Q_OBJECT header is missed otherwise. The listing is a header among the target's sources, so moc's
# dependency file names it; it is rewritten only when its content changes.
function(brevane_moc_follows_sources name srcs)
  list(JOIN srcs "\n// " listing)
  set(listing_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_sources.h")
  file(CONFIGURE OUTPUT "${listing_file}" CONTENT "// Sources of ${name}:\n// ${listing}\n")
  target_sources(${name} PRIVATE "${listing_file}")
endfunction()

# brevane_layer(NAME DEPS...): a static library from every source under the calling folder.
function(brevane_layer name)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h" "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc")
  if(NOT srcs)
    set(srcs "${CMAKE_SOURCE_DIR}/cmake/empty.cpp")
  endif()
  add_library(${name} STATIC ${srcs})
  brevane_moc_follows_sources(${name} "${srcs}")
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_compile_options(${name} PRIVATE ${BREVANE_WARNINGS})
  target_compile_definitions(${name} PUBLIC
    BREVANE_ASSET_DIR="${BREVANE_ASSET_DIR}" BREVANE_FONT_DIR="${BREVANE_FONT_DIR}")
  target_link_libraries(${name} PUBLIC ${L_DEPS})
endfunction()

# brevane_test(NAME [GUI] DEPS...): one test executable from every source under the calling folder.
# GUI tests get a QApplication with the fonts loaded, the others a QCoreApplication.
function(brevane_test name)
  cmake_parse_arguments(T "GUI" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  if(T_GUI)
    list(APPEND srcs "${CMAKE_SOURCE_DIR}/tests/support/main_gui.cpp")
    list(APPEND T_DEPS brevane_kit)
  else()
    list(APPEND srcs "${CMAKE_SOURCE_DIR}/tests/support/main_core.cpp")
  endif()
  add_executable(${name} ${srcs})
  brevane_moc_follows_sources(${name} "${srcs}")
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  target_compile_options(${name} PRIVATE ${BREVANE_WARNINGS})
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock Qt6::Test)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 900)
endfunction()
