# Listening along: the room's song played here in step with the room, from
# the server's web port, through libmpv (listen_controller.h).
find_package(PkgConfig REQUIRED)
pkg_check_modules(LISTEN_MPV REQUIRED IMPORTED_TARGET mpv)
lirune_client_feature(listen SOURCES
  clock_sync.cpp
  listen_session.cpp
  listen_controller.cpp
  web_port_hint.cpp
  LIBS PkgConfig::LISTEN_MPV)
