# Every dependency comes from the distribution and is found the standard way.
find_package(Threads REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core)
find_package(CURL REQUIRED)
find_package(PkgConfig REQUIRED)

if(VX_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(VX_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

