# SPDX-License-Identifier: GPL-3.0-or-later
# The web build's tools for the build machine, built with the host's own
# compiler in a nested build (build/web/host): the picture maker and its
# eighteen pictures, the text-mode font's glyph data, the machine's own
# frames for the page's tests, and the table of the pictures' checksums for
# the page's program. They need the host's g++, zlib and libpng, none of
# which the page itself uses.
include(ExternalProject)
set(TIKHOLES_HOST_DIR ${CMAKE_BINARY_DIR}/host)
set(TIKHOLES_HOST_PICTURES ${TIKHOLES_HOST_DIR}/pictures)
ExternalProject_Add(host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${TIKHOLES_HOST_DIR}
  CMAKE_ARGS -DTIKHOLES_HOST_TOOLS_ONLY=ON -DTIKHOLES_TESTS=OFF -DTIKHOLES_BENCH=OFF
             -DCMAKE_BUILD_TYPE=Release
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${TIKHOLES_HOST_DIR}/platform/present/common/text_font_glyphs.cpp
                   ${TIKHOLES_HOST_DIR}/web/host/page_frames
                   ${TIKHOLES_HOST_DIR}/packed_pictures.cpp
  USES_TERMINAL_BUILD ON)
