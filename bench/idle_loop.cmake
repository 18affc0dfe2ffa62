# The cost of waking alone: a loop that waits for terminal input a frame interval at a time and
# does nothing else, measured beside the client by scripts/measure_cpu.sh.
add_executable(idle_loop ${CMAKE_CURRENT_LIST_DIR}/idle_loop.cpp)
target_include_directories(idle_loop PRIVATE ${PROJECT_SOURCE_DIR}/src)
scanner_warnings(idle_loop)
