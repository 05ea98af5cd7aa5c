# The libFuzzer targets of tests/fuzz, one per parser of outside input: a clang build of the
# core with AddressSanitizer and UndefinedBehaviorSanitizer (scripts/fuzz configures it in a
# build folder of its own; the ordinary build never includes this file).

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "LEDGERWICK_FUZZ needs clang (scripts/fuzz uses clang++-16)")
endif()

set(LW_SANITIZERS -fsanitize=address,undefined -fno-sanitize-recover=undefined
                  -fno-omit-frame-pointer)
# libstdc++ 12 offers <expected> only to compilers announcing C++20 concepts, which clang 16
# implements without announcing them.
target_compile_options(ledgerwick_core PUBLIC -D__cpp_concepts=202002L
                       -Wno-macro-redefined -fsanitize=fuzzer-no-link ${LW_SANITIZERS})
target_link_options(ledgerwick_core PUBLIC ${LW_SANITIZERS})

file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS tests/fuzz/*_fuzz.cc)
foreach(src ${FUZZ_SOURCES})
  get_filename_component(name ${src} NAME_WE)
  # The bridge's wire format is GTK-free; its window operations are fuzzed with the core.
  add_executable(${name} ${src} src/host/ipc_request.cc)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ledgerwick_core)
endforeach()
