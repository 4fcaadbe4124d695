# The fuzz targets: a name, its source and, for the sources shared by several methods, the
# method code. fuzz/CMakeLists.txt (libFuzzer programs) and tests/fuzz/CMakeLists.txt (replay
# programs under CTest) each define vesk_fuzz_target and include this list; the corpus of a
# target is fuzz/corpus/<name>/.
vesk_fuzz_target(decode_cx8 SOURCE decode_matrix.cpp METHOD 0)
vesk_fuzz_target(decode_cx7 SOURCE decode_matrix.cpp METHOD 1)
vesk_fuzz_target(decode_vr8 SOURCE decode_matrix.cpp METHOD 2)
vesk_fuzz_target(decode_lz SOURCE decode_lz.cpp)
vesk_fuzz_target(decode_plane SOURCE decode_plane.cpp)
vesk_fuzz_target(decode_dc8 SOURCE decode_dc8.cpp)
vesk_fuzz_target(read_container SOURCE read_container.cpp)
vesk_fuzz_target(read_records SOURCE read_records.cpp)
vesk_fuzz_target(parse_parameters SOURCE parse_parameters.cpp)
vesk_fuzz_target(load_message_file SOURCE load_message_file.cpp)
vesk_fuzz_target(load_definition_file SOURCE load_definition_file.cpp)
vesk_fuzz_target(load_code_table SOURCE load_code_table.cpp)
vesk_fuzz_target(roundtrip_cx8 SOURCE roundtrip_method.cpp METHOD 0)
vesk_fuzz_target(roundtrip_cx7 SOURCE roundtrip_method.cpp METHOD 1)
vesk_fuzz_target(roundtrip_vr8 SOURCE roundtrip_method.cpp METHOD 2)
vesk_fuzz_target(roundtrip_adc SOURCE roundtrip_method.cpp METHOD 3)
vesk_fuzz_target(roundtrip_ndc SOURCE roundtrip_method.cpp METHOD 4)
vesk_fuzz_target(roundtrip_dc8 SOURCE roundtrip_method.cpp METHOD 8)
vesk_fuzz_target(roundtrip_container SOURCE roundtrip_container.cpp)
