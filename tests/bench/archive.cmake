# Archive removal and append against the literal per-record write-through method and
# the bare disk floor, measured in the same run.
find_package(benchmark REQUIRED)
add_executable(bench_archive ${CMAKE_CURRENT_LIST_DIR}/bench_archive.cpp)
target_link_libraries(bench_archive PRIVATE tg_centre tg_platform benchmark::benchmark)
