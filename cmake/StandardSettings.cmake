# Options every target links: language level, warnings, sanitizers.
add_library(vesk_options INTERFACE)
target_compile_features(vesk_options INTERFACE cxx_std_20)
target_compile_options(vesk_options INTERFACE
  -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wnull-dereference
  -Wimplicit-fallthrough -Wformat=2)
if(VESK_WERROR)
  target_compile_options(vesk_options INTERFACE -Werror)
endif()
target_compile_definitions(vesk_options INTERFACE _FILE_OFFSET_BITS=64)

set(VESK_SANITIZERS "")
if(ENABLE_ASAN)
  list(APPEND VESK_SANITIZERS address)
endif()
if(ENABLE_UBSAN)
  list(APPEND VESK_SANITIZERS undefined)
endif()
if(ENABLE_TSAN)
  list(APPEND VESK_SANITIZERS thread)
endif()
if(VESK_SANITIZERS)
  list(JOIN VESK_SANITIZERS "," _san)
  # Sanitizers apply to every target, so that one sanitized build covers libraries,
  # programs and tests alike.
  add_compile_options(-fsanitize=${_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_san})
  add_compile_definitions(VESK_SANITIZED=1)
endif()

# Fuzzing (clang only): every library is instrumented for libFuzzer and built with
# AddressSanitizer and UndefinedBehaviorSanitizer; the fuzz programs add -fsanitize=fuzzer.
if(ENABLE_FUZZING)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ENABLE_FUZZING needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(VESK_SANITIZED=1)
endif()
