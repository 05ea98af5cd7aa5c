# The GTK 4 + WebKitGTK 6.0 host, the page's asset table, the icons, and the two executables:
#   ledgerwick             the shipped application
#   ledgerwick-automation  the same host with WebKit automation allowed and the recording
#                          opener, for the end-to-end tests (never shipped)

pkg_check_modules(GTK4 REQUIRED IMPORTED_TARGET gtk4)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkitgtk-6.0)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)

# ---- build-time tools --------------------------------------------------------------------
add_executable(ledgerwick-asset-pack src/app/asset_pack.cc)
target_link_libraries(ledgerwick-asset-pack PRIVATE PkgConfig::BROTLI PkgConfig::SODIUM)

add_executable(ledgerwick-icons src/app/icon_draw.cc)
target_link_libraries(ledgerwick-icons PRIVATE PkgConfig::CAIRO m)

# ---- the page's files: ui/ plus what scripts/vendor-* generate, packed into C++ --------------
# Runs on every build; the packer rewrites its outputs only when the asset set changed.
set(LW_GENERATED ${CMAKE_BINARY_DIR}/generated)
set(LW_SHIPPED_ASSETS ${LW_GENERATED}/assets_shipped.cc)
set(LW_AUTOMATION_ASSETS ${LW_GENERATED}/assets_automation.cc)
add_custom_target(ledgerwick-assets ALL
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/build-assets ${CMAKE_BINARY_DIR}
          $<TARGET_FILE:ledgerwick-asset-pack>
  BYPRODUCTS ${LW_SHIPPED_ASSETS} ${LW_GENERATED}/assets_shipped.bin
             ${LW_AUTOMATION_ASSETS} ${LW_GENERATED}/assets_automation.bin
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Packing the page's assets"
  VERBATIM)
add_dependencies(ledgerwick-assets ledgerwick-asset-pack)

foreach(kind shipped automation)
  add_library(ledgerwick_assets_${kind} STATIC ${LW_GENERATED}/assets_${kind}.cc)
  set_source_files_properties(${LW_GENERATED}/assets_${kind}.cc PROPERTIES
    GENERATED TRUE OBJECT_DEPENDS ${LW_GENERATED}/assets_${kind}.bin)
  target_include_directories(ledgerwick_assets_${kind} PRIVATE src)
  add_dependencies(ledgerwick_assets_${kind} ledgerwick-assets)
endforeach()

# ---- icons and desktop entry --------------------------------------------------------------
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/icons/hicolor/256x256/apps/ledgerwick.png
  COMMAND ledgerwick-icons ${CMAKE_BINARY_DIR}/icons
  DEPENDS ledgerwick-icons
  COMMENT "Drawing the application icons")
add_custom_target(ledgerwick-icon-set ALL
  DEPENDS ${CMAKE_BINARY_DIR}/icons/hicolor/256x256/apps/ledgerwick.png)
configure_file(src/app/app.ledgerwick.Ledgerwick.desktop
  ${CMAKE_BINARY_DIR}/app.ledgerwick.Ledgerwick.desktop COPYONLY)

# ---- the host library, once per build flavour ----------------------------------------------
file(GLOB HOST_SOURCES CONFIGURE_DEPENDS src/host/*.cc)
foreach(flavour shipped automation)
  set(lib ledgerwick_host_${flavour})
  add_library(${lib} STATIC ${HOST_SOURCES})
  target_include_directories(${lib} PUBLIC src)
  target_link_libraries(${lib} PUBLIC ledgerwick_core PkgConfig::GTK4 PkgConfig::WEBKIT
                        PkgConfig::GIO PkgConfig::GIO_UNIX PkgConfig::BROTLI PkgConfig::EPOXY)
  if(flavour STREQUAL "automation")
    target_compile_definitions(${lib} PUBLIC LEDGERWICK_AUTOMATION=1)
  endif()
endforeach()
add_library(ledgerwick_host ALIAS ledgerwick_host_shipped)

add_executable(ledgerwick src/main/main.cc)
target_link_libraries(ledgerwick PRIVATE ledgerwick_host_shipped ledgerwick_assets_shipped)

add_executable(ledgerwick-automation src/main/main.cc)
target_link_libraries(ledgerwick-automation PRIVATE ledgerwick_host_automation
                      ledgerwick_assets_automation)

include(cmake/package.cmake)

# ---- tests of the host's pure parts (no display needed) --------------------------------------
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)
file(GLOB HOST_TESTS CONFIGURE_DEPENDS tests/host/*_test.cc)
if(HOST_TESTS)
  add_executable(ledgerwick_host_tests ${HOST_TESTS})
  target_link_libraries(ledgerwick_host_tests PRIVATE ledgerwick_host_shipped
                        GTest::gtest GTest::gtest_main)
  gtest_discover_tests(ledgerwick_host_tests DISCOVERY_TIMEOUT 60)
endif()
