# Every dependency comes from the distribution and is found the standard way.
find_package(Threads REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Xml OpenGL)
find_package(CURL REQUIRED)
find_package(PkgConfig REQUIRED)

if(VX_BUILD_TESTS)
  find_package(GTest REQUIRED)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  # The journeys drive the programs through real X input and read the pointer's cursor.
  find_package(X11 REQUIRED COMPONENTS Xtst Xfixes)
endif()
if(VX_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED)
find_package(GLEW REQUIRED)
pkg_check_modules(OPENJPEG REQUIRED IMPORTED_TARGET libopenjp2)
find_package(DCMTK REQUIRED CONFIG)
